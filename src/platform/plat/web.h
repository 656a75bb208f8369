// Off-screen browsers on Chromium. One Engine is one headless Chromium
// process driven over its DevTools pipe (NUL-terminated JSON on fds 3 and 4);
// each Browser is one page target of it with its own flattened session. A
// browser reports its frames (decoded to premultiplied BGRA), its loads,
// title and pointer changes, popup requests and page queries ("cefQuery")
// through callbacks that run on the thread that calls Engine::Pump. All is
// single-threaded: an engine and its browsers belong to one thread.
//
// Chromium is a separate program in a process group of its own; it is ended
// with the engine, and by the kernel when the thread that started it ends.
// When it dies or stops answering, the engine reports it (alive() turns
// false, Pump returns false, questions give their "no" answer) and never
// waits for it beyond the given time-outs (ending it waits at most 5 s for a
// polite exit before it is killed).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace plat::web {

// Modifier and button flags of input events.
enum EventFlags : int32_t {
    kCapsLockOn = 1 << 0,
    kShiftDown = 1 << 1,
    kControlDown = 1 << 2,
    kAltDown = 1 << 3,
    kLeftButton = 1 << 4,
    kMiddleButton = 1 << 5,
    kRightButton = 1 << 6,
    kNumLockOn = 1 << 8,
    kIsKeyPad = 1 << 9,
    kIsLeft = 1 << 10,
    kIsRight = 1 << 11,
};

enum class MouseButton { Left = 0, Middle = 1, Right = 2 };
// Key events as the window system produces them: a key going down (its
// virtual-key code), going up, and the character it typed (the code point).
enum class KeyEventType { RawKeyDown = 0, KeyUp = 2, Char = 3 };

// A JavaScript dialog a page opened: alert, confirm, prompt, or the question
// asked before leaving a page that has a beforeunload handler. The page's
// script waits until the dialog is answered.
enum class DialogType { Alert = 0, Confirm = 1, Prompt = 2, BeforeUnload = 3 };
struct JsDialog {
    int32_t serial = 0;  // names it in AnswerDialog
    DialogType type = DialogType::Alert;
    std::string message;        // UTF-8
    std::string defaultPrompt;  // a prompt's preset text
    // The origin of the frame that asked ("https://host:port"; "null" for
    // opaque ones such as data: pages).
    std::string origin;
};

// A drop-down <select> of the page was pressed (mouse or keyboard); the
// browser shows no list of its own. Items come in document order: option
// groups as headers, their options after them.
struct SelectItem {
    bool group = false;  // an <optgroup> label, not an option
    std::string text;
    std::string value;
    bool disabled = false;
    bool selected = false;
    bool member = false;  // an option inside an <optgroup>
};
struct SelectPopup {
    int32_t serial = 0;  // names it in PickSelectOption
    // The select in view coordinates.
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    std::vector<SelectItem> items;
};

// A rectangle of a frame in pixels: left and top inside, right and bottom
// outside.
struct FrameRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    bool empty() const { return right <= left || bottom <= top; }
};

// A date or colour field of the page was pressed (mouse or keyboard); the
// browser shows no picker of its own. Values come checked: a date as
// "yyyy-mm-dd" (empty when the field has none; a date and time field gives
// its date), a colour as "#rrggbb" in lower case.
enum class PickerKind { Date = 0, Color = 1 };
struct InputPicker {
    int32_t serial = 0;  // names it in AnswerInputPicker
    PickerKind kind = PickerKind::Date;
    // The field in view coordinates.
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    std::string value;
    // A date field's limits ("yyyy-mm-dd", empty: none).
    std::string min, max;
};

struct BrowserEvents {
    // A new frame: width x height premultiplied BGRA pixels, rows top-down,
    // stride width x 4, valid during the call only. changed: where it
    // differs from the frame reported before (the whole frame for the first
    // one and for a new size; empty when the page sent the same pixels).
    std::function<void(const uint8_t* bgra, int32_t width, int32_t height, const FrameRect& changed)> onFrame;
    // A frame (the main one or a sub-frame) started or finished loading, or
    // failed to load.
    std::function<void()> onLoadStart;
    std::function<void()> onLoadEnd;
    std::function<void(const std::string& errorText)> onLoadError;
    // The main frame stopped loading (after each navigation).
    std::function<void()> onLoadingStopped;
    // Whether the history has a page before and after the current one, and
    // whether the main frame is loading, changed: the state as it is now
    // (the history as Chromium last told it, asked after each navigation).
    std::function<void(bool canGoBack, bool canGoForward, bool loading)> onNavigationState;
    // The page's title changed (UTF-8).
    std::function<void(const std::string& title)> onTitle;
    // The page asked to open a window at this address (no window was made).
    std::function<void(const std::string& url)> onPopup;
    // The mouse pointer the page wants over the point last moved to changed:
    // a CSS cursor name ("default", "pointer", "text", "ew-resize"...).
    std::function<void(const std::string& cursor)> onCursor;
    // The main frame's page called cefQuery({request: text, ...}) (UTF-8
    // text); origin is that page's origin ("https://host:port", "null" for
    // opaque ones). Calls from sub-frames are dropped.
    std::function<void(const std::string& request, const std::string& origin)> onQuery;
    // The page's renderer crashed.
    std::function<void()> onCrashed;
    // The page opened a JavaScript dialog; answer it with AnswerDialog.
    std::function<void(const JsDialog& dialog)> onDialog;
    // A select asks for its list; answer with PickSelectOption.
    std::function<void(const SelectPopup& popup)> onSelectPopup;
    // A date or colour field asks for its picker; answer with
    // AnswerInputPicker.
    std::function<void(const InputPicker& picker)> onInputPicker;
    // The dialog, select list or picker of that serial is over without an answer:
    // the page navigated away or the dialog was closed by the browser.
    std::function<void(int32_t serial)> onPopupClosed;
};

// What a browser offers its pages beyond the defaults.
struct BrowserOptions {
    // window.external.ieQuery(text) in the main frame's page reaches onQuery
    // as cefQuery does; any call without exactly one string is dropped.
    bool externalQuery = false;
    // The page shows no scroll bars (it still scrolls).
    bool hideScrollBars = false;
};

class Engine;

class Browser {
public:
    ~Browser();
    Browser(const Browser&) = delete;
    Browser& operator=(const Browser&) = delete;

    // Navigation. Addresses are UTF-8.
    void LoadURL(const std::string& url);
    void Reload(bool ignoreCache);
    void GoBack();
    void GoForward();
    // Questions answered by Chromium (waiting at most the engine's call
    // time-out; false when it does not answer).
    bool CanGoBack();
    bool CanGoForward();
    // Whether the main frame is loading, as last reported.
    bool IsLoading() const;
    // Whether the main frame has a document to run scripts in.
    bool HasDocument() const;

    // Runs the script in the main frame (its result is dropped).
    void RunScript(const std::string& code);

    // Answers the open dialog of that serial (accept: OK, Yes, leave the
    // page; promptText: what a prompt returns). Any other serial is ignored.
    void AnswerDialog(int32_t serial, bool accept, const std::string& promptText);
    // The user picked the option with that index among the select's options
    // (group headers not counted): the page's select takes it and fires
    // input and change when its value changed. index -1: the list closed
    // without a pick. Any other serial is ignored.
    void PickSelectOption(int32_t serial, int32_t index);
    // The user's answer to the picker of that serial: picked, the value in
    // the picker's form, which the field takes (a date and time field keeps
    // its time), firing input and change when it changed; else the field
    // stays as it was. A value not of the picker's form picks nothing. Any
    // other serial is ignored.
    void AnswerInputPicker(int32_t serial, bool picked, const std::string& value);

    // The view size in pixels; frames follow it.
    void Resize(int32_t width, int32_t height);
    // A hidden browser sends no frames.
    void SetVisible(bool visible);
    void SetFocus(bool focused);

    // Input, in view coordinates (pixels from the top-left corner). Wheel
    // deltas follow the window system: positive is up (y) and left (x).
    void MouseMove(int32_t x, int32_t y, int32_t flags, bool leave);
    void MouseClick(int32_t x, int32_t y, int32_t flags, MouseButton button, bool up);
    void MouseWheel(int32_t x, int32_t y, int32_t flags, int32_t deltaX, int32_t deltaY);
    void KeyEvent(KeyEventType type, int32_t flags, int32_t keyCode, int32_t nativeCode, bool systemKey);
    // The mouse capture was lost: a held button is released.
    void CaptureLost();

    // Closes the page; no callbacks come after this.
    void Close();
    bool closed() const;

    int32_t width() const;
    int32_t height() const;

private:
    friend class Engine;
    struct Impl;
    explicit Browser(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> d_;
};

class Engine {
public:
    struct Options {
        // Chromium's profile lives in a private folder (mode 0700) below this
        // folder; it must exist.
        std::string dataDir;
        std::string executable = "/usr/bin/chromium";
        // More command-line switches.
        std::vector<std::string> switches;
        // Where Chromium's own output goes ("" = nowhere).
        std::string logFile;
        // Time-outs in milliseconds for the start and for each question.
        int32_t startTimeoutMs = 60000;
        int32_t callTimeoutMs = 20000;
        // Told Chromium's process id as soon as it runs, before the wait for
        // its answer (an owner that must end it from a signal handler keeps
        // it). Chromium leads a process group of its own with that id.
        std::function<void(pid_t)> onSpawned;
    };

    // Starts Chromium and waits until it answers; null (with the reason in
    // error) when it cannot be started.
    static std::unique_ptr<Engine> Start(const Options& options, std::string* error = nullptr);
    // Closes every browser and ends Chromium (politely, then by force).
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // A new browser of the given view size showing url; null when Chromium
    // refused or is gone. The events run from Pump.
    std::unique_ptr<Browser> CreateBrowser(const std::string& url, int32_t width, int32_t height,
                                           BrowserEvents events, const BrowserOptions& options = {});

    // A browser showing Chromium's developer tools for the inspected one's
    // page, connected to it over the pipe (no debugging port is opened).
    // Null when the inspected browser is closed or Chromium refused. The
    // tools stay, disconnected, when the inspected page goes away first.
    std::unique_ptr<Browser> CreateDevTools(const Browser& inspected, int32_t width, int32_t height,
                                            BrowserEvents events);

    // Reads what Chromium sent and runs the callbacks, waiting up to
    // timeoutMs for the first message (0: do not wait, -1: no limit). False
    // once Chromium is gone.
    bool Pump(int32_t timeoutMs);
    // The descriptor to watch for readability in an outside poll loop (then
    // call Pump(0)); -1 once Chromium is gone.
    int fd() const;
    // How long an outside loop may wait on fd() before calling Pump(0)
    // again for the browsers' own timed work; -1: as long as it likes.
    int32_t MillisToDue() const;
    bool alive() const;
    pid_t pid() const;

private:
    friend class Browser;
    struct Impl;
    Engine();
    std::unique_ptr<Browser> Make(const std::string& url, int32_t width, int32_t height, BrowserEvents events,
                                  const BrowserOptions& options, const Browser* inspected);
    std::unique_ptr<Impl> d_;
};

}  // namespace plat::web
