// Messages from the browser engine whose fields have the wrong types are
// dropped one by one; the messages around them still arrive.
#include "web/core.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class RecordingSink : public plat::web::BrowserSink {
public:
    void OnEvent(const std::string& method, const Json::Value& params) override {
        // As a browser does: reads the fields it expects.
        events.push_back(method + ":" + params["frameId"].asString());
    }
    void OnDetached() override { detached = true; }
    std::vector<std::string> events;
    bool detached = false;
};

void Feed(plat::web::Core& core, const std::string& message) {
    core.Take(message.data(), message.size());
    core.Take("", 1);  // the terminating NUL
}

TEST(DevToolsMessages, FieldsOfTheWrongTypeDropOnlyTheirMessage) {
    struct Case {
        const char* what;
        const char* message;
    };
    const Case cases[] = {
        {"params a number", R"({"method":"Target.targetCreated","params":5})"},
        {"target info a list", R"({"method":"Target.targetCreated","params":{"targetInfo":[1]}})"},
        {"opener an object", R"({"method":"Target.targetCreated","params":{"targetInfo":{"openerId":{}}}})"},
        {"detached session a list", R"({"method":"Target.detachedFromTarget","params":{"sessionId":[]}})"},
        {"session event params a string", R"({"method":"Page.frameStartedLoading","params":"x","sessionId":"S"})"},
        {"session event frame an object", R"({"method":"Page.frameStartedLoading","params":{"frameId":{}},"sessionId":"S"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingSink sink;
        plat::web::Core core;
        core.MarkDead();  // no pipe: nothing is sent
        core.sessions["S"] = &sink;
        core.targets["T"] = &sink;
        Feed(core, c.message);
        Feed(core, R"({"method":"Page.frameStoppedLoading","params":{"frameId":"F"},"sessionId":"S"})");
        EXPECT_NO_THROW(core.Deliver());
        ASSERT_FALSE(sink.events.empty());
        EXPECT_EQ(sink.events.back(), "Page.frameStoppedLoading:F");
        EXPECT_TRUE(core.incoming.empty());
    }
}

TEST(DevToolsMessages, AnAnswerWhoseIdIsNotANumberIsIgnored) {
    plat::web::Core core;
    core.MarkDead();
    int answered = 0;
    core.callbacks[1] = [&](const Json::Value&) { ++answered; };
    Feed(core, R"({"id":"1","result":{}})");
    Feed(core, R"({"id":1.5,"result":{}})");
    EXPECT_NO_THROW(core.Deliver());
    EXPECT_EQ(answered, 0);
    Feed(core, R"({"id":1,"result":{}})");
    core.Deliver();
    EXPECT_EQ(answered, 1);
}

}  // namespace

namespace {

TEST(DevToolsMessages, AMessageNestedPastTheLimitIsSkipped) {
    plat::web::Core core;
    core.MarkDead();
    for (const int depth : {50, 150, 100000}) {
        SCOPED_TRACE(depth);
        const std::string deep = R"({"method":"Page.x","params":{"a":)" + std::string(depth, '[') +
                                 std::string(depth, ']') + "}}";
        EXPECT_NO_THROW(Feed(core, deep));
    }
    // The first is within the limit and arrives; the deeper ones do not.
    EXPECT_EQ(core.incoming.size(), 1u);
    EXPECT_NO_THROW(core.Deliver());
}

}  // namespace
