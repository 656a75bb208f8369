// Messages from the browser engine whose fields have the wrong types are
// dropped one by one; the messages around them still arrive.
#include "web/core.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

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

namespace {

// What a browser takes of a screencast frame.
class FrameSink : public plat::web::BrowserSink {
public:
    void OnEvent(const std::string& method, const Json::Value& params) override {
        const char* begin = nullptr;
        const char* end = nullptr;
        if (method == "Page.screencastFrame" && params["data"].getString(&begin, &end))
            frames.push_back(std::string(begin, end) + "|" + params["metadata"]["offsetTop"].asString() + "|" +
                             std::to_string(params["sessionId"].asInt()));
        else
            frames.push_back(method);
    }
    void OnDetached() override {}
    std::vector<std::string> frames;
};

// A frame's data reaches the browser as sent, whatever the message's form;
// the messages around it keep their order, and a broken frame is dropped
// alone. A frame in the usual form is not copied: its message keeps its
// bytes and the data is read there.
TEST(DevToolsMessages, ScreencastFramesArriveWhole) {
    const std::string data(5000, 'Q');
    struct Case {
        const char* what;
        std::string message;
        std::string expected;  // empty: dropped
        bool inPlace;          // the data read where it lies
    };
    const Case cases[] = {
        {"as Chromium sends it",
         R"({"method":"Page.screencastFrame","params":{"data":")" + data +
             R"(","metadata":{"offsetTop":"7"},"sessionId":3},"sessionId":"S"})",
         data + "|7|3", true},
        {"fields in another order, with spaces",
         R"( { "sessionId" : "S", "params" : { "sessionId" : 4, "metadata" : {"offsetTop":"1","a":[1,{"b":"}"}]},)"
         R"( "data" : ")" + data + R"(" } , "method" : "Page.screencastFrame" } )",
         data + "|1|4", true},
        {"data with escapes", R"({"method":"Page.screencastFrame","params":{"data":"ab\/c\u0064\\","sessionId":5},)"
                              R"("sessionId":"S"})",
         "ab/cd\\||5", false},
        {"quotes escaped in other fields",
         R"({"method":"Page.screencastFrame","params":{"metadata":{"offsetTop":"x\"y\\"},"data":"AB","sessionId":6},)"
         R"("sessionId":"S"})",
         "AB|x\"y\\|6", true},
        {"empty data", R"({"method":"Page.screencastFrame","params":{"data":"","sessionId":7},"sessionId":"S"})", "||7",
         true},
        {"another event with data", R"({"method":"Page.other","params":{"data":"AB"},"sessionId":"S"})", "Page.other",
         false},
        {"data not a string", R"({"method":"Page.screencastFrame","params":{"data":5},"sessionId":"S"})",
         "Page.screencastFrame", false},
        {"truncated", R"({"method":"Page.screencastFrame","params":{"data":")" + data, "", false},
        {"unterminated object", R"({"method":"Page.screencastFrame","params":{"data":"AB"},"sessionId":"S")", "", false},
        // What the general reader lets pass (text after the end, a comma
        // too many, a field twice) passes as before.
        {"trailing text", R"({"method":"Page.screencastFrame","params":{"data":"AB"},"sessionId":"S"} x)", "AB||0",
         false},
        {"a comma too many", R"({"method":"Page.screencastFrame","params":{"data":"AB",},"sessionId":"S"})", "AB||0",
         false},
        {"two data fields", R"({"method":"Page.screencastFrame","params":{"data":"AB","data":"CD"},"sessionId":"S"})",
         "CD||0", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FrameSink sink;
        plat::web::Core core;
        core.MarkDead();
        core.sessions["S"] = &sink;
        Feed(core, R"({"method":"Page.before","params":{},"sessionId":"S"})");
        Feed(core, c.message);
        ASSERT_EQ(core.incoming.size(), c.expected.empty() ? 1u : 2u);
        EXPECT_EQ(!core.incoming.back().text.empty(), c.inPlace);
        Feed(core, R"({"method":"Page.after","params":{},"sessionId":"S"})");
        EXPECT_NO_THROW(core.Deliver());
        std::vector<std::string> expected = {"Page.before"};
        if (!c.expected.empty()) expected.push_back(c.expected);
        expected.push_back("Page.after");
        EXPECT_EQ(sink.frames, expected);
    }
}

// Frames waiting together keep their own data while the buffers of those
// delivered are reused for the next ones.
TEST(DevToolsMessages, FramesWaitingTogetherKeepTheirOwnData) {
    FrameSink sink;
    plat::web::Core core;
    core.MarkDead();
    core.sessions["S"] = &sink;
    std::vector<std::string> expected;
    for (int round = 0; round < 4; ++round) {
        for (int i = 0; i < 3; ++i) {
            const std::string data(1000 + 3000 * ((round + i) % 3), static_cast<char>('A' + round * 3 + i));
            // In pieces, as the pipe gives them.
            const std::string message = R"({"method":"Page.screencastFrame","params":{"data":")" + data +
                                        R"(","sessionId":1},"sessionId":"S"})";
            for (size_t at = 0; at < message.size(); at += 777)
                core.Take(message.data() + at, std::min<size_t>(777, message.size() - at));
            core.Take("", 1);
            expected.push_back(data + "||1");
        }
        core.Deliver();
    }
    EXPECT_EQ(sink.frames, expected);
}

}  // namespace

namespace {

// A sink that reads only a frame's data and number, as a browser does.
class LeanFrameSink : public FrameSink {
public:
    bool ReadsFrameDetails() const override { return false; }
};

// For such a sink a frame's other fields are checked but not read into the
// tree: a frame in the usual form arrives with its data and number only, a
// broken one is dropped as before, and any other form takes the general way.
TEST(DevToolsMessages, FramesForALeanSinkAreCheckedNotRead) {
    const std::string data(3000, 'Z');
    const auto frame = [&](const std::string& metadata, const std::string& number) {
        return R"({"method":"Page.screencastFrame","params":{"data":")" + data + R"(","metadata":)" + metadata +
               R"(,"sessionId":)" + number + R"(},"sessionId":"S"})";
    };
    const std::string deep = std::string(120, '[') + std::string(120, ']');
    struct Case {
        const char* what;
        std::string message;
        std::string expected;  // empty: dropped
        bool whole;            // read into the tree whole (the general way)
        bool inPlace = true;   // the data read where it lies
    };
    const Case cases[] = {
        {"as Chromium sends it", frame(R"({"offsetTop":7,"pageScaleFactor":1.5,"timestamp":1.7e9})", "3"),
         data + "||3", false},
        {"strings with escapes", frame(R"({"offsetTop":"a\"b\\\u00e9\/"})", "-4"), data + "||-4", false},
        {"a number not a whole one", frame(R"({"offsetTop":"9"})", "1.5"), data + "|9|1", true},
        // Read the general way, and dropped where the browser reads it.
        {"a number past 32 bits", frame(R"({"offsetTop":"9"})", "4294967296"), "", true},
        {"a comma too many, which the general reader lets pass", frame(R"({"offsetTop":"2",})", "5"),
         data + "|2|5", true, false},
        {"a bare word", frame(R"({"offsetTop":tru})", "6"), "", false},
        {"a bad escape", frame(R"({"offsetTop":"\x"})", "6"), "", false},
        {"a key without a value", frame(R"({"offsetTop"})", "6"), "", false},
        {"a list without commas", frame(R"([1 2])", "6"), "", false},
        {"nested past the limit", frame(deep, "6"), "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LeanFrameSink sink;
        plat::web::Core core;
        core.MarkDead();
        core.sessions["S"] = &sink;
        Feed(core, c.message);
        ASSERT_EQ(core.incoming.size(), c.expected.empty() && !c.whole ? 0u : 1u);
        if (!core.incoming.empty()) {
            const Json::Value& params = core.incoming.back().json["params"];
            EXPECT_EQ(params.isMember("metadata"), c.whole);
            EXPECT_EQ(!core.incoming.back().text.empty(), c.inPlace);
        }
        EXPECT_NO_THROW(core.Deliver());
        EXPECT_EQ(sink.frames, c.expected.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.expected});
    }
}

}  // namespace

namespace {

// Answers nobody waits for (those to the frames' acknowledgements) are
// dropped from a walk over their text; the awaited ones and those with a
// callback arrive, and any unusual form is read the general way as before.
TEST(DevToolsMessages, OnlyAnswersSomebodyWaitsForArrive) {
    struct Case {
        const char* what;
        const char* message;
        bool arrives;
    };
    const Case cases[] = {
        {"with a callback", R"({"id":3,"result":{}})", true},
        {"awaited, fields in another order", R"({"result":{"a":[1,"}"]},"sessionId":"S","id":5})", true},
        {"nobody waits", R"({"id":4,"result":{},"sessionId":"S"})", false},
        {"nobody waits, an error", R"({"id":4,"error":{"code":-32000,"message":"x\"y"}})", false},
        {"an id twice: the general reader takes the last", R"({"id":4,"id":3,"result":{}})", true},
        {"an id past 32 bits", R"({"id":4294967299,"result":{}})", false},
        {"broken", R"({"id":3,"result":{)", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        plat::web::Core core;
        core.MarkDead();
        int answered = 0;
        core.callbacks[3] = [&](const Json::Value&) { ++answered; };
        core.awaited.insert(5);
        Feed(core, c.message);
        core.Deliver();
        EXPECT_EQ(answered + static_cast<int>(core.answers.size()), c.arrives ? 1 : 0);
    }
}

// A frame's acknowledgement, written by hand, is a well-formed command.
TEST(DevToolsMessages, AFrameAcknowledgementIsAWellFormedCommand) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    plat::web::Core core;
    core.fd = pair[0];  // closed with the core
    core.nextId = 41;
    for (const std::string& session : {std::string("A1B2"), std::string("q\"\\\n\xc3\xa9"), std::string()}) {
        SCOPED_TRACE(session);
        ASSERT_EQ(core.SendFrameAck(-7, session), 41);
        std::string text;
        char c = 0;
        while (read(pair[1], &c, 1) == 1 && c != '\0') text.push_back(c);
        Json::Value msg;
        ASSERT_TRUE(plat::web::ReadJson(text, 10, &msg)) << text;
        EXPECT_EQ(msg["id"].asInt(), 41);
        EXPECT_EQ(msg["method"].asString(), "Page.screencastFrameAck");
        EXPECT_EQ(msg["params"]["sessionId"].asInt(), -7);
        EXPECT_EQ(msg.isMember("sessionId"), !session.empty());
        EXPECT_EQ(msg["sessionId"].asString(), session);
        core.nextId = 41;
    }
    close(pair[1]);
}

}  // namespace
