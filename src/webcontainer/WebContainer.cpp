/*
 * Embeds a web page in a native child window. A container window holds a browser window, which
 * paints the engine's frames and turns mouse, key and focus messages into browser input. All
 * containers share one engine, pumped on each browser window's timer. A process-wide map from
 * window handle to container lets the window procedures and popup answers find their container, or
 * see that it is gone. Page dialogs, select lists and pickers are shown through the library's page
 * UI and matched back to the page by serial number. The caller of CreateWebContainer owns one
 * reference, and Release deletes the container at zero.
 */
#include "velourui/WebContainer.h"

#include "browser/PageUI.h"

#include "plat/gdi.h"
#include "plat/messages.h"
#include "plat/shell.h"
#include "plat/text.h"
#include "plat/user.h"
#include "plat/web.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <vector>

using UI::E_FAIL;
using UI::E_POINTER;
using UI::HRESULT;
using UI::S_FALSE;
using UI::S_OK;

namespace {

// The container fills the parent's client area, and the browser window fills the container and
// takes the page's input and painting.
constexpr wchar_t kContainerClass[] = L"VelourWebContainer";
constexpr wchar_t kBrowserClass[] = L"VelourWebBrowser";
// The engine is read on this timer of the browser window.
constexpr UINT_PTR kPumpTimer = 1;
// About 66 pumps a second; each reads the engine with a zero timeout, so the UI thread never waits
// on it.
constexpr UINT kPumpMs = 15;

// One engine for every container of the process, started with the first
// and ended with the last. Its profile lives in a private temporary folder
// that goes with it.
class SharedEngine {
public:
    // The weak pointer does not keep the engine alive, so it goes with the last container holding
    // it. A live instance whose engine still reports alive() is reused; otherwise a new one is
    // started. Containers made before a replacement keep the old instance until they are released.
    static std::shared_ptr<SharedEngine> Get() {
        static std::weak_ptr<SharedEngine> current;
        if (std::shared_ptr<SharedEngine> live = current.lock(); live && live->engine_->alive()) return live;
        auto made = std::make_shared<SharedEngine>();
        // A failed start leaves current unchanged, so the next call tries again; null reaches
        // CreateBrowserControl as E_FAIL.
        if (!made->Start()) return nullptr;
        current = made;
        return made;
    }
    // The engine is ended before its profile folder is removed; removal errors are absorbed by the
    // error code.
    ~SharedEngine() {
        engine_.reset();
        if (!dir_.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(dir_, ec);
        }
    }
    // Valid only after a successful Start; Get never returns an instance whose start failed.
    plat::web::Engine& engine() { return *engine_; }

private:
    // Only compositing is taken off the GPU here, not GPU drawing, and no log file is named.
    bool Start() {
        dir_ = plat::WideToUtf8(plat::CreateTempFolder());
        // Without a temporary folder the profile has nowhere to live, so no engine is started.
        if (dir_.empty()) return false;
        plat::web::Engine::Options options;
        options.dataDir = dir_;
        if (const char* chromium = std::getenv("VELOUR_CHROMIUM")) options.executable = chromium;
        options.switches = {"--no-proxy-server", "--disable-gpu-compositing"};
        engine_ = plat::web::Engine::Start(options);
        return engine_ != nullptr;
    }
    std::string dir_;
    std::unique_ptr<plat::web::Engine> engine_;
};

bool IsWebAddress(const std::string& url) {
    auto starts = [&](const char* scheme) {
        const size_t n = std::strlen(scheme);
        if (url.size() <= n) return false;
        for (size_t i = 0; i < n; ++i)
            if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i]) return false;
        return true;
    };
    return starts("http://") || starts("https://");
}

// Modifier flags for mouse input come from wParam's key bits. Alt is not among them, so it is read
// from the keyboard state, where a negative value means the key is down.
int32_t MouseFlags(WPARAM keys) {
    int32_t flags = 0;
    if (keys & MK_SHIFT) flags |= plat::web::kShiftDown;
    if (keys & MK_CONTROL) flags |= plat::web::kControlDown;
    if (keys & MK_LBUTTON) flags |= plat::web::kLeftButton;
    if (keys & MK_MBUTTON) flags |= plat::web::kMiddleButton;
    if (keys & MK_RBUTTON) flags |= plat::web::kRightButton;
    if (::GetKeyState(VK_MENU) < 0) flags |= plat::web::kAltDown;
    return flags;
}

// Key events carry no modifier bits, so all three are read from the keyboard state when the
// message is handled.
int32_t KeyFlags() {
    int32_t flags = 0;
    if (::GetKeyState(VK_SHIFT) < 0) flags |= plat::web::kShiftDown;
    if (::GetKeyState(VK_CONTROL) < 0) flags |= plat::web::kControlDown;
    if (::GetKeyState(VK_MENU) < 0) flags |= plat::web::kAltDown;
    return flags;
}

}  // namespace

class CWebContainer;

namespace {
// Maps both windows of each container to it; entries are added as each window is made and erased
// in DestroyWindows.
std::map<HWND, CWebContainer*>& Windows() {
    static std::map<HWND, CWebContainer*> windows;
    return windows;
}
}  // namespace

// refs_ starts at one, and the destructor is private, so a Release that reaches zero is the only
// way to delete it.
class CWebContainer final : public IWebContainer {
public:
    uint32_t AddRef() override { return ++refs_; }
    uint32_t Release() override {
        const uint32_t left = --refs_;
        if (left == 0) delete this;
        return left;
    }

    // On failure every window made so far is destroyed; the browser and engine reference, if any,
    // stay until the last Release.
    HRESULT Create(HWND parent) override {
        const HRESULT hr = CreateBrowserControl(parent);
        if (hr != S_OK) {
            // Nothing outlives a failed creation.
            DestroyWindows();
            return hr;
        }
        ::ShowWindow(window_, SW_SHOWNORMAL);
        // Navigate may run before Create: it only stores the URL, and this loads it once the
        // browser exists.
        if (!url_.empty()) return Navigate(url_);
        return S_OK;
    }

    HRESULT GetWindow(HWND* window) override {
        if (window == nullptr) return E_POINTER;
        *window = window_;
        return S_OK;
    }

    HRESULT SetListener(CWebContainerListener* listener) override {
        listener_ = listener;
        return S_OK;
    }

    // The pointer is borrowed and owned by the container; before the browser exists it is null and
    // the result is E_FAIL.
    HRESULT GetWebBrowser(plat::web::Browser** browser) override {
        if (browser == nullptr) return E_POINTER;
        *browser = browser_.get();
        return browser_ ? S_OK : E_FAIL;
    }

    // An empty URL is stored too, so Create will not load an older one, and the call returns
    // S_FALSE.
    HRESULT Navigate(const std::wstring& url) override {
        url_ = url;
        if (url.empty()) return S_FALSE;
        if (browser_) browser_->LoadURL(plat::WideToUtf8(url));
        return S_OK;
    }

    // The page gets its keys through the browser window's own messages, so nothing is translated
    // here.
    HRESULT TranslateAccelerator(MSG*) override { return S_FALSE; }

    // The script is dropped, not queued: it fails before the browser has a document and after the
    // browser is closed.
    HRESULT ExecJavaScript(const std::wstring& code) override {
        if (!browser_ || browser_->closed() || !browser_->HasDocument()) return E_FAIL;
        browser_->RunScript(plat::WideToUtf8(code));
        return S_OK;
    }

    // Keeps the browser window covering the container on every resize, and on destruction stops
    // the page before the windows leave the map.
    static LRESULT ContainerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
        auto it = Windows().find(hwnd);
        CWebContainer* self = it == Windows().end() ? nullptr : it->second;
        if (self != nullptr) {
            switch (message) {
                case WM_SETFOCUS: return 0;  // the page keeps its own focus
                // The low word of lParam is the width and the high word the height: 0x01E00280
                // gives 640 x 480.
                case WM_SIZE:
                    if (self->browserWindow_)
                        ::MoveWindow(self->browserWindow_, 0, 0, LOWORD(static_cast<uintptr_t>(lParam)),
                                     HIWORD(static_cast<uintptr_t>(lParam)), TRUE);
                    return 0;
                // break, not return, so DefWindowProc still sees the destroy.
                case WM_DESTROY: self->Unhook(); break;
                default: break;
            }
        }
        return ::DefWindowProc(hwnd, message, wParam, lParam);
    }

    // Messages that arrive before the window is in the map, such as those sent during
    // CreateWindowEx, go straight to DefWindowProc.
    static LRESULT BrowserProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
        auto it = Windows().find(hwnd);
        CWebContainer* self = it == Windows().end() ? nullptr : it->second;
        if (self != nullptr) {
            LRESULT result = 0;
            if (self->OnBrowserMessage(message, wParam, lParam, &result)) return result;
        }
        return ::DefWindowProc(hwnd, message, wParam, lParam);
    }

private:
    // Open popups are closed without answers, then the windows go, then the browser; the engine
    // reference is released after, with the members.
    ~CWebContainer() override {
        ClosePopups();
        DestroyWindows();
        browser_.reset();
    }

    // Registers both classes once per process.
    static void RegisterClasses() {
        static bool done = false;
        if (done) return;
        done = true;
        WNDCLASSEX c;
        c.lpfnWndProc = &ContainerProc;
        c.lpszClassName = kContainerClass;
        ::RegisterClassEx(&c);
        WNDCLASSEX b;
        b.lpfnWndProc = &BrowserProc;
        b.lpszClassName = kBrowserClass;
        ::RegisterClassEx(&b);
    }

    // Both windows get the parent's client size at creation time. Each window enters the map as
    // soon as it exists, so its messages reach this object. A second call, or a parent that is not
    // a window, gives E_FAIL.
    HRESULT CreateBrowserControl(HWND parent) {
        if (window_ || !::IsWindow(parent)) return E_FAIL;
        RegisterClasses();
        RECT area{};
        ::GetClientRect(parent, &area);
        const int32_t width = area.right - area.left;
        const int32_t height = area.bottom - area.top;
        parent_ = parent;
        window_ = ::CreateWindowEx(0, kContainerClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
                                   0, 0, width, height, parent);
        if (!window_) return E_FAIL;
        Windows()[window_] = this;
        browserWindow_ = ::CreateWindowEx(0, kBrowserClass, L"",
                                          WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0, width,
                                          height, window_);
        if (!browserWindow_) return E_FAIL;
        Windows()[browserWindow_] = this;
        engine_ = SharedEngine::Get();
        if (!engine_) return E_FAIL;
        plat::web::BrowserOptions options;
        options.externalQuery = true;
        options.hideScrollBars = true;
        // Starts on about:blank, and Create then loads the stored URL. A zero dimension becomes 1,
        // so a 0 x 300 parent gives a 1 x 300 view.
        browser_ = engine_->engine().CreateBrowser("about:blank", width > 0 ? width : 1, height > 0 ? height : 1,
                                                   Events(), options);
        if (!browser_) return E_FAIL;
        ::SetTimer(browserWindow_, kPumpTimer, kPumpMs, nullptr);
        return S_OK;
    }

    // Each callback captures this, and all of them run while the engine is pumped.
    plat::web::BrowserEvents Events() {
        plat::web::BrowserEvents e;
        // Copies the whole frame, width*height*4 bytes (800 x 600 gives 1,920,000), and repaints
        // the whole window; the frame rectangle is ignored.
        e.onFrame = [this](const uint8_t* bgra, int32_t width, int32_t height, const plat::web::FrameRect&) {
            frame_.assign(bgra, bgra + static_cast<size_t>(width) * height * 4);
            frameWidth_ = width;
            frameHeight_ = height;
            if (browserWindow_) ::InvalidateRect(browserWindow_, nullptr, FALSE);
        };
        // Every document, the page's and each frame's, is reported.
        e.onLoadEnd = [this] {
            if (listener_) listener_->OnDocumentComplete();
        };
        // Text and origin come from the engine as UTF-8 and reach the listener as wide strings;
        // nothing replies from here.
        e.onQuery = [this](const std::string& text, const std::string& origin) {
            if (listener_) listener_->OnPageQuery(plat::Utf8ToWide(text), plat::Utf8ToWide(origin));
        };
        // The page's dialogs and select lists show in the library's windows.
        e.onDialog = [this](const plat::web::JsDialog& d) { ShowDialog(d); };
        e.onSelectPopup = [this](const plat::web::SelectPopup& p) { ShowSelect(p); };
        e.onInputPicker = [this](const plat::web::InputPicker& p) { ShowPicker(p); };
        e.onPopupClosed = [this](int32_t serial) { ClosePopup(serial); };
        // New windows go to the desktop's browser, and only web addresses:
        // a page must not start whatever handles another scheme.
        e.onPopup = [](const std::string& url) {
            if (IsWebAddress(url)) plat::LaunchDefaultForUri(plat::Utf8ToWide(url));
        };
        return e;
    }

    // The answers find the container by its window: it may be gone by then.
    static CWebContainer* FromWindow(HWND window) {
        auto it = Windows().find(window);
        return it == Windows().end() ? nullptr : it->second;
    }

    // Only one dialog is shown at a time: a new one closes the previous box without answering it.
    // The answer captures the window handle and serial, not this, and acts only if the container
    // still exists and still waits on that serial. If no box can be shown, an alert is answered as
    // accepted, and any other kind as declined with empty text.
    void ShowDialog(const plat::web::JsDialog& d) {
        UI::page_ui::CloseDialog(dialog_);
        dialog_ = HWND();
        dialogSerial_ = d.serial;
        const HWND window = window_;
        const int32_t serial = d.serial;
        dialog_ = UI::page_ui::ShowDialog(
            parent_, static_cast<UI::page_ui::DialogKind>(d.type), plat::Utf8ToWide(d.origin),
            plat::Utf8ToWide(d.message), plat::Utf8ToWide(d.defaultPrompt),
            [window, serial](bool accept, const std::wstring& text) {
                CWebContainer* self = FromWindow(window);
                if (self == nullptr || self->dialogSerial_ != serial) return;
                self->dialogSerial_ = 0;
                self->dialog_ = HWND();
                if (self->browser_) self->browser_->AnswerDialog(serial, accept, plat::WideToUtf8(text));
            });
        // The serial check matters because the answer may already have run inside ShowDialog and
        // cleared it; the page would otherwise be answered twice.
        if (!dialog_ && dialogSerial_ == serial) {
            dialogSerial_ = 0;
            if (browser_) browser_->AnswerDialog(serial, d.type == plat::web::DialogType::Alert, "");
        }
    }

    // The list's rectangle arrives in browser-window client coordinates and is mapped to the
    // screen corner by corner. A choice answers with the row index; if the list cannot be shown,
    // the answer is -1.
    void ShowSelect(const plat::web::SelectPopup& p) {
        UI::page_ui::CloseSelect(select_);
        select_ = HWND();
        std::vector<UI::page_ui::SelectRow> rows;
        for (const plat::web::SelectItem& item : p.items) {
            UI::page_ui::SelectRow row;
            row.group = item.group;
            row.disabled = item.disabled;
            row.selected = item.selected;
            row.text = plat::Utf8ToWide(item.text);
            rows.push_back(std::move(row));
        }
        POINT topLeft{p.left, p.top};
        POINT bottomRight{p.right, p.bottom};
        ::ClientToScreen(browserWindow_, &topLeft);
        ::ClientToScreen(browserWindow_, &bottomRight);
        selectSerial_ = p.serial;
        const HWND window = window_;
        const int32_t serial = p.serial;
        select_ = UI::page_ui::ShowSelect(parent_, UI::CRect(topLeft.x, topLeft.y, bottomRight.x, bottomRight.y),
                                          rows, [window, serial](int32_t index) {
                                              CWebContainer* self = FromWindow(window);
                                              if (self == nullptr || self->selectSerial_ != serial) return;
                                              self->selectSerial_ = 0;
                                              self->select_ = HWND();
                                              if (self->browser_) self->browser_->PickSelectOption(serial, index);
                                          });
        if (!select_ && selectSerial_ == serial) {
            selectSerial_ = 0;
            if (browser_) browser_->PickSelectOption(serial, -1);
        }
    }

    // Date and colour pickers share one serial, so both earlier kinds are closed before either is
    // shown. A colour request is tracked by a nonzero id and a date picker by its window, and done
    // clears both.
    void ShowPicker(const plat::web::InputPicker& p) {
        UI::page_ui::CloseDatePicker(datePicker_);
        datePicker_ = HWND();
        UI::page_ui::CancelColorPicker(colorRequest_);
        colorRequest_ = 0;
        pickerSerial_ = p.serial;
        const HWND window = window_;
        const int32_t serial = p.serial;
        auto done = [window, serial](bool picked, const std::wstring& value) {
            CWebContainer* self = FromWindow(window);
            if (self == nullptr || self->pickerSerial_ != serial) return;
            self->pickerSerial_ = 0;
            self->datePicker_ = HWND();
            self->colorRequest_ = 0;
            if (self->browser_) self->browser_->AnswerInputPicker(serial, picked, plat::WideToUtf8(value));
        };
        bool shown = false;
        POINT topLeft{p.left, p.top};
        POINT bottomRight{p.right, p.bottom};
        ::ClientToScreen(browserWindow_, &topLeft);
        ::ClientToScreen(browserWindow_, &bottomRight);
        const UI::CRect screen(topLeft.x, topLeft.y, bottomRight.x, bottomRight.y);
        // Any kind other than Color goes to the date picker, with its value, minimum and maximum
        // passed as text.
        if (p.kind == plat::web::PickerKind::Color) {
            colorRequest_ = UI::page_ui::ShowColorPicker(parent_, screen, plat::Utf8ToWide(p.value), done);
            shown = colorRequest_ != 0;
        } else {
            datePicker_ = UI::page_ui::ShowDatePicker(parent_, screen,
                                                      plat::Utf8ToWide(p.value), plat::Utf8ToWide(p.min),
                                                      plat::Utf8ToWide(p.max), done);
            shown = static_cast<bool>(datePicker_);
        }
        // If nothing could be shown and done has not already run, the page gets a declined answer
        // with an empty value.
        if (!shown && pickerSerial_ == serial) {
            pickerSerial_ = 0;
            if (browser_) browser_->AnswerInputPicker(serial, false, "");
        }
    }

    // Closes whatever waits on the serial without answering it. The serial and handle are cleared
    // before the close call, so an answer fired by the close finds no match and sends nothing.
    // Serial 0 stands for nothing open and closes nothing.
    void ClosePopup(int32_t serial) {
        if (serial != 0 && serial == dialogSerial_) {
            dialogSerial_ = 0;
            const HWND box = dialog_;
            dialog_ = HWND();
            UI::page_ui::CloseDialog(box);
        }
        if (serial != 0 && serial == selectSerial_) {
            selectSerial_ = 0;
            const HWND list = select_;
            select_ = HWND();
            UI::page_ui::CloseSelect(list);
        }
        if (serial != 0 && serial == pickerSerial_) {
            pickerSerial_ = 0;
            const HWND popup = datePicker_;
            datePicker_ = HWND();
            UI::page_ui::CloseDatePicker(popup);
            UI::page_ui::CancelColorPicker(colorRequest_);
            colorRequest_ = 0;
        }
    }

    // The box and list of a page that goes need no answer.
    void ClosePopups() {
        ClosePopup(dialogSerial_);
        ClosePopup(selectSerial_);
        ClosePopup(pickerSerial_);
    }

    // The page's window is gone: no more callbacks, the page closes.
    void Unhook() {
        ClosePopups();
        // Without the timer no further Pump runs for this closing page.
        if (browserWindow_) ::KillTimer(browserWindow_, kPumpTimer);
        if (browser_) browser_->Close();
    }

    // Destroying the container takes the browser window with it, and the container's WM_DESTROY
    // runs Unhook. Both map entries are erased even when the window was already gone.
    void DestroyWindows() {
        const HWND window = window_;
        const HWND browserWindow = browserWindow_;
        if (window && ::IsWindow(window)) ::DestroyWindow(window);  // and its child
        Windows().erase(window);
        Windows().erase(browserWindow);
        window_ = HWND();
        browserWindow_ = HWND();
    }

    void Pump() {
        if (!engine_) return;
        // The handlers may release this container: hold the engine.
        std::shared_ptr<SharedEngine> engine = engine_;
        // A handler may drop the last outside reference; this extra one keeps the object alive
        // until the pump returns, and nothing reads members after the Release.
        AddRef();
        engine->engine().Pump(0);
        Release();
    }

    // Paints white only in the strips right of and below the last frame. Before the first frame
    // both sizes are 0, so the right strip covers the whole client area; with an 800 x 600 client
    // and a 640 x 480 frame the strips are x 640..800 and y 480..600. The frame is then copied row
    // by row, because the bitmap's rows are bmWidthBytes apart, and blitted at the origin.
    void Paint(HWND hwnd) {
        PAINTSTRUCT ps;
        HDC dc = ::BeginPaint(hwnd, &ps);
        // A page's own background until its first frame, and where the frame
        // does not reach: never the black of a surface nobody drew on.
        if (dc) {
            RECT client{};
            ::GetClientRect(hwnd, &client);
            HBRUSH white = ::CreateSolidBrush(RGB(255, 255, 255));
            RECT right{std::min<LONG>(frameWidth_, client.right), 0, client.right, client.bottom};
            RECT below{0, std::min<LONG>(frameHeight_, client.bottom), client.right, client.bottom};
            ::FillRect(dc, &right, white);
            ::FillRect(dc, &below, white);
            ::DeleteObject(white);
        }
        if (dc && frameWidth_ > 0 && frameHeight_ > 0) {
            HBITMAP bitmap = ::CreateCompatibleBitmap(dc, frameWidth_, frameHeight_);
            BITMAP info;
            // The frame is drawn only when the bitmap exposes its pixels; otherwise this paint
            // shows only the white strips.
            if (bitmap && ::GetObject(bitmap, sizeof info, &info) && info.bmBits != nullptr) {
                const size_t row = static_cast<size_t>(frameWidth_) * 4;
                for (int32_t y = 0; y < frameHeight_; ++y)
                    std::memcpy(static_cast<uint8_t*>(info.bmBits) + static_cast<size_t>(info.bmWidthBytes) * y,
                                &frame_[row * y], row);
                HDC memory = ::CreateCompatibleDC(dc);
                HGDIOBJ old = ::SelectObject(memory, bitmap);
                ::BitBlt(dc, 0, 0, frameWidth_, frameHeight_, memory, 0, 0, SRCCOPY);
                ::SelectObject(memory, old);
                ::DeleteDC(memory);
            }
            if (bitmap) ::DeleteObject(bitmap);
        }
        ::EndPaint(hwnd, &ps);
    }

    // Returns true when the message is handled here, with the reply in result; false passes it to
    // DefWindowProc. A closed browser makes b null, so input is dropped while painting and pumping
    // go on.
    bool OnBrowserMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
        plat::web::Browser* b = browser_ && !browser_->closed() ? browser_.get() : nullptr;
        // Signed, so positions left of or above the window stay negative while the mouse is
        // captured. For the wheel they are screen coordinates.
        const int32_t x = GET_X_LPARAM(lParam);
        const int32_t y = GET_Y_LPARAM(lParam);
        switch (message) {
            case WM_TIMER:
                if (wParam != kPumpTimer) return false;
                Pump();
                return true;
            case WM_PAINT: Paint(browserWindow_); return true;
            // Background erase is reported as done, since Paint covers every pixel of the client
            // area.
            case WM_ERASEBKGND: *result = 1; return true;
            case WM_SIZE:
                // The engine never gets a zero size; 0 becomes 1.
                if (b) b->Resize(std::max<int32_t>(1, LOWORD(static_cast<uintptr_t>(lParam))),
                                 std::max<int32_t>(1, HIWORD(static_cast<uintptr_t>(lParam))));
                return true;
            case WM_SETFOCUS:
                if (b) b->SetFocus(true);
                return true;
            case WM_KILLFOCUS:
                if (b) b->SetFocus(false);
                return true;
            case WM_MOUSEMOVE:
                if (b) b->MouseMove(x, y, MouseFlags(wParam), false);
                return true;
            // A press takes focus and the mouse capture, so a drag that leaves the window still
            // sends its moves and its release here.
            case WM_LBUTTONDOWN:
            case WM_MBUTTONDOWN:
            case WM_RBUTTONDOWN:
                ::SetFocus(browserWindow_);
                ::SetCapture(browserWindow_);
                [[fallthrough]];
            case WM_LBUTTONUP:
            case WM_MBUTTONUP:
            case WM_RBUTTONUP: {
                const bool up = message == WM_LBUTTONUP || message == WM_MBUTTONUP || message == WM_RBUTTONUP;
                plat::web::MouseButton button = plat::web::MouseButton::Left;
                if (message == WM_MBUTTONDOWN || message == WM_MBUTTONUP) button = plat::web::MouseButton::Middle;
                if (message == WM_RBUTTONDOWN || message == WM_RBUTTONUP) button = plat::web::MouseButton::Right;
                if (b) b->MouseClick(x, y, MouseFlags(wParam), button, up);
                // Released only now: the capture's end releases the buttons
                // still held, and this one is not any more.
                if (up) ::ReleaseCapture();
                return true;
            }
            // The high word of wParam is the signed delta (120 per notch away from the user, -120
            // toward) and the low word the key bits. Only vertical scrolling is sent.
            case WM_MOUSEWHEEL: {
                POINT pt{x, y};
                ::ScreenToClient(browserWindow_, &pt);
                if (b) b->MouseWheel(pt.x, pt.y, MouseFlags(LOWORD(wParam)), 0,
                                     static_cast<int16_t>(HIWORD(wParam)));
                return true;
            }
            // Every capture loss is reported to the page, including the one caused by
            // ReleaseCapture after a release.
            case WM_CAPTURECHANGED:
                if (b) b->CaptureLost();
                return true;
            case WM_KEYDOWN:
            case WM_SYSKEYDOWN:
            case WM_KEYUP:
            case WM_SYSKEYUP:
            case WM_CHAR:
            case WM_SYSCHAR: {
                // While the page's select list or calendar shows, the keys
                // are theirs, and so is the rest of a key that closed it.
                const bool down = message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
                // With the select list open, Down's WM_KEYDOWN goes to the list and is remembered.
                // If that key closes the list, its WM_CHAR and WM_KEYUP still arrive and are
                // swallowed below, and listKey_ returns to 0 on the matching key-up.
                const bool list = select_ && ::IsWindow(select_);
                if (list || (datePicker_ && ::IsWindow(datePicker_))) {
                    if (down) {
                        listKey_ = static_cast<UINT>(wParam);
                        if (list)
                            UI::page_ui::SelectKeyDown(select_, listKey_);
                        else
                            UI::page_ui::DatePickerKeyDown(datePicker_, listKey_);
                    }
                    return true;
                }
                if (listKey_ != 0 && !down) {
                    if ((message == WM_KEYUP || message == WM_SYSKEYUP) && static_cast<UINT>(wParam) == listKey_)
                        listKey_ = 0;
                    return true;
                }
                // Only a key press gets here while a key is remembered; the page gets the new
                // press, and the old key's remaining messages are no longer swallowed.
                listKey_ = 0;
                plat::web::KeyEventType type = plat::web::KeyEventType::RawKeyDown;
                if (message == WM_KEYUP || message == WM_SYSKEYUP) type = plat::web::KeyEventType::KeyUp;
                if (message == WM_CHAR || message == WM_SYSCHAR) type = plat::web::KeyEventType::Char;
                const bool system = message == WM_SYSKEYDOWN || message == WM_SYSKEYUP || message == WM_SYSCHAR;
                // wParam is the virtual key, or the character for char messages; lParam carries
                // the scan and repeat data and goes as the native code.
                if (b) b->KeyEvent(type, KeyFlags(), static_cast<int32_t>(wParam), static_cast<int32_t>(lParam), system);
                return true;
            }
            // Returns false so DefWindowProc sees the destroy too.
            case WM_DESTROY: ::KillTimer(browserWindow_, kPumpTimer); return false;
            default: return false;
        }
    }

    uint32_t refs_ = 1;
    HWND parent_;
    HWND window_;
    // Each popup handle is null while nothing is shown, and its serial is nonzero while the page
    // waits for that popup's answer.
    HWND dialog_;
    int32_t dialogSerial_ = 0;
    HWND select_;
    int32_t selectSerial_ = 0;
    HWND datePicker_;
    // Id of the pending colour request, 0 when there is none.
    uint32_t colorRequest_ = 0;
    int32_t pickerSerial_ = 0;
    // The key that went to an open list or calendar; its later char and key-up messages are
    // swallowed until its key-up.
    UINT listKey_ = 0;
    HWND browserWindow_;
    std::wstring url_;
    CWebContainerListener* listener_ = nullptr;
    std::shared_ptr<SharedEngine> engine_;
    std::unique_ptr<plat::web::Browser> browser_;
    // The last frame with rows packed, width*height*4 bytes; Paint reads it with frameWidth_ and
    // frameHeight_.
    std::vector<uint8_t> frame_;
    int32_t frameWidth_ = 0;
    int32_t frameHeight_ = 0;

    friend IWebContainer* CreateWebContainer(HWND parent);
    CWebContainer() = default;
};

// Returns a container holding one reference for the caller, or null when creation fails, after
// releasing the half-made one.
IWebContainer* CreateWebContainer(HWND parent) {
    auto* container = new CWebContainer();
    if (container->Create(parent) != S_OK) {
        container->Release();
        return nullptr;
    }
    return container;
}
