// The one owner of a browser's screencast: whether it runs, and every reason
// for which it is stopped and started anew, each with its own guard, in one
// place (Restart).
#pragma once

#include <jsoncpp/json/value.h>

#include <chrono>
#include <functional>

namespace plat::web {

class Screencast {
public:
    using Clock = std::chrono::steady_clock;
    // Sends a command of the browser's session; the answer, if wanted, comes
    // only while the browser is open.
    using SendFn = std::function<void(const char* method, const Json::Value& params,
                                      std::function<void(const Json::Value&)> onAnswer)>;

    enum class State {
        Hidden,   // the view is not shown: no screencast
        Running,  // asked for, and not refused
        Refused,  // Chromium refused it (it does while it swaps the page for
                  // a navigation's new document): asked again once it is in
    };

    // Why the screencast is started anew.
    enum class Reason {
        // Refused, and now a load event came (or the refusal came after the
        // document's last one): asked again.
        Refused,
        // The main frame's document is in and no frame of it came: Chromium
        // may have left the screencast on the renderer that showed the
        // document before (a load into a new renderer process), and a page
        // that stays still sends no later frame.
        NothingShown,
        // A frame not of the view's size came: a screencast started just
        // after a new size may send the old surface scaled down and nothing
        // after it while the page stays still (a few times in a row at most).
        WrongSize,
        // The view has a new size: the current frame at that size.
        Resized,
        // Things have been quiet a while after quick frames, input or a
        // script: Chromium's capture may drop the frame of a change that
        // comes soon after the frame before it (seen about once a second
        // and a half into quick changes) and send none later.
        Settled,
    };

    // documentStopped: whether the main frame's document has stopped loading
    // (a refusal after that is asked again at once).
    Screencast(SendFn send, std::function<bool()> documentStopped)
        : send_(std::move(send)), documentStopped_(std::move(documentStopped)) {}

    State state() const { return state_; }
    bool Shown() const { return state_ != State::Hidden; }

    // The view is shown or hidden.
    void Show(bool shown) {
        if (shown == Shown()) return;
        if (shown) {
            Start();
        } else {
            state_ = State::Hidden;
            send_("Page.stopScreencast", Json::Value(), nullptr);
        }
    }

    // The first start, with the view shown.
    void Begin() { Start(); }

    // Stops and starts the screencast anew for the reason, when its guard
    // lets it. True when it did.
    bool Restart(Reason why) {
        if (why == Reason::Resized) sizeRestarts_ = 0;
        if (!Shown()) return false;
        switch (why) {
            case Reason::Refused:
                if (state_ != State::Refused) return false;
                break;
            case Reason::NothingShown:
                if (state_ == State::Refused || frameSinceCommit_) return false;
                frameSinceCommit_ = true;
                break;
            case Reason::WrongSize:
                if (sizeRestarts_ >= kMaxSizeRestarts) return false;
                ++sizeRestarts_;
                break;
            case Reason::Resized:
                break;
            case Reason::Settled:
                if (state_ == State::Refused) return false;
                break;
        }
        send_("Page.stopScreencast", Json::Value(), nullptr);
        Start();
        return true;
    }

    // A load event of the page: a refused screencast is asked again.
    void LoadEvent() {
        refusalRetries_ = 0;
        Restart(Reason::Refused);
    }
    // The main frame's document changed: no frame of it yet.
    void Committed() { frameSinceCommit_ = false; }
    // The main frame's document stopped loading: a screencast that showed
    // nothing of it is started anew.
    void DocumentStopped() { Restart(Reason::NothingShown); }

    // A frame came, of that size, for a view of the given size.
    void Frame(int32_t width, int32_t height, int32_t viewWidth, int32_t viewHeight) {
        if (width == viewWidth && height == viewHeight)
            sizeRestarts_ = 0;
        else
            Restart(Reason::WrongSize);
    }
    // A frame came (before it is decoded): the quiet spell starts anew.
    void FrameCame() {
        refusalRetries_ = 0;
        frameSinceCommit_ = true;
        const Clock::time_point now = Clock::now();
        if (now - lastFrame_ < kQuickFrames || settleAt_ != Clock::time_point::max()) settleAt_ = now + kSettle;
        lastFrame_ = now;
    }
    // Something was sent to the page that may change what it shows.
    void Touched() { settleAt_ = Clock::now() + kSettle; }

    // When the settled restart is due, and doing it.
    Clock::time_point DueAt() const { return settleAt_; }
    void Due() {
        settleAt_ = Clock::time_point::max();
        Restart(Reason::Settled);
    }

private:
    static constexpr int kMaxRefusalRetries = 5;
    static constexpr int kMaxSizeRestarts = 5;
    static constexpr auto kQuickFrames = std::chrono::milliseconds(200);
    static constexpr auto kSettle = std::chrono::milliseconds(300);

    void Start() {
        Json::Value p(Json::objectValue);
        p["format"] = "png";
        p["everyNthFrame"] = 1;
        state_ = State::Running;
        send_("Page.startScreencast", p, [this](const Json::Value& answer) {
            if (!answer.isMember("error") || state_ == State::Hidden) return;
            state_ = State::Refused;
            // Refused after the document's last load event, the screencast
            // would wait for an event that may never come: asked again now
            // (a few times in a row at most).
            if (documentStopped_() && refusalRetries_ < kMaxRefusalRetries) {
                ++refusalRetries_;
                Restart(Reason::Refused);
            }
        });
    }

    SendFn send_;
    std::function<bool()> documentStopped_;
    State state_ = State::Hidden;
    int refusalRetries_ = 0;  // since the last frame or load event
    bool frameSinceCommit_ = true;
    int sizeRestarts_ = 0;    // frames in a row not of the view's size
    Clock::time_point lastFrame_{};
    Clock::time_point settleAt_ = Clock::time_point::max();
};

}  // namespace plat::web
