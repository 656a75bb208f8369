// One navigation the host asked for (an address, a reload, a step in the
// history), watched from the ask until the host asks for the next one: when
// the main frame's stop is its own, whether it is asked again, and what the
// page's question before it was left made of it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace plat::web {

class NavigationWatch {
public:
    // Where the navigation is. A stop of the main frame ends it only once its
    // main frame has started loading: a stop before is the previous page's.
    enum class Phase {
        AwaitingStart,
        Loading,
        Ended,  // its loading ended; page navigations that follow end by their own stops
    };
    // Its document, as the answer to the ask names it: a stop of the main
    // frame is its own only once that document is in. The stop of the page
    // before it, of a page it replaced, or of the error page of an earlier
    // failed load (which commits late, under the failed navigation's loader)
    // is not.
    enum class Document {
        Any,      // not known: any document will do
        Awaited,  // known and not in yet
        In,
    };
    // The page's question before it is left, since this navigation was asked.
    enum class Leave {
        NotAsked,
        Asked,   // the page asked (its question is the last dialog)
        Stayed,  // the user chose to stay on the page
    };
    // How it came. Chromium may take the page's answer "stay" for the next
    // navigation too and abort it, with no question of its own: an address
    // asked for right after a stay is asked again once.
    enum class Start {
        Plain,
        AfterStay,
    };

    static constexpr int kMaxRetakes = 3;

    // The state before the host asked for anything: no stop is awaited.
    NavigationWatch() = default;
    // url: the address asked for (empty for a reload or a step in the
    // history); retakes: how often it was asked again already.
    NavigationWatch(uint64_t serial, std::string url, int retakes, Start start)
        : serial_(serial), url_(std::move(url)), retakes_(retakes), start_(start), phase_(Phase::AwaitingStart) {}

    uint64_t serial() const { return serial_; }
    const std::string& url() const { return url_; }
    int retakes() const { return retakes_; }
    Phase phase() const { return phase_; }
    Leave leave() const { return leave_; }

    // The main frame started loading.
    void MainStarted() {
        if (phase_ == Phase::AwaitingStart) phase_ = Phase::Loading;
    }
    // The answer to the ask named the loader of its document; mainLoader is
    // the main frame's document's now.
    void DocumentNamed(const std::string& loader, const std::string& mainLoader) {
        loader_ = loader;
        document_ = loader.empty() ? Document::Any : loader == mainLoader ? Document::In : Document::Awaited;
    }
    // The main frame's document changed to the one of that loader.
    void Committed(const std::string& loader) {
        if (document_ == Document::Awaited && loader == loader_) document_ = Document::In;
    }
    // Whether a stop of the main frame now ends it (with no answer to an ask
    // outstanding).
    bool StopIsItsOwn() const { return phase_ != Phase::AwaitingStart && document_ != Document::Awaited; }
    void LoadingEnded() {
        phase_ = Phase::Ended;
        loader_.clear();
        document_ = Document::Any;
    }

    // A dialog of the page opened; beforeUnload: the question before it is
    // left.
    void DialogOpened(bool beforeUnload) {
        if (leave_ != Leave::Stayed) leave_ = beforeUnload ? Leave::Asked : Leave::NotAsked;
    }
    // The last dialog was answered or closed: accepted or not.
    void DialogAnswered(bool accepted) {
        if (leave_ == Leave::Asked && !accepted) leave_ = Leave::Stayed;
    }

    // Chromium aborted the address: whether it is asked again. It is when
    // the page's own navigation took its place (pageNavigating: one the page
    // asked for had not committed yet) or Chromium took an earlier "stay" for
    // it, unless the user stayed on the page this time; a few times at most.
    bool RetakesAbort(bool pageNavigating) const {
        return (pageNavigating || start_ == Start::AfterStay) && leave_ != Leave::Stayed &&
               retakes_ < kMaxRetakes;
    }

private:
    uint64_t serial_ = 0;
    std::string url_;
    int retakes_ = 0;
    Start start_ = Start::Plain;
    Phase phase_ = Phase::Ended;
    std::string loader_;
    Document document_ = Document::Any;
    Leave leave_ = Leave::NotAsked;
};

}  // namespace plat::web
