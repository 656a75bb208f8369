// Inside the browser driver: the DevTools connection shared by an engine and
// its browsers.
#pragma once

#include "plat/web.h"

#include <jsoncpp/json/value.h>

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace plat::web {

// Largest message taken from Chromium (a screencast frame of a large view
// is a few megabytes of base64); longer ones are skipped.
constexpr size_t kMaxMessageBytes = size_t{64} << 20;

// What the connection needs of a browser.
class BrowserSink {
public:
    virtual ~BrowserSink() = default;
    virtual void OnEvent(const std::string& method, const Json::Value& params) = 0;
    // The whole event as it came (with its session id); most sinks need
    // only its method and parameters.
    virtual void OnMessage(const Json::Value& msg) { OnEvent(msg["method"].asString(), msg["params"]); }
    // Whether the sink reads more of a screencast frame than its data and
    // its parameters' session id (its metadata): a sink that does not gets
    // the frame without the rest read into the tree.
    virtual bool ReadsFrameDetails() const { return true; }
    virtual void OnDetached() = 0;
    // Work of its own due at a time (none: the far future), done by OnDue
    // from the pump once that time has come.
    virtual std::chrono::steady_clock::time_point DueAt() const { return std::chrono::steady_clock::time_point::max(); }
    virtual void OnDue() {}
};

struct Core {
    ~Core();

    int fd = -1;
    pid_t pid = -1;
    bool reaped = false;
    bool dead = false;
    int callTimeoutMs = 20000;
    int nextId = 1;

    // A parsed message. A screencast frame's data (most of the message) is
    // not copied into the tree: its string there points into the message's
    // own bytes, kept in text.
    struct Message {
        Json::Value json;
        std::string text;
    };

    std::unique_ptr<char[]> chunk;  // what a read takes from the pipe
    std::string inbuf;
    bool discarding = false;
    // Buffers of delivered frames, reused for the next messages (a frame
    // is megabytes: fresh memory for each would cost more than its copy).
    std::vector<std::string> spare;
    // Parsed messages not yet handed out (events and answers with a
    // callback), and answers that a Call waits for.
    std::deque<Message> incoming;
    std::set<int> awaited;
    std::map<int, Json::Value> answers;
    std::map<int, std::function<void(const Json::Value&)>> callbacks;

    std::map<std::string, BrowserSink*> sessions;  // by session id
    std::map<std::string, BrowserSink*> targets;   // by target id

    void MarkDead();
    // Whether Chromium still runs (reaps it when it has ended).
    bool CheckChild();
    // Reads what is there, waiting up to timeoutMs for the first bytes;
    // parses complete messages. False once Chromium is gone.
    bool Fill(int timeoutMs);
    void Take(const char* data, size_t size);
    // Parses one message; a screencast frame takes the bytes of text.
    void Parse(std::string& text);
    bool ParseFrame(std::string& text);
    bool WriteAll(const std::string& text);

    // Sends a command; the answer, if wanted, goes to onAnswer from Deliver.
    // The message id, or -1 when Chromium is gone.
    int Send(const std::string& method, const Json::Value& params, const std::string& sessionId,
             std::function<void(const Json::Value&)> onAnswer = nullptr);
    // The acknowledgement of a screencast frame (one for every frame),
    // written without building a tree; its answer is not wanted.
    int SendFrameAck(int32_t frame, const std::string& sessionId);
    // Sends a command and waits for its answer (events are kept for later).
    // timeoutMs < 0: the call time-out.
    bool Call(const std::string& method, const Json::Value& params, const std::string& sessionId, Json::Value* result,
              int timeoutMs = -1);
    // Hands out the parsed events and answers.
    void Deliver();
    void Dispatch(const Json::Value& msg);
    void OnBrowserEvent(const std::string& method, const Json::Value& params);
    void Forget(BrowserSink* sink);
    // The sinks' timed work: how long until the first is due (-1: none),
    // and doing what is due.
    int MillisToDue() const;
    void RunDue();
};

// Reads one JSON text into *out: false for malformed text and for text nested
// deeper than depth (jsoncpp throws there; such text is refused like any
// malformed one).
bool ReadJson(const std::string& text, int depth, Json::Value* out);
// One JSON text without line breaks or indentation, UTF-8 as it is.
std::string WriteJson(const Json::Value& value);

struct Engine::Impl {
    std::shared_ptr<Core> core;
};

}  // namespace plat::web
