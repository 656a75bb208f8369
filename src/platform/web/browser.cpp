#include "plat/web.h"

#include "core.h"
#include "frame_decoder.h"
#include "history_state.h"
#include "keys.h"
#include "navigation_watch.h"
#include "page_scripts.h"
#include "screencast.h"

#include "plat/gdi.h"

#include <glib.h>
#include <jsoncpp/json/json.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <vector>
#include <cstring>
#include <utility>

namespace plat::web {

using namespace scripts;

namespace {

// Limits on what a page's select list may bring.
constexpr size_t kMaxSelectItems = 10000;
constexpr size_t kMaxItemBytes = 1024;
// Limits on a dialog's texts.
constexpr size_t kMaxDialogBytes = 65536;

// A date in the form of a date field: "yyyy-mm-dd", a day that exists.
bool IsDateValue(const std::string& v) {
    if (v.size() != 10 || v[4] != '-' || v[7] != '-') return false;
    for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (v[i] < '0' || v[i] > '9') return false;
    const int year = std::stoi(v.substr(0, 4));
    const int month = std::stoi(v.substr(5, 2));
    const int day = std::stoi(v.substr(8, 2));
    if (year < 1 || month < 1 || month > 12 || day < 1) return false;
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

// A colour in the form of a colour field: "#rrggbb", lower case.
bool IsColorValue(const std::string& v) {
    if (v.size() != 7 || v[0] != '#') return false;
    for (size_t i = 1; i < 7; ++i)
        if (!((v[i] >= '0' && v[i] <= '9') || (v[i] >= 'a' && v[i] <= 'f'))) return false;
    return true;
}

// Chromium's modifier bits: Alt 1, Ctrl 2, Meta 4, Shift 8.
int Modifiers(int32_t flags) {
    int m = 0;
    if (flags & kAltDown) m |= 1;
    if (flags & kControlDown) m |= 2;
    if (flags & kShiftDown) m |= 8;
    return m;
}

// Chromium's held-buttons bits: left 1, right 2, middle 4.
int Buttons(int32_t flags) {
    int b = 0;
    if (flags & kLeftButton) b |= 1;
    if (flags & kRightButton) b |= 2;
    if (flags & kMiddleButton) b |= 4;
    return b;
}

const char* ButtonName(MouseButton button) {
    switch (button) {
        case MouseButton::Left: return "left";
        case MouseButton::Middle: return "middle";
        case MouseButton::Right: return "right";
    }
    return "none";
}

int ButtonBit(MouseButton button) {
    switch (button) {
        case MouseButton::Left: return 1;
        case MouseButton::Middle: return 4;
        case MouseButton::Right: return 2;
    }
    return 0;
}

// The text cut to at most max bytes, never inside a UTF-8 sequence.
std::string CutUtf8(std::string text, size_t max) {
    if (text.size() <= max) return text;
    size_t n = max;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    text.resize(n);
    return text;
}

// The origin of an address as the web writes it: "scheme://host[:port]" for
// the network schemes, "file://" for files, "null" for everything else.
std::string OriginOf(const std::string& url) {
    const size_t colon = url.find("://");
    if (colon == std::string::npos || colon == 0) return "null";
    std::string scheme = url.substr(0, colon);
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (scheme == "file") return "file://";
    if (scheme != "http" && scheme != "https" && scheme != "ws" && scheme != "wss" && scheme != "ftp") return "null";
    const size_t start = colon + 3;
    size_t end = url.find_first_of("/?#", start);
    if (end == std::string::npos) end = url.size();
    std::string authority = url.substr(start, end - start);
    if (const size_t at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
    for (char& c : authority) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (authority.empty()) return "null";
    return scheme + "://" + authority;
}

int32_t ClampToInt(const Json::Value& v) {
    if (!v.isNumeric()) return 0;
    const double d = v.asDouble();
    if (std::isnan(d)) return 0;
    if (d <= -1e9) return -1000000000;
    if (d >= 1e9) return 1000000000;
    return static_cast<int32_t>(d < 0 ? d - 0.5 : d + 0.5);
}

std::string CodePointToUtf8(uint32_t cp) {
    std::string s;
    if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;
    if (cp < 0x80) {
        s += static_cast<char>(cp);
    } else if (cp < 0x800) {
        s += static_cast<char>(0xC0 | (cp >> 6));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        s += static_cast<char>(0xE0 | (cp >> 12));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x110000) {
        s += static_cast<char>(0xF0 | (cp >> 18));
        s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        s = "\xEF\xBF\xBD";
    }
    return s;
}

}  // namespace

// The link between a devtools front-end and the page it inspects: a session
// of its own on the inspected page (and the sessions of the frames and
// workers the front-end attaches to below it). The front-end's message ids
// are its own: each message goes out under a fresh id of the connection and
// its answer comes back under the front-end's id.
struct DevToolsRelay final : BrowserSink {
    std::shared_ptr<Core> core;
    std::string rootSession;
    std::set<std::string> children;
    // Hands a message to the front-end.
    std::function<void(const Json::Value&)> deliver;
    bool detached = false;

    ~DevToolsRelay() override { Detach(); }

    bool Live() const {
        auto it = core->sessions.find(rootSession);
        return !detached && !core->dead && it != core->sessions.end() && it->second == this;
    }

    void Detach() {
        if (detached) return;
        detached = true;
        const bool wasLive = !core->dead && core->sessions.count(rootSession) != 0;
        core->Forget(this);
        if (wasLive) {
            Json::Value p(Json::objectValue);
            p["sessionId"] = rootSession;
            core->Send("Target.detachFromTarget", p, "");
        }
    }

    // A message of the front-end: a command for the inspected page or for a
    // session the front-end attached to itself; anything else is dropped.
    void FromFrontend(const std::string& text) {
        if (!Live()) return;
        Json::Value msg;
        if (!ReadJson(text, 100, &msg)) return;
        if (!msg.isObject() || !msg["id"].isInt() || !msg["method"].isString()) return;
        const Json::Value& params = msg["params"];
        if (!params.isNull() && !params.isObject()) return;
        std::string session = rootSession;
        const bool own = !msg.isMember("sessionId");
        if (!own) {
            if (!msg["sessionId"].isString() || children.count(msg["sessionId"].asString()) == 0) return;
            session = msg["sessionId"].asString();
        }
        const int frontendId = msg["id"].asInt();
        core->Send(msg["method"].asString(), params, session,
                   [this, c = core, root = rootSession, frontendId, own](const Json::Value& answer) {
                       auto it = c->sessions.find(root);
                       if (it == c->sessions.end() || it->second != this) return;  // closed meanwhile
                       Json::Value out = answer;
                       out["id"] = frontendId;
                       if (own) out.removeMember("sessionId");
                       if (deliver) deliver(out);
                   });
    }

    void OnEvent(const std::string&, const Json::Value&) override {}

    void OnMessage(const Json::Value& msg) override {
        Json::Value out = msg;
        if (msg["sessionId"].asString() == rootSession) out.removeMember("sessionId");
        const std::string method = msg["method"].asString();
        const std::string child = msg["params"]["sessionId"].asString();
        if (method == "Target.attachedToTarget" && !child.empty() && core->sessions.count(child) == 0) {
            children.insert(child);
            core->sessions[child] = this;
        } else if (method == "Target.detachedFromTarget" && children.erase(child) != 0) {
            core->sessions.erase(child);
        }
        if (deliver) deliver(out);
    }

    // The inspected page went away: the front-end stays, disconnected.
    void OnDetached() override {
        detached = true;
        children.clear();
    }
};

// The session of a frame of a page that runs in a process of its own (a
// frame of another site): its events go to the page's browser.
struct FrameSink final : BrowserSink {
    std::function<void(const std::string& method, const Json::Value& params)> onEvent;
    void OnEvent(const std::string& method, const Json::Value& params) override { onEvent(method, params); }
    void OnDetached() override {}
};

// What a page's frame in a process of its own needs: its frame (the
// target's id), the session that holds its element, and its sink.
struct FrameSession {
    std::string frame;
    std::string parent;
    std::unique_ptr<FrameSink> sink;
};

struct Browser::Impl final : BrowserSink {
    std::shared_ptr<Core> core;
    std::string targetId;
    std::string sessionId;
    BrowserEvents events;
    int32_t width = 0;
    int32_t height = 0;
    Screencast screencast{[this](const char* method, const Json::Value& params,
                                 std::function<void(const Json::Value&)> onAnswer) {
                              SendWhileOpen(method, params, std::move(onAnswer));
                          },
                          [this] { return mainStopped; }};
    FrameDecoder frames;
    bool loading = false;
    // The navigation last asked for, and the asks so far.
    std::unique_ptr<NavigationWatch> watch = std::make_unique<NavigationWatch>();
    uint64_t navigation = 0;
    // Addresses asked for whose answer (which names the loader of the new
    // document) has not come: a stop of the main frame ends no navigation
    // before.
    int unanswered = 0;
    // The main frame's document's loader, and whether the main frame has
    // stopped loading since it last started.
    std::string mainLoader;
    bool mainStopped = false;
    // A navigation the page asked for itself (a link, a script) has not
    // committed yet: one started before the host's address reached the
    // browser takes that address's place, and the address is asked again.
    bool pageNavigating = false;
    bool closed = false;
    HistoryState history;
    std::string title;
    std::string lastErrorLoader;
    int heldButtons = 0;  // Chromium's bits
    int32_t lastX = 0;
    int32_t lastY = 0;
    // The main frame's own script context and its origin: bindings are
    // honoured only from there, never from a frame inside the page.
    int mainContext = -1;
    std::string mainOrigin;
    // Set in a browser that shows the developer tools of another.
    std::unique_ptr<DevToolsRelay> relay;
    // The dialog and the select list waiting for an answer (0: none), and
    // what the pick needs: the page's own number of the list, the document
    // it belongs to and the option index of each option row.
    int32_t nextSerial = 1;
    int32_t dialogSerial = 0;
    int32_t selectSerial = 0;
    int selectPageSerial = 0;
    int selectContext = -1;
    std::vector<int> selectOptions;
    std::string selectSession;
    // The date or colour picker waiting for an answer, likewise.
    int32_t pickerSerial = 0;
    int pickerPageSerial = 0;
    int pickerContext = -1;
    std::string pickerSession;
    PickerKind pickerKind = PickerKind::Date;
    // The documents' script contexts of the page and its frames, by session
    // and id: the frame of each. Selects and pickers are taken from all of
    // them; page queries only from the main frame's.
    std::map<std::pair<std::string, int>, std::string> frameContexts;
    // The frames in processes of their own, by session.
    std::map<std::string, FrameSession> frameSessions;

    ~Impl() override {
        if (!closed) Close();
        ForgetFrames();
    }

    // The connection keeps no frame session of this page: their sinks go
    // with it.
    void ForgetFrames() {
        for (auto& [id, frame] : frameSessions) core->Forget(frame.sink.get());
    }

    // A message for the front-end, handed to it as its embedder would.
    void ToFrontend(const Json::Value& msg) {
        Json::StreamWriterBuilder w;
        w["indentation"] = "";
        w["emitUTF8"] = true;
        const std::string text = Json::writeString(w, msg);
        Json::Value p(Json::objectValue);
        p["expression"] = "InspectorFrontendAPI.dispatchMessage(" + Json::writeString(w, Json::Value(text)) + ")";
        Send("Runtime.evaluate", p);
    }

    bool Usable() const { return !closed && !core->dead; }

    void Send(const char* method, const Json::Value& params = Json::Value(),
              std::function<void(const Json::Value&)> onAnswer = nullptr) {
        if (Usable()) core->Send(method, params, sessionId, std::move(onAnswer));
    }

    // Sends a command whose answer is taken only while this browser is open.
    void SendWhileOpen(const char* method, const Json::Value& params,
                       std::function<void(const Json::Value&)> onAnswer) {
        if (!onAnswer) {
            Send(method, params);
            return;
        }
        Send(method, params, [this, c = core, id = sessionId, f = std::move(onAnswer)](const Json::Value& answer) {
            auto it = c->sessions.find(id);
            if (it == c->sessions.end() || it->second != this) return;  // closed meanwhile
            f(answer);
        });
    }

    void Close() {
        if (closed) return;
        closed = true;
        if (relay) relay->Detach();
        core->Forget(this);
        ForgetFrames();
        if (!core->dead) {
            Json::Value p(Json::objectValue);
            p["targetId"] = targetId;
            core->Send("Target.closeTarget", p, "");
        }
    }

    void SetMetrics() {
        Json::Value p(Json::objectValue);
        p["width"] = width;
        p["height"] = height;
        p["deviceScaleFactor"] = 1;
        p["mobile"] = false;
        Send("Emulation.setDeviceMetricsOverride", p);
    }

    // A navigation of the host's own (an address, a reload, a step in the
    // history): the loading that follows ends with a stop of its own. The
    // close of a question answered before it is no answer to it.
    void Asked(std::string url = {}, int retakes = 0) {
        const auto start = watch->leave() == NavigationWatch::Leave::Stayed ? NavigationWatch::Start::AfterStay
                                                                             : NavigationWatch::Start::Plain;
        watch = std::make_unique<NavigationWatch>(++navigation, std::move(url), retakes, start);
    }

    // Whether a stop of the main frame now ends the last navigation asked for.
    bool StopIsAwaited() const { return unanswered == 0 && watch->StopIsItsOwn(); }

    void Navigate(const std::string& url, int retakes = 0) {
        Asked(url, retakes);
        Json::Value p(Json::objectValue);
        p["url"] = url;
        if (!Usable()) return;
        ++unanswered;
        // A navigation that fails at once (a bad address, a refused
        // connection) answers with its error text; one that a later
        // navigation of the host replaced answers as aborted, which is no
        // failure the user sees.
        SendWhileOpen("Page.navigate", p, [this, asked = navigation](const Json::Value& answer) {
            --unanswered;
            const Json::Value& loader = answer["result"]["loaderId"];
            if (asked != watch->serial()) {
                // Its error page, should one still come, is not reported either.
                if (loader.isString() && !loader.asString().empty()) lastErrorLoader = loader.asString();
                return;
            }
            const Json::Value& text = answer["result"]["errorText"];
            std::string error = text.isString() ? text.asString() : "";
            if (answer.isMember("error")) error = answer["error"]["message"].asString();
            if (error == "net::ERR_ABORTED" && watch->RetakesAbort(pageNavigating) &&
                !answer["result"]["isDownload"].asBool() && Usable()) {
                pageNavigating = false;
                const std::string again = watch->url();
                Navigate(again, watch->retakes() + 1);
                return;
            }
            // An aborted navigation brings no document of its own.
            if (loader.isString() && error != "net::ERR_ABORTED") watch->DocumentNamed(loader.asString(), mainLoader);
            if (!error.empty()) LoadError(loader.isString() ? loader.asString() : "", error);
            // The document may have come and stopped before the answer.
            if (!closed && loading && mainStopped && StopIsAwaited()) {
                LoadingEnded();
                if (closed) return;
                std::function<void()> stopped = events.onLoadingStopped;
                if (stopped) stopped();  // may close this browser
            }
        });
    }

    void LoadingEnded() {
        loading = false;
        watch->LoadingEnded();
        ReportState();
    }

    // Tells the owner when the history's ends or the loading changed.
    void ReportState() {
        const bool busy = loading && Usable();
        if (history.Changed(busy) && events.onNavigationState)
            events.onNavigationState(history.back(), history.forward(), busy);
    }

    // The history's ends, asked without waiting for the answer.
    void AskHistory() {
        SendWhileOpen("Page.getNavigationHistory", Json::Value(), [this](const Json::Value& answer) {
            if (history.Take(answer["result"])) ReportState();
        });
    }

    // A failed load is seen twice when the host navigated (the answer to
    // the navigation and the error page that replaces the document): one
    // report per load.
    void LoadError(const std::string& loaderId, const std::string& error) {
        if (!loaderId.empty()) {
            if (loaderId == lastErrorLoader) return;
            lastErrorLoader = loaderId;
        }
        if (events.onLoadError) events.onLoadError(error);
    }

    void UpdateTitle(std::string t) {
        if (t == title) return;
        title = std::move(t);
        if (events.onTitle) events.onTitle(title);
    }

    void AskTitle() {
        Json::Value p(Json::objectValue);
        p["expression"] = "document.title || location.href";
        p["returnByValue"] = true;
        SendWhileOpen("Runtime.evaluate", p, [this](const Json::Value& answer) {
            const Json::Value& value = answer["result"]["result"]["value"];
            if (value.isString()) UpdateTitle(value.asString());
        });
    }

    bool History(int* current, Json::Value* entries) {
        Json::Value result;
        if (!Usable() || !core->Call("Page.getNavigationHistory", Json::Value(), sessionId, &result)) return false;
        return history.Read(result, current, entries);
    }

    void Step(int delta) {
        int current = 0;
        Json::Value entries;
        if (!History(&current, &entries)) return;
        const int to = current + delta;
        if (to < 0 || to >= static_cast<int>(entries.size())) return;
        Json::Value p(Json::objectValue);
        p["entryId"] = entries[to]["id"];
        Asked();
        Send("Page.navigateToHistoryEntry", p);
    }

    void Frame(const Json::Value& params) {
        if (params["sessionId"].isInt()) {
            if (Usable()) core->SendFrameAck(params["sessionId"].asInt(), sessionId);
        } else {
            Json::Value ack(Json::objectValue);
            ack["sessionId"] = params["sessionId"];
            Send("Page.screencastFrameAck", ack);
        }
        screencast.FrameCame();
        // The data as it lies in the message: never copied.
        const char* begin = nullptr;
        const char* end = nullptr;
        if (!screencast.Shown() || !events.onFrame || !params["data"].getString(&begin, &end)) return;
        int32_t w = 0, h = 0;
        FrameRect changed;
        const uint8_t* bgra = frames.Decode(std::string_view(begin, static_cast<size_t>(end - begin)), &w, &h, &changed);
        if (!bgra) return;
        screencast.Frame(w, h, width, height);
        events.onFrame(bgra, w, h, changed);
    }

    // Something was sent to the page that may change what it shows.
    void Touched() { screencast.Touched(); }

    std::chrono::steady_clock::time_point DueAt() const override { return screencast.DueAt(); }
    void OnDue() override { screencast.Due(); }

    int32_t NewSerial() {
        const int32_t serial = nextSerial++;
        if (nextSerial <= 0) nextSerial = 1;
        return serial;
    }

    // A list or dialog that will get no answer any more.
    void PopupGone(int32_t* serial) {
        const int32_t gone = *serial;
        *serial = 0;
        if (gone != 0 && events.onPopupClosed) events.onPopupClosed(gone);
    }

    // The document of the open select list is gone.
    void DocumentGone() {
        if (selectSerial != 0) PopupGone(&selectSerial);
        if (pickerSerial != 0) PopupGone(&pickerSerial);
    }

    void DialogOpening(const Json::Value& params) {
        if (dialogSerial != 0) PopupGone(&dialogSerial);
        JsDialog d;
        const std::string type = params["type"].asString();
        d.type = type == "confirm"        ? DialogType::Confirm
                 : type == "prompt"       ? DialogType::Prompt
                 : type == "beforeunload" ? DialogType::BeforeUnload
                                          : DialogType::Alert;
        d.message = CutUtf8(params["message"].isString() ? params["message"].asString() : "", kMaxDialogBytes);
        d.defaultPrompt =
            CutUtf8(params["defaultPrompt"].isString() ? params["defaultPrompt"].asString() : "", kMaxDialogBytes);
        d.origin = OriginOf(params["url"].isString() ? params["url"].asString() : "");
        d.serial = dialogSerial = NewSerial();
        watch->DialogOpened(d.type == DialogType::BeforeUnload);
        if (events.onDialog) {
            events.onDialog(d);
        } else {
            // Nobody to ask: the page goes on as if it was dismissed.
            AnswerDialog(d.serial, d.type == DialogType::Alert, "");
        }
    }

    void AnswerDialog(int32_t serial, bool accept, const std::string& text) {
        if (serial == 0 || serial != dialogSerial) return;
        dialogSerial = 0;
        watch->DialogAnswered(accept);
        Json::Value p(Json::objectValue);
        p["accept"] = accept;
        p["promptText"] = CutUtf8(text, kMaxDialogBytes);
        Send("Page.handleJavaScriptDialog", p);
    }

    // Where a frame's viewport starts in the page's view: the content box of
    // the frame's element, in the view of the frame that holds it, and so on
    // up to the main frame. False when it cannot be told.
    bool FrameOffset(const std::string& session, const std::string& frame, double* x, double* y, int depth = 0) {
        *x = 0;
        *y = 0;
        if (session == sessionId && frame == targetId) return true;
        if (depth > 32 || !Usable()) return false;
        auto root = [this](const std::string& s) -> const std::string* {
            if (s == sessionId) return &targetId;
            auto it = frameSessions.find(s);
            return it != frameSessions.end() ? &it->second.frame : nullptr;
        };
        const std::string* local = root(session);
        if (local == nullptr) return false;
        // The element of a frame of a process of its own is in the process
        // of the frame above it.
        std::string holder = session;
        if (frame == *local) holder = frameSessions.at(session).parent;
        constexpr int kAskMs = 5000;
        Json::Value p(Json::objectValue);
        p["frameId"] = frame;
        Json::Value owner;
        if (!core->Call("DOM.getFrameOwner", p, holder, &owner, kAskMs) || !owner["backendNodeId"].isInt()) return false;
        Json::Value q(Json::objectValue);
        q["backendNodeId"] = owner["backendNodeId"];
        Json::Value box;
        if (!core->Call("DOM.getBoxModel", q, holder, &box, kAskMs)) return false;
        const Json::Value& content = box["model"]["content"];
        if (!content.isArray() || content.size() != 8 || !content[0].isNumeric() || !content[1].isNumeric())
            return false;
        const std::string* above = root(holder);
        if (above == nullptr) return false;
        double ox = 0, oy = 0;
        if (!FrameOffset(holder, *above, &ox, &oy, depth + 1)) return false;
        *x = content[0].asDouble() + ox;
        *y = content[1].asDouble() + oy;
        return std::isfinite(*x) && std::isfinite(*y);
    }

    // A rectangle of a frame's document, moved into the page's view.
    static void PlaceRect(const Json::Value& rect, double dx, double dy, int32_t* left, int32_t* top, int32_t* right,
                          int32_t* bottom) {
        auto at = [&](Json::ArrayIndex i, double d) {
            return rect[i].isNumeric() ? ClampToInt(Json::Value(rect[i].asDouble() + d)) : 0;
        };
        *left = at(0, dx);
        *top = at(1, dy);
        *right = std::max(*left, at(2, dx));
        *bottom = std::max(*top, at(3, dy));
    }

    bool ContextLive(const std::string& session, int context) const {
        return context >= 0 && frameContexts.count({session, context}) != 0;
    }

    // The popup's document went away.
    void ContextGone(const std::string& session, int context) {
        if (selectSerial != 0 && selectSession == session && selectContext == context) PopupGone(&selectSerial);
        if (pickerSerial != 0 && pickerSession == session && pickerContext == context) PopupGone(&pickerSerial);
    }

    void ContextCreated(const std::string& session, const Json::Value& context) {
        const Json::Value& aux = context["auxData"];
        if (aux["isDefault"].asBool() && context["id"].isInt() && aux["frameId"].isString())
            frameContexts[{session, context["id"].asInt()}] = aux["frameId"].asString();
    }

    void ContextDestroyed(const std::string& session, const Json::Value& id) {
        if (!id.isInt()) return;
        frameContexts.erase({session, id.asInt()});
        ContextGone(session, id.asInt());
    }

    void ContextsCleared(const std::string& session) {
        for (auto it = frameContexts.begin(); it != frameContexts.end();) {
            if (it->first.first != session) {
                ++it;
                continue;
            }
            ContextGone(session, it->first.second);
            it = frameContexts.erase(it);
        }
    }

    // A frame of the page in a process of its own came: it gets the select
    // and picker shims (never the page-query ones: such a frame asks the
    // host nothing) before its document starts, and frames of its own are
    // attached likewise.
    void FrameAttached(const std::string& parent, const Json::Value& params) {
        const std::string child = params["sessionId"].asString();
        const Json::Value& info = params["targetInfo"];
        if (child.empty() || core->sessions.count(child) != 0) return;
        if (info["type"].asString() != "iframe" || !info["targetId"].isString()) {
            core->Send("Runtime.runIfWaitingForDebugger", Json::Value(), child);
            return;
        }
        FrameSession& frame = frameSessions[child];
        frame.frame = info["targetId"].asString();
        frame.parent = parent;
        frame.sink = std::make_unique<FrameSink>();
        frame.sink->onEvent = [this, child](const std::string& method, const Json::Value& event) {
            OnFrameEvent(child, method, event);
        };
        core->sessions[child] = frame.sink.get();
        core->Send("Page.enable", Json::Value(), child);
        for (const char* name : {kSelectBindingName, kPickerBindingName}) {
            Json::Value binding(Json::objectValue);
            binding["name"] = name;
            core->Send("Runtime.addBinding", binding, child);
        }
        for (const char* source : {kSelectShim, kPickerShim}) {
            Json::Value shim(Json::objectValue);
            shim["source"] = source;
            core->Send("Page.addScriptToEvaluateOnNewDocument", shim, child);
        }
        core->Send("Runtime.enable", Json::Value(), child);
        core->Send("Target.setAutoAttach", AutoAttach(), child);
        core->Send("Runtime.runIfWaitingForDebugger", Json::Value(), child);
    }

    void FrameDetached(const Json::Value& params) {
        const std::string child = params["sessionId"].asString();
        auto it = frameSessions.find(child);
        if (it == frameSessions.end()) return;
        ContextsCleared(child);
        // Its own frames went with it.
        std::vector<Json::Value> below;
        for (const auto& [id, frame] : frameSessions)
            if (frame.parent == child) {
                Json::Value p(Json::objectValue);
                p["sessionId"] = id;
                below.push_back(p);
            }
        core->Forget(it->second.sink.get());
        frameSessions.erase(it);
        for (const Json::Value& p : below) FrameDetached(p);
    }

    // Frames in processes of their own are attached, held until set up.
    static Json::Value AutoAttach() {
        Json::Value p(Json::objectValue);
        p["autoAttach"] = true;
        p["waitForDebuggerOnStart"] = true;
        p["flatten"] = true;
        Json::Value filter(Json::objectValue);
        filter["type"] = "iframe";
        filter["exclude"] = false;
        p["filter"] = Json::Value(Json::arrayValue);
        p["filter"].append(filter);
        return p;
    }

    // A frame's binding call: selects and pickers only.
    void FrameBinding(const std::string& session, const Json::Value& params) {
        if (!params["payload"].isString() || !params["executionContextId"].isInt()) return;
        const int context = params["executionContextId"].asInt();
        auto it = frameContexts.find({session, context});
        if (it == frameContexts.end()) return;
        const std::string name = params["name"].asString();
        if (name == kSelectBindingName)
            SelectOpening(params["payload"].asString(), session, context, it->second);
        else if (name == kPickerBindingName)
            PickerOpening(params["payload"].asString(), session, context, it->second);
    }

    void OnFrameEvent(const std::string& session, const std::string& method, const Json::Value& params) {
        if (closed) return;
        if (method == "Runtime.executionContextCreated") {
            ContextCreated(session, params["context"]);
        } else if (method == "Runtime.executionContextDestroyed") {
            ContextDestroyed(session, params["executionContextId"]);
        } else if (method == "Runtime.executionContextsCleared") {
            ContextsCleared(session);
        } else if (method == "Runtime.bindingCalled") {
            FrameBinding(session, params);
        } else if (method == "Target.attachedToTarget") {
            FrameAttached(session, params);
        } else if (method == "Target.detachedFromTarget") {
            FrameDetached(params);
        }
    }

    // The page's select list, as its shim sent it: checked field by field.
    void SelectOpening(const std::string& payload, const std::string& session, int context, const std::string& frame) {
        Json::Value msg;
        if (!ReadJson(payload, 10, &msg)) return;
        if (!msg.isObject() || !msg["serial"].isInt() || !msg["rect"].isArray() || msg["rect"].size() != 4 ||
            !msg["items"].isArray())
            return;
        SelectPopup popup;
        double dx = 0, dy = 0;
        if (!FrameOffset(session, frame, &dx, &dy)) return;
        PlaceRect(msg["rect"], dx, dy, &popup.left, &popup.top, &popup.right, &popup.bottom);
        std::vector<int> options;
        for (const Json::Value& item : msg["items"]) {
            if (popup.items.size() >= kMaxSelectItems) break;
            if (!item.isObject()) return;
            SelectItem it;
            it.group = item["g"].isBool() && item["g"].asBool();
            it.text = CutUtf8(item["t"].isString() ? item["t"].asString() : "", kMaxItemBytes);
            it.disabled = item["d"].isBool() && item["d"].asBool();
            if (!it.group) {
                if (!item["i"].isInt() || item["i"].asInt() < 0) return;
                it.value = CutUtf8(item["v"].isString() ? item["v"].asString() : "", kMaxItemBytes);
                it.selected = item["s"].isBool() && item["s"].asBool();
                it.member = item["m"].isBool() && item["m"].asBool();
                options.push_back(item["i"].asInt());
            }
            popup.items.push_back(std::move(it));
        }
        if (selectSerial != 0) PopupGone(&selectSerial);
        popup.serial = selectSerial = NewSerial();
        selectPageSerial = msg["serial"].asInt();
        selectContext = context;
        selectSession = session;
        selectOptions = std::move(options);
        if (events.onSelectPopup)
            events.onSelectPopup(popup);
        else
            PickSelectOption(popup.serial, -1);
    }

    void PickSelectOption(int32_t serial, int32_t index) {
        if (serial == 0 || serial != selectSerial) return;
        selectSerial = 0;
        if (!ContextLive(selectSession, selectContext)) return;  // another document now
        const int page = index >= 0 && static_cast<size_t>(index) < selectOptions.size() ? selectOptions[index] : -1;
        Json::Value p(Json::objectValue);
        p["expression"] = "window.__velourSelectPick(" + std::to_string(selectPageSerial) + ", " +
                          std::to_string(page) + ")";
        p["contextId"] = selectContext;
        if (Usable()) core->Send("Runtime.evaluate", p, selectSession);
    }

    // The page's date or colour field, as its shim sent it: checked field
    // by field; a value not of the field's form is taken as none.
    void PickerOpening(const std::string& payload, const std::string& session, int context, const std::string& frame) {
        Json::Value msg;
        if (!ReadJson(payload, 10, &msg)) return;
        if (!msg.isObject() || !msg["serial"].isInt() || !msg["kind"].isInt() || !msg["rect"].isArray() ||
            msg["rect"].size() != 4)
            return;
        const int kind = msg["kind"].asInt();
        if (kind != static_cast<int>(PickerKind::Date) && kind != static_cast<int>(PickerKind::Color)) return;
        InputPicker picker;
        picker.kind = static_cast<PickerKind>(kind);
        double dx = 0, dy = 0;
        if (!FrameOffset(session, frame, &dx, &dy)) return;
        PlaceRect(msg["rect"], dx, dy, &picker.left, &picker.top, &picker.right, &picker.bottom);
        auto text = [&](const char* name) {
            const Json::Value& v = msg[name];
            return v.isString() && v.asString().size() <= 16 ? v.asString() : std::string();
        };
        if (picker.kind == PickerKind::Color) {
            std::string value = text("value");
            std::transform(value.begin(), value.end(), value.begin(), [](unsigned char c) { return std::tolower(c); });
            picker.value = IsColorValue(value) ? value : "#000000";
        } else {
            for (auto [name, to] : {std::pair{"value", &picker.value}, {"min", &picker.min}, {"max", &picker.max}}) {
                const std::string v = text(name);
                if (IsDateValue(v)) *to = v;
            }
        }
        if (pickerSerial != 0) PopupGone(&pickerSerial);
        picker.serial = pickerSerial = NewSerial();
        pickerPageSerial = msg["serial"].asInt();
        pickerContext = context;
        pickerSession = session;
        pickerKind = picker.kind;
        if (events.onInputPicker)
            events.onInputPicker(picker);
        else
            AnswerInputPicker(picker.serial, false, "");
    }

    void AnswerInputPicker(int32_t serial, bool picked, const std::string& value) {
        if (serial == 0 || serial != pickerSerial) return;
        pickerSerial = 0;
        if (!ContextLive(pickerSession, pickerContext)) return;  // another document now
        const bool valid = pickerKind == PickerKind::Color ? IsColorValue(value) : IsDateValue(value);
        // The value is of the field's form, so it needs no quoting beyond
        // the quotes.
        Json::Value p(Json::objectValue);
        p["expression"] = "window.__velourPickerSet(" + std::to_string(pickerPageSerial) + ", " +
                          (picked && valid ? "'" + value + "'" : std::string("null")) + ")";
        p["contextId"] = pickerContext;
        if (Usable()) core->Send("Runtime.evaluate", p, pickerSession);
    }

    // Of a frame it reads the data and the number to acknowledge.
    bool ReadsFrameDetails() const override { return false; }

    void OnEvent(const std::string& method, const Json::Value& params) override {
        if (closed) return;
        if (method == "Page.screencastFrame") {
            Frame(params);
        } else if (method == "Page.frameStartedLoading") {
            screencast.LoadEvent();
            if (params["frameId"].asString() == targetId) {
                loading = true;
                watch->MainStarted();
                mainStopped = false;
                ReportState();
                if (closed) return;
            }
            if (events.onLoadStart) events.onLoadStart();
        } else if (method == "Page.frameStoppedLoading") {
            screencast.LoadEvent();
            bool ends = false;
            if (params["frameId"].asString() == targetId) {
                mainStopped = true;
                pageNavigating = false;
                AskHistory();
                ends = StopIsAwaited();
                if (ends) LoadingEnded();
                if (closed) return;
                screencast.DocumentStopped();
            }
            // The handlers may close this browser: nothing of it is used after.
            std::function<void()> stopped = ends ? events.onLoadingStopped : nullptr;
            if (events.onLoadEnd) events.onLoadEnd();
            if (stopped) stopped();
        } else if (method == "Page.frameNavigated") {
            // A frame (the main one or a sub-frame) whose load failed shows
            // an error page in place of the address it could not reach.
            const Json::Value& frame = params["frame"];
            if (frame["unreachableUrl"].isString() && !frame["unreachableUrl"].asString().empty())
                LoadError(frame["loaderId"].asString(), "net::ERR_FAILED " + frame["unreachableUrl"].asString());
            if (frame["id"].asString() == targetId) {
                pageNavigating = false;
                mainLoader = frame["loaderId"].isString() ? frame["loaderId"].asString() : "";
                watch->Committed(mainLoader);
                screencast.Committed();
                // A page restored from the back-forward cache runs no script
                // anew: ask for its title.
                AskTitle();
                AskHistory();
            }
            screencast.Restart(Screencast::Reason::Refused);
        } else if (method == "Page.frameRequestedNavigation") {
            if (params["frameId"].asString() == targetId) pageNavigating = true;
        } else if (method == "Page.navigatedWithinDocument") {
            if (params["frameId"].asString() != targetId) return;
            pageNavigating = false;
            AskHistory();
        } else if (method == "Page.windowOpen") {
            if (events.onPopup && params["url"].isString()) events.onPopup(params["url"].asString());
        } else if (method == "Runtime.executionContextCreated") {
            ContextCreated(sessionId, params["context"]);
            const Json::Value& context = params["context"];
            const Json::Value& aux = context["auxData"];
            if (aux["isDefault"].asBool() && aux["frameId"].asString() == targetId && context["id"].isInt()) {
                mainContext = context["id"].asInt();
                mainOrigin = context["origin"].asString();
                // Chromium writes an opaque origin (data:, sandboxed) as
                // "://"; the web's own form is "null".
                if (mainOrigin.empty() || mainOrigin == "://") mainOrigin = "null";
            }
        } else if (method == "Runtime.executionContextDestroyed") {
            ContextDestroyed(sessionId, params["executionContextId"]);
            if (params["executionContextId"].isInt() && params["executionContextId"].asInt() == mainContext) {
                mainContext = -1;
                DocumentGone();
            }
        } else if (method == "Runtime.executionContextsCleared") {
            ContextsCleared(sessionId);
            mainContext = -1;
            DocumentGone();
        } else if (method == "Page.javascriptDialogOpening") {
            DialogOpening(params);
        } else if (method == "Page.javascriptDialogClosed") {
            if (params["result"].isBool()) watch->DialogAnswered(params["result"].asBool());
            // Closed by the browser (a navigation): the answer is not needed.
            if (dialogSerial != 0) PopupGone(&dialogSerial);
        } else if (method == "Runtime.bindingCalled") {
            if (!params["payload"].isString()) return;
            const std::string name = params["name"].asString();
            // A frame inside the page opens its selects and pickers; the
            // rest is the main frame's alone.
            if (relay == nullptr && (name == kSelectBindingName || name == kPickerBindingName)) {
                FrameBinding(sessionId, params);
                return;
            }
            if (mainContext < 0 || !params["executionContextId"].isInt() ||
                params["executionContextId"].asInt() != mainContext)
                return;
            if ((name == kBindingName || name == kExternalBindingName) && events.onQuery) {
                events.onQuery(params["payload"].asString(), mainOrigin);
            } else if (name == kCursorBindingName) {
                if (events.onCursor) events.onCursor(params["payload"].asString());
            } else if (name == kTitleBindingName) {
                UpdateTitle(params["payload"].asString());
            } else if (name == kDevToolsBindingName && relay && mainOrigin == kDevToolsOrigin) {
                // Only the front-end itself speaks for it: a page it was
                // navigated to never reaches the inspected page.
                relay->FromFrontend(params["payload"].asString());
            }
        } else if (method == "Target.attachedToTarget") {
            if (relay == nullptr) FrameAttached(sessionId, params);
        } else if (method == "Target.detachedFromTarget") {
            FrameDetached(params);
        } else if (method == "Inspector.targetCrashed") {
            if (events.onCrashed) events.onCrashed();
        }
    }

    void OnDetached() override {
        closed = true;
        ForgetFrames();
    }
};

Browser::Browser(std::unique_ptr<Impl> impl) : d_(std::move(impl)) {}
Browser::~Browser() = default;

std::unique_ptr<Browser> Engine::CreateBrowser(const std::string& url, int32_t width, int32_t height,
                                               BrowserEvents events, const BrowserOptions& options) {
    return Make(url, width, height, std::move(events), options, nullptr);
}

std::unique_ptr<Browser> Engine::CreateDevTools(const Browser& inspected, int32_t width, int32_t height,
                                                BrowserEvents events) {
    if (inspected.closed() || inspected.d_->core != d_->core) return nullptr;
    return Make(kDevToolsUrl, width, height, std::move(events), BrowserOptions(), &inspected);
}

std::unique_ptr<Browser> Engine::Make(const std::string& url, int32_t width, int32_t height, BrowserEvents events,
                                      const BrowserOptions& options, const Browser* inspected) {
    std::shared_ptr<Core> core = d_->core;
    if (core->dead || width <= 0 || height <= 0) return nullptr;
    Json::Value p(Json::objectValue);
    p["url"] = "about:blank";
    // A window of its own: a page that shares a window with others is a
    // background tab whenever it is not focused, and Chromium stops drawing
    // it (a view froze while the developer tools had the focus).
    p["newWindow"] = true;
    Json::Value created;
    if (!core->Call("Target.createTarget", p, "", &created) || !created["targetId"].isString()) return nullptr;
    auto impl = std::make_unique<Browser::Impl>();
    impl->core = core;
    impl->targetId = created["targetId"].asString();
    impl->width = width;
    impl->height = height;
    impl->events = std::move(events);
    Json::Value a(Json::objectValue);
    a["targetId"] = impl->targetId;
    a["flatten"] = true;
    Json::Value attached;
    if (!core->Call("Target.attachToTarget", a, "", &attached) || !attached["sessionId"].isString()) {
        impl->sessionId.clear();
        impl->Close();
        return nullptr;
    }
    impl->sessionId = attached["sessionId"].asString();
    core->sessions[impl->sessionId] = impl.get();
    core->targets[impl->targetId] = impl.get();

    // The set-up is complete before the first navigation: the page's first
    // document must already find the bindings and the shims.
    Browser::Impl& b = *impl;
    auto setUp = [&](const char* method, const Json::Value& params) {
        return core->Call(method, params, b.sessionId, nullptr);
    };
    bool ok = setUp("Page.enable", Json::Value()) && setUp("Runtime.enable", Json::Value()) &&
              setUp("Inspector.enable", Json::Value());
    std::vector<const char*> bindings = {kBindingName, kTitleBindingName, kCursorBindingName};
    std::vector<const char*> shims = {kQueryShim, kTitleShim, kCursorShim};
    // The in-process view's pages speak ieQuery only.
    if (options.externalQuery) {
        bindings[0] = kExternalBindingName;
        shims[0] = kExternalShim;
    }
    // The developer tools take no page queries and draw their own lists.
    if (inspected != nullptr) {
        bindings[0] = kDevToolsBindingName;
        shims[0] = kDevToolsShim;
    } else {
        bindings.push_back(kSelectBindingName);
        shims.push_back(kSelectShim);
        bindings.push_back(kPickerBindingName);
        shims.push_back(kPickerShim);
    }
    for (const char* name : bindings) {
        Json::Value binding(Json::objectValue);
        binding["name"] = name;
        ok = ok && setUp("Runtime.addBinding", binding);
    }
    for (const char* source : shims) {
        Json::Value shim(Json::objectValue);
        shim["source"] = source;
        ok = ok && setUp("Page.addScriptToEvaluateOnNewDocument", shim);
    }
    // Frames of other sites run in processes of their own: their selects
    // and pickers are reached through sessions of their own.
    if (inspected == nullptr) ok = ok && setUp("Target.setAutoAttach", Browser::Impl::AutoAttach());
    if (options.hideScrollBars) {
        Json::Value hidden(Json::objectValue);
        hidden["hidden"] = true;
        ok = ok && setUp("Emulation.setScrollbarsHidden", hidden);
    }
    Json::Value history;
    ok = ok && core->Call("Page.getNavigationHistory", Json::Value(), b.sessionId, &history);
    if (!ok) return nullptr;  // the Impl closes the page
    if (inspected != nullptr) {
        Json::Value at(Json::objectValue);
        at["targetId"] = inspected->d_->targetId;
        at["flatten"] = true;
        Json::Value session;
        if (!core->Call("Target.attachToTarget", at, "", &session) || !session["sessionId"].isString())
            return nullptr;
        b.relay = std::make_unique<DevToolsRelay>();
        b.relay->core = core;
        b.relay->rootSession = session["sessionId"].asString();
        b.relay->deliver = [&b](const Json::Value& msg) { b.ToFrontend(msg); };
        core->sessions[b.relay->rootSession] = b.relay.get();
    }
    if (history["entries"].isArray() && history["entries"].size() == 1) b.history.SetBlankEntry(history["entries"][0]["id"]);
    b.SetMetrics();
    // Transparent where the page paints no background.
    Json::Value bg(Json::objectValue);
    Json::Value color(Json::objectValue);
    color["r"] = 0;
    color["g"] = 0;
    color["b"] = 0;
    color["a"] = 0;
    bg["color"] = color;
    b.Send("Emulation.setDefaultBackgroundColorOverride", bg);
    b.screencast.Begin();
    // What the blank page reported meanwhile is no news of this browser.
    for (auto it = core->incoming.begin(); it != core->incoming.end();)
        it = it->json.get("sessionId", "").asString() == b.sessionId ? core->incoming.erase(it) : std::next(it);
    b.Navigate(url);
    if (core->dead) return nullptr;
    return std::unique_ptr<Browser>(new Browser(std::move(impl)));
}

void Browser::LoadURL(const std::string& url) { d_->Navigate(url); }

void Browser::Reload(bool ignoreCache) {
    Json::Value p(Json::objectValue);
    p["ignoreCache"] = ignoreCache;
    d_->Asked();
    d_->Send("Page.reload", p);
}

void Browser::GoBack() { d_->Step(-1); }
void Browser::GoForward() { d_->Step(1); }

bool Browser::CanGoBack() {
    int current = 0;
    Json::Value entries;
    return d_->History(&current, &entries) && current > 0;
}

bool Browser::CanGoForward() {
    int current = 0;
    Json::Value entries;
    return d_->History(&current, &entries) && current + 1 < static_cast<int>(entries.size());
}

bool Browser::HasDocument() const { return d_->mainContext >= 0 && !d_->closed; }
bool Browser::IsLoading() const { return d_->Usable() && d_->loading; }

void Browser::RunScript(const std::string& code) {
    Json::Value p(Json::objectValue);
    p["expression"] = code;
    d_->Touched();
    d_->Send("Runtime.evaluate", p);
}

void Browser::AnswerDialog(int32_t serial, bool accept, const std::string& promptText) {
    d_->Touched();
    d_->AnswerDialog(serial, accept, promptText);
}

void Browser::PickSelectOption(int32_t serial, int32_t index) {
    d_->Touched();
    d_->PickSelectOption(serial, index);
}
void Browser::AnswerInputPicker(int32_t serial, bool picked, const std::string& value) {
    d_->Touched();
    d_->AnswerInputPicker(serial, picked, value);
}

void Browser::Resize(int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) return;
    if (width == d_->width && height == d_->height) return;
    d_->width = width;
    d_->height = height;
    d_->SetMetrics();
    // A page that does not change sends no frame of its own: a screencast
    // started anew sends the current one at the new size.
    d_->screencast.Restart(Screencast::Reason::Resized);
}

void Browser::SetVisible(bool visible) {
    d_->screencast.Show(visible);
}

void Browser::SetFocus(bool focused) {
    Json::Value p(Json::objectValue);
    p["enabled"] = focused;
    d_->Send("Emulation.setFocusEmulationEnabled", p);
}

void Browser::MouseMove(int32_t x, int32_t y, int32_t flags, bool leave) {
    Json::Value p(Json::objectValue);
    p["type"] = "mouseMoved";
    // Leaving: a move to a point outside the view.
    p["x"] = leave ? -1 : x;
    p["y"] = leave ? -1 : y;
    p["modifiers"] = Modifiers(flags);
    const int buttons = Buttons(flags);
    p["buttons"] = buttons;
    p["button"] = (buttons & 1) ? "left" : (buttons & 4) ? "middle" : (buttons & 2) ? "right" : "none";
    if (!leave) {
        d_->lastX = x;
        d_->lastY = y;
    }
    d_->Touched();
    d_->Send("Input.dispatchMouseEvent", p);
}

void Browser::MouseClick(int32_t x, int32_t y, int32_t flags, MouseButton button, bool up) {
    Json::Value p(Json::objectValue);
    p["type"] = up ? "mouseReleased" : "mousePressed";
    p["x"] = x;
    p["y"] = y;
    p["modifiers"] = Modifiers(flags);
    p["button"] = ButtonName(button);
    if (up)
        d_->heldButtons &= ~ButtonBit(button);
    else
        d_->heldButtons |= ButtonBit(button);
    p["buttons"] = Buttons(flags) | d_->heldButtons;
    p["clickCount"] = 1;
    d_->lastX = x;
    d_->lastY = y;
    d_->Touched();
    d_->Send("Input.dispatchMouseEvent", p);
}

void Browser::MouseWheel(int32_t x, int32_t y, int32_t flags, int32_t deltaX, int32_t deltaY) {
    Json::Value p(Json::objectValue);
    p["type"] = "mouseWheel";
    p["x"] = x;
    p["y"] = y;
    p["modifiers"] = Modifiers(flags);
    // Chromium scrolls down and right for positive deltas.
    p["deltaX"] = -static_cast<double>(deltaX);
    p["deltaY"] = -static_cast<double>(deltaY);
    d_->Touched();
    d_->Send("Input.dispatchMouseEvent", p);
}

void Browser::KeyEvent(KeyEventType type, int32_t flags, int32_t keyCode, int32_t nativeCode, bool systemKey) {
    (void)nativeCode;  // the window system's scan-code word means nothing to Chromium here
    Json::Value p(Json::objectValue);
    p["modifiers"] = Modifiers(flags);
    p["isSystemKey"] = systemKey;
    p["isKeypad"] = (flags & kIsKeyPad) != 0;
    p["location"] = (flags & kIsKeyPad) ? 3 : (flags & kIsLeft) ? 1 : (flags & kIsRight) ? 2 : 0;
    if (type == KeyEventType::Char) {
        if (keyCode <= 0) return;
        const std::string text = CodePointToUtf8(static_cast<uint32_t>(keyCode));
        p["type"] = "char";
        p["text"] = text;
        p["unmodifiedText"] = text;
        p["key"] = text;
        p["windowsVirtualKeyCode"] = keyCode;
    } else {
        p["type"] = type == KeyEventType::KeyUp ? "keyUp" : "rawKeyDown";
        p["windowsVirtualKeyCode"] = keyCode;
        p["nativeVirtualKeyCode"] = keyCode;
        const KeyNames names = NamesOfVirtualKey(keyCode, (flags & kShiftDown) != 0);
        if (!names.key.empty()) p["key"] = names.key;
        if (!names.code.empty()) p["code"] = names.code;
    }
    d_->Touched();
    d_->Send("Input.dispatchKeyEvent", p);
}

void Browser::CaptureLost() {
    const int held = d_->heldButtons;
    for (MouseButton b : {MouseButton::Left, MouseButton::Middle, MouseButton::Right})
        if (held & ButtonBit(b)) MouseClick(d_->lastX, d_->lastY, 0, b, true);
}

void Browser::Close() { d_->Close(); }
bool Browser::closed() const { return !d_->Usable(); }
int32_t Browser::width() const { return d_->width; }
int32_t Browser::height() const { return d_->height; }

}  // namespace plat::web
