#include "MainDialog.h"

#include "CefHost.h"
#include "DevToolsDialog.h"
#include "HostNotify.h"

#include "plat/messages.h"
#include "plat/user.h"
#include "plat/web.h"
#include "velourui/CopyDataPacket.h"
#include "velourui/MapFileManager.h"
#include "velourui/VelourDialog.h"
#include "velourui/VelourUI.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>
#include <chrono>

namespace {

constexpr wchar_t kClassName[] = L"VelourUIExternalCommands";

LRESULT CommandProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<CMainDialog*>(GetWindowLongPtr(hwnd, GWLP_USERDATA));
    if (self != nullptr) {
        switch (msg) {
        case WM_COPYDATA:
            return self->OnCopyData(reinterpret_cast<const COPYDATASTRUCT*>(lParam));
        case WM_CLOSE:
            self->End();
            return 0;
        case CMainDialog::kShowContextMenu:
            self->ShowContextMenu();
            return 0;
        default:
            break;
        }
    }
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

}  // namespace

std::atomic<bool> CMainDialog::s_endRequested{false};

CMainDialog::CMainDialog(plat::web::Engine& engine) : m_engine(engine) {}

CMainDialog::~CMainDialog() {
    // Browsers close before the engine goes, so Chromium can keep what it
    // writes (cookies, cache) when it is closed.
    for (auto& entry : m_mapBrowsers) entry.second->CloseBrowser();
    m_mapBrowsers.clear();
    m_listClosed.clear();
    if (m_hWnd) {
        SetWindowLongPtr(m_hWnd, GWLP_USERDATA, 0);
        DestroyWindow(m_hWnd);
    }
}

bool CMainDialog::Create() {
    // A language name only: it names a folder of string tables.
    if (const char* language = std::getenv("VELOUR_UI_LANGUAGE")) {
        const std::string name = language;
        if (!name.empty() && name.size() <= 32 &&
            std::all_of(name.begin(), name.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_'; }))
            UI::VelourUI::SetAppConfig(L"StringLanguage", std::wstring(name.begin(), name.end()));
    }
    // The host's own library windows (the developer tools) draw on a plain
    // light grey, whatever velour the UI uses.
    UI::VelourUI::ChangeVelour(kHostVelour);
    static bool registered = false;
    if (!registered) {
        WNDCLASSEX c;
        c.lpfnWndProc = &CommandProc;
        c.lpszClassName = kClassName;
        registered = RegisterClassEx(&c) != 0;
    }
    m_hWnd = CreateWindowEx(0, kClassName, L"", WS_POPUP | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX, 0, 0, 0, 0,
                            HWND());
    if (!m_hWnd) return false;
    SetWindowLongPtr(m_hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    UI::CCopyDataPacketOut packet;
    packet.WriteInt(static_cast<int32_t>(m_hWnd.id));
    SendHostNotice(UI::CEFNOTIFY_HOST_READY, packet);
    return true;
}

// The watchdog keeps wall-clock time itself: the window system's timers
// follow the test clock on the headless backend, where the host runs too.
void CMainDialog::Run() {
    using Clock = std::chrono::steady_clock;
    auto nextWatch = Clock::now() + std::chrono::milliseconds(kWatchdogMs);
    while (!m_bEnding) {
        if (s_endRequested.load()) {
            End();
            break;
        }
        if (Clock::now() >= nextWatch) {
            OnTimer(kWatchdogTimer);
            nextWatch = Clock::now() + std::chrono::milliseconds(kWatchdogMs);
        }
        MSG msg;
        bool idle = false;
        while (!m_bEnding && PeekMessage(&msg, HWND(), 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                End();
                break;
            }
            // The developer tools' dialogs and menu are library windows:
            // they see their messages first and get their idle pass.
            idle = idle || UI::IsIdleTriggerMessage(msg);
            if (UI::PreTranslateAllWindows(&msg)) continue;
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        }
        if (idle && !m_bEnding) UI::IdleAllWindows();
        if (m_bEnding) break;
        // Chromium gone: no browser can be served any more.
        if (!m_engine.Pump(0)) End();
        DropClosed();
        if (m_bEnding) break;
        // Until the UI or Chromium has something, or the watch is due: a
        // command never waits for Chromium's turn, nor a frame for the UI's.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(nextWatch - Clock::now()).count();
        // Nor the browsers' own timed work.
        const int32_t due = m_engine.MillisToDue();
        if (due >= 0) left = std::min<long long>(left, due);
        plat::WaitMessageOrFd(m_engine.fd(), static_cast<int32_t>(std::clamp<long long>(left, 0, kWatchdogMs)));
    }
}

void CMainDialog::End() {
    if (m_bEnding) return;
    m_bEnding = true;
    g_hParentWnd = HWND();
}

void CMainDialog::OnTimer(UINT_PTR id) {
    if (id != kWatchdogTimer) return;
    if (g_hParentWnd && !IsWindow(g_hParentWnd)) End();
}

CCefHost* CMainDialog::Find(int32_t id) {
    auto it = m_mapBrowsers.find(id);
    return it == m_mapBrowsers.end() ? nullptr : it->second.get();
}

void CMainDialog::Close(int32_t id) {
    auto it = m_mapBrowsers.find(id);
    if (it == m_mapBrowsers.end()) return;
    it->second->CloseBrowser();
    m_listClosed.push_back(std::move(it->second));
    m_mapBrowsers.erase(it);
    // The browser's frame buffer goes with it.
    CMapFileManager::GetInstance()->ReleaseBuffer(id);
}

void CMainDialog::DropClosed() { m_listClosed.clear(); }

void CMainDialog::PostContextMenu(int32_t id, const POINT& screen) {
    m_nMenuId = id;
    m_ptMenu = screen;
    PostMessage(m_hWnd, kShowContextMenu, 0, 0);
}

// The chosen entry goes to the browser by its id: the client may have been
// closed while the menu was open.
void CMainDialog::ShowContextMenu() {
    const int32_t id = m_nMenuId;
    if (Find(id) == nullptr) return;
    CDevToolsMenu::Popup(m_ptMenu, [this, id](UINT command) {
        if (CCefHost* host = Find(id)) host->OnContextMenuCommand(command);
    });
}

// Each command reads the view id, then its fields in protocol order. A packet
// too short for its fields is ignored rather than run with made-up values.
LRESULT CMainDialog::OnCopyData(const COPYDATASTRUCT* cds) {
    if (cds == nullptr || m_bEnding) return 0;
    const uint32_t code = static_cast<uint32_t>(cds->dwData);
    if (code < UI::CEFCMD_CREATE || code > UI::CEFCMD_INPUT_PICK) return 0;
    UI::CCopyDataPacketIn in(cds->lpData, cds->cbData);
    const int32_t id = in.ReadInt();
    if (in.Failed()) return 0;
    if (code == UI::CEFCMD_CREATE) {
        const HWND owner(static_cast<uint32_t>(in.ReadInt()));
        const UI::CRect rect = UI::VelourUI::StringToRect(in.ReadWString());
        const std::wstring url = in.ReadWString();
        if (in.Failed()) return 0;
        // A client already there for the id is closed first, so that only
        // one browser ever paints under an id.
        Close(id);
        auto host = std::make_unique<CCefHost>(owner, id, rect, url);
        host->SetContextMenuHandler([this, id](const POINT& screen) { PostContextMenu(id, screen); });
        if (!host->CreateBrowser(m_engine)) return 1;
        m_mapBrowsers[id] = std::move(host);
        return 1;
    }
    if (code == UI::CEFCMD_CLOSE) {
        if (Find(id) == nullptr) return 1;
        Close(id);
        if (m_mapBrowsers.empty()) End();
        return 1;
    }
    CCefHost* host = Find(id);
    switch (code) {
    case UI::CEFCMD_MOUSE_MOVE: {
        const UI::CPoint pt = UI::VelourUI::StringToPoint(in.ReadWString());
        const int32_t modifiers = in.ReadInt();
        const bool leave = in.ReadBool();
        if (host && !in.Failed()) host->SendMouseMoveEvent(pt, modifiers, leave);
        return 1;
    }
    case UI::CEFCMD_MOUSE_WHEEL: {
        const UI::CPoint pt = UI::VelourUI::StringToPoint(in.ReadWString());
        const int32_t modifiers = in.ReadInt();
        const int32_t dx = in.ReadInt();
        const int32_t dy = in.ReadInt();
        if (host && !in.Failed()) host->SendMouseWheelEvent(pt, modifiers, dx, dy);
        return 1;
    }
    case UI::CEFCMD_MOUSE_CLICK: {
        const UI::CPoint pt = UI::VelourUI::StringToPoint(in.ReadWString());
        const int32_t modifiers = in.ReadInt();
        const int32_t button = in.ReadInt();
        const bool up = in.ReadBool();
        if (host && !in.Failed()) host->SendMouseClickEvent(pt, modifiers, button, up);
        return 1;
    }
    case UI::CEFCMD_KEY_EVENT: {
        const int32_t modifiers = in.ReadInt();
        const int32_t keyCode = in.ReadInt();
        const int32_t nativeCode = in.ReadInt();
        const int32_t type = in.ReadInt();
        const bool systemKey = in.ReadBool();
        if (host && !in.Failed()) host->SendKeyEvent(modifiers, keyCode, nativeCode, type, systemKey);
        return 1;
    }
    case UI::CEFCMD_CAPTURE_LOST:
        if (host) host->SendCaptureLostEvent();
        return 1;
    case UI::CEFCMD_FOCUS: {
        const bool focused = in.ReadBool();
        if (host && !in.Failed()) host->SendFocusEvent(focused);
        return 1;
    }
    case UI::CEFCMD_LOAD_URL: {
        if (!host) return 1;
        const std::wstring url = in.ReadWString();
        if (!in.Failed()) host->LoadURL(url);
        return 1;
    }
    case UI::CEFCMD_RUN_JAVASCRIPT: {
        if (!host) return 1;
        const std::wstring script = in.ReadWString();
        if (!in.Failed()) host->RunJavaScript(script);
        return 1;
    }
    case UI::CEFCMD_SET_RECT: {
        const UI::CRect rect = UI::VelourUI::StringToRect(in.ReadWString());
        if (host && !in.Failed()) host->SetRect(rect);
        return 1;
    }
    case UI::CEFCMD_VISIBLE: {
        const bool visible = in.ReadBool();
        if (host && !in.Failed()) host->SetVisible(visible);
        return 1;
    }
    case UI::CEFCMD_CAN_GO_BACK:
        return host && host->CanGoBack() ? 1 : 0;
    case UI::CEFCMD_CAN_GO_FORWARD:
        return host && host->CanGoForward() ? 1 : 0;
    case UI::CEFCMD_IS_LOADING:
        return host && host->IsLoading() ? 1 : 0;
    case UI::CEFCMD_GO_BACK:
        if (host) host->GoBack();
        return 1;
    case UI::CEFCMD_GO_FORWARD:
        if (host) host->GoForward();
        return 1;
    case UI::CEFCMD_RELOAD:
        if (host) host->Reload();
        return 1;
    case UI::CEFCMD_RELOAD_IGNORE_CACHE:
        if (host) host->ReloadIgnoreCache();
        return 1;
    case UI::CEFCMD_DIALOG_ANSWER: {
        const int32_t serial = in.ReadInt();
        const bool accept = in.ReadBool();
        const std::wstring text = in.ReadWString();
        if (host && !in.Failed()) host->AnswerDialog(serial, accept, text);
        return 1;
    }
    case UI::CEFCMD_SELECT_PICK: {
        const int32_t serial = in.ReadInt();
        const int32_t index = in.ReadInt();
        if (host && !in.Failed()) host->PickSelectOption(serial, index);
        return 1;
    }
    case UI::CEFCMD_INPUT_PICK: {
        const int32_t serial = in.ReadInt();
        const bool picked = in.ReadBool();
        const std::wstring value = in.ReadWString();
        // The browser checks the value against the picker's form.
        if (host && !in.Failed() && value.size() <= 16) host->AnswerInputPicker(serial, picked, value);
        return 1;
    }
    default:
        return 0;
    }
}
