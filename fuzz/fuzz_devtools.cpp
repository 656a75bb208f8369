// Messages from the browser engine over the DevTools pipe: NUL-terminated
// JSON in pieces of any size, parsed and handed out to the browsers.
#include "FuzzInput.h"

#include "web/core.h"

namespace {

class Sink : public plat::web::BrowserSink {
public:
    void OnEvent(const std::string& method, const Json::Value& params) override {
        // What a browser reads of an event.
        params["frameId"].asString();
        params["data"].isString();
        params["sessionId"].isInt();
    }
    void OnDetached() override {}
};

// A sink that reads no more of a frame than its data and number.
class LeanSink : public Sink {
public:
    bool ReadsFrameDetails() const override { return false; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    const size_t piece = in.Byte() + 1;
    const std::string bytes = in.Rest();
    Sink sink;
    LeanSink lean;
    plat::web::Core core;  // no pipe: what it would send goes nowhere
    core.MarkDead();
    core.sessions["S"] = &sink;
    core.sessions["L"] = &lean;
    core.targets["T"] = &sink;
    core.awaited.insert(1);
    core.callbacks[2] = [](const Json::Value& answer) { answer["result"].isObject(); };
    for (size_t at = 0; at < bytes.size(); at += piece) {
        core.Take(bytes.data() + at, std::min(piece, bytes.size() - at));
        core.Deliver();
    }
    return 0;
}
