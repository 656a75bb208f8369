#include "CefHost.h"

#include "DevToolsDialog.h"
#include "HostNotify.h"

#include "plat/messages.h"
#include "plat/user.h"
#include "plat/web.h"
#include "velourui/CopyDataPacket.h"
#include "velourui/MapFileManager.h"
#include "velourui/StringHelper.h"

#include <algorithm>
#include <cctype>

namespace {

std::string Utf8(const std::wstring& text) { return UI::CStringHelper::UnicodeToUTF8(text); }

// The view's size, never below one pixel (an empty view still has a page).
int32_t Extent(int64_t from, int64_t to) {
    return static_cast<int32_t>(std::clamp<int64_t>(to - from, 1, INT32_MAX));
}

}  // namespace

CCefHost::CCefHost(HWND owner, int32_t id, const UI::CRect& rect, const std::wstring& url)
    : m_handler(id), m_strUrl(url), m_hOwner(owner), m_nId(id), m_rcView(rect) {}

// The tools of this browser close with it.
CCefHost::~CCefHost() { CDevToolsDialog::CloseWith(this); }

void CCefHost::ShowDevTools(CCefHost* client, const POINT& inspect) {
    (void)inspect;  // (0, 0): no particular element
    if (client == nullptr || client->m_pEngine == nullptr || !client->m_pBrowser) return;
    CDevToolsDialog::Show(*client->m_pEngine, client);
}

void CCefHost::CloseDevTools(CCefHost* client) { CDevToolsDialog::CloseFor(client); }

bool CCefHost::CreateBrowser(plat::web::Engine& engine) {
    m_pEngine = &engine;
    plat::web::BrowserEvents events;
    events.onFrame = [this](const uint8_t* bgra, int32_t w, int32_t h, const plat::web::FrameRect& changed) {
        OnFrame(bgra, w, h, changed);
    };
    events.onLoadStart = [this] { OnLoadStart(); };
    events.onLoadEnd = [this] { SendIdNotice(UI::CEFNOTIFY_LOAD_END); };
    events.onLoadError = [this](const std::string&) { SendIdNotice(UI::CEFNOTIFY_LOAD_ERROR); };
    events.onLoadingStopped = [this] { OnLoadingStopped(); };
    events.onNavigationState = [this](bool canGoBack, bool canGoForward, bool loading) {
        UI::CCopyDataPacketOut packet;
        packet.WriteInt(m_nId);
        packet.WriteBool(canGoBack);
        packet.WriteBool(canGoForward);
        packet.WriteBool(loading);
        SendHostNotice(UI::CEFNOTIFY_NAV_STATE, packet);
    };
    events.onTitle = [this](const std::string& title) {
        UI::CCopyDataPacketOut packet;
        packet.WriteInt(m_nId);
        packet.WriteString(title);
        SendHostNotice(UI::CEFNOTIFY_TITLE, packet);
    };
    events.onPopup = [this](const std::string& url) { OnPopup(url); };
    events.onQuery = [this](const std::string& request, const std::string& origin) {
        m_handler.OnQuery(request, origin);
    };
    events.onCursor = [this](const std::string& cursor) { OnCursor(cursor); };
    events.onDialog = [this](const plat::web::JsDialog& dialog) { OnDialog(dialog); };
    events.onSelectPopup = [this](const plat::web::SelectPopup& popup) { OnSelectPopup(popup); };
    events.onInputPicker = [this](const plat::web::InputPicker& picker) { OnInputPicker(picker); };
    events.onPopupClosed = [this](int32_t serial) { OnPopupClosed(serial); };
    m_pBrowser = engine.CreateBrowser(Utf8(m_strUrl), Extent(m_rcView.left, m_rcView.right),
                                      Extent(m_rcView.top, m_rcView.bottom), std::move(events));
    if (!m_pBrowser) return false;
    m_pBrowser->SetFocus(true);
    return true;
}

void CCefHost::CloseBrowser() {
    CDevToolsDialog::CloseWith(this);
    if (m_pBrowser) m_pBrowser->Close();
}

void CCefHost::LoadURL(const std::wstring& url) {
    m_strUrl = url;
    // The UI drops its frame cache with a new address: the next frame goes
    // out whole.
    m_bSendWhole = true;
    m_bLoadStarted = false;
    m_bLoaded = false;
    m_listScripts.clear();
    if (!m_pBrowser) return;
    m_pBrowser->LoadURL(Utf8(url));
    m_pBrowser->SetFocus(true);
}

void CCefHost::RunJavaScript(const std::wstring& code) {
    if (!m_bLoaded) {
        m_listScripts.push_back(code);
        return;
    }
    if (m_pBrowser) m_pBrowser->RunScript(Utf8(code));
}

void CCefHost::AnswerDialog(int32_t serial, bool accept, const std::wstring& text) {
    if (m_pBrowser) m_pBrowser->AnswerDialog(serial, accept, Utf8(text));
}

void CCefHost::PickSelectOption(int32_t serial, int32_t index) {
    if (m_pBrowser) m_pBrowser->PickSelectOption(serial, index);
}

void CCefHost::AnswerInputPicker(int32_t serial, bool picked, const std::wstring& value) {
    if (m_pBrowser) m_pBrowser->AnswerInputPicker(serial, picked, Utf8(value));
}

bool CCefHost::CanGoBack() { return m_pBrowser && m_pBrowser->CanGoBack(); }
bool CCefHost::CanGoForward() { return m_pBrowser && m_pBrowser->CanGoForward(); }
bool CCefHost::IsLoading() { return m_pBrowser && m_pBrowser->IsLoading(); }

void CCefHost::GoBack() {
    if (m_pBrowser) m_pBrowser->GoBack();
}
void CCefHost::GoForward() {
    if (m_pBrowser) m_pBrowser->GoForward();
}
void CCefHost::Reload() {
    if (m_pBrowser) m_pBrowser->Reload(false);
}
void CCefHost::ReloadIgnoreCache() {
    if (m_pBrowser) m_pBrowser->Reload(true);
}

void CCefHost::SetRect(const UI::CRect& rect) {
    m_rcView = rect;
    if (m_pBrowser) m_pBrowser->Resize(Extent(rect.left, rect.right), Extent(rect.top, rect.bottom));
}

void CCefHost::SetVisible(bool visible) {
    if (m_pBrowser) m_pBrowser->SetVisible(visible);
}

void CCefHost::SendFocusEvent(bool focused) {
    if (m_pBrowser) m_pBrowser->SetFocus(focused);
}

void CCefHost::SendCaptureLostEvent() {
    if (m_pBrowser) m_pBrowser->CaptureLost();
}

void CCefHost::SendMouseMoveEvent(const POINT& pt, int32_t modifiers, bool leave) {
    if (m_pBrowser) m_pBrowser->MouseMove(pt.x, pt.y, modifiers, leave);
}

void CCefHost::SendMouseClickEvent(const POINT& pt, int32_t modifiers, int32_t button, bool up) {
    if (!m_pBrowser || button < 0 || button > 2) return;
    m_pBrowser->MouseClick(pt.x, pt.y, modifiers, static_cast<plat::web::MouseButton>(button), up);
    // The page's context menu opens as the right button comes up; without
    // the two keys it is empty and is not shown at all.
    if (button != 2 || !up || !HasDevToolsEntries(modifiers) || !m_onContextMenu) return;
    POINT screen{static_cast<int32_t>(std::clamp<int64_t>(int64_t{pt.x} + m_rcView.left, INT32_MIN, INT32_MAX)),
                 static_cast<int32_t>(std::clamp<int64_t>(int64_t{pt.y} + m_rcView.top, INT32_MIN, INT32_MAX))};
    if (!ClientToScreen(m_hOwner, &screen) && !GetCursorPos(&screen)) return;
    m_onContextMenu(screen);
}

// The keys are those of the click as the UI saw them: the host has no
// keyboard of its own.
bool CCefHost::HasDevToolsEntries(int32_t modifiers) {
    return (modifiers & plat::web::kControlDown) != 0 && (modifiers & plat::web::kShiftDown) != 0;
}

bool CCefHost::OnContextMenuCommand(UINT commandId) {
    switch (commandId) {
    case CDevToolsMenu::IDM_SHOW_DEVTOOLS:
        ShowDevTools(this, POINT{0, 0});
        return true;
    case CDevToolsMenu::IDM_CLOSE_DEVTOOLS:
        CloseDevTools(this);
        return true;
    default:
        return false;
    }
}

void CCefHost::SendMouseWheelEvent(const POINT& pt, int32_t modifiers, int32_t deltaX, int32_t deltaY) {
    if (!m_pBrowser) return;
    // The UI sends wheel points in the owner's client coordinates.
    const int32_t x = static_cast<int32_t>(std::clamp<int64_t>(int64_t{pt.x} - m_rcView.left, INT32_MIN, INT32_MAX));
    const int32_t y = static_cast<int32_t>(std::clamp<int64_t>(int64_t{pt.y} - m_rcView.top, INT32_MIN, INT32_MAX));
    m_pBrowser->MouseWheel(x, y, modifiers, deltaX, deltaY);
}

void CCefHost::SendKeyEvent(int32_t modifiers, int32_t keyCode, int32_t nativeCode, int32_t type, bool systemKey) {
    if (!m_pBrowser || (type != 0 && type != 2 && type != 3)) return;
    m_pBrowser->KeyEvent(static_cast<plat::web::KeyEventType>(type), modifiers, keyCode, nativeCode, systemKey);
}

// Frames of the previous page after a LoadURL, and frames before the first
// load start, are dropped: the UI keeps its loading text meanwhile. Only
// what changed since the last frame sent goes out, dropped frames' changes
// included; a frame that changed nothing sends no notice. The frame goes to
// shared memory before the notice, and the UI has copied it out when the
// send returns.
void CCefHost::OnFrame(const uint8_t* bgra, int32_t width, int32_t height, const plat::web::FrameRect& changed) {
    if (m_bSendWhole || width != m_nFrameWidth || height != m_nFrameHeight) {
        m_rcUnsent = UI::CRect(0, 0, width, height);
        m_nFrameWidth = width;
        m_nFrameHeight = height;
        m_bSendWhole = false;
    } else if (!changed.empty()) {
        const UI::CRect now(changed.left, changed.top, changed.right, changed.bottom);
        if (m_rcUnsent.IsRectEmpty()) {
            m_rcUnsent = now;
        } else {
            m_rcUnsent = UI::CRect(std::min(m_rcUnsent.left, now.left), std::min(m_rcUnsent.top, now.top),
                                   std::max(m_rcUnsent.right, now.right), std::max(m_rcUnsent.bottom, now.bottom));
        }
    }
    if (!m_bLoadStarted || m_rcUnsent.IsRectEmpty()) return;
    const UI::CRect dirty = m_rcUnsent;
    m_rcUnsent = UI::CRect();
    CMapFileManager::GetInstance()->SetBuffer(m_nId, bgra, {dirty}, width, height);
    UI::CCopyDataPacketOut packet;
    packet.WriteInt(m_nId);
    packet.WriteInt(width);
    packet.WriteInt(height);
    packet.WriteInt(1);
    packet.WriteInt(dirty.left);
    packet.WriteInt(dirty.top);
    packet.WriteInt(dirty.right);
    packet.WriteInt(dirty.bottom);
    SendHostNotice(UI::CEFNOTIFY_PAINT, packet);
}

void CCefHost::OnLoadStart() {
    m_bLoadStarted = true;
    SendIdNotice(UI::CEFNOTIFY_LOAD_START);
}

void CCefHost::OnLoadingStopped() {
    m_bLoaded = true;
    // Scripts queued while the page loaded run now, oldest first. A script
    // may lead to a new LoadURL, which empties the queue: take it first.
    std::list<std::wstring> scripts;
    scripts.swap(m_listScripts);
    for (const std::wstring& code : scripts) RunJavaScript(code);
}

// A window the page opens shows in this browser; the url field, the load
// flags and the script queue stay as they are. The host loads it as the
// browser itself, which a page could not: only web addresses, so that a page
// cannot make the view show local files or run script addresses.
void CCefHost::OnPopup(const std::string& url) {
    if (!m_pBrowser) return;
    std::string scheme = url.substr(0, url.find(':'));
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
    if (scheme == "http" || scheme == "https") m_pBrowser->LoadURL(url);
}

// The page's pointer as one of the standard cursors, whose handles are the
// same in every process; "none" hides the pointer.
uint32_t CCefHost::StandardCursorId(const std::string& cursor) {
    static const struct {
        const char* name;
        uint32_t idc;
    } kCursors[] = {
        {"none", 0},
        {"text", IDC_IBEAM},          {"vertical-text", IDC_IBEAM},
        {"pointer", IDC_HAND},        {"wait", IDC_WAIT},
        {"progress", IDC_APPSTARTING}, {"crosshair", IDC_CROSS},
        {"cell", IDC_CROSS},          {"help", IDC_HELP},
        {"move", IDC_SIZEALL},        {"all-scroll", IDC_SIZEALL},
        {"not-allowed", IDC_NO},      {"no-drop", IDC_NO},
        {"ns-resize", IDC_SIZENS},    {"n-resize", IDC_SIZENS},
        {"s-resize", IDC_SIZENS},     {"row-resize", IDC_SIZENS},
        {"ew-resize", IDC_SIZEWE},    {"e-resize", IDC_SIZEWE},
        {"w-resize", IDC_SIZEWE},     {"col-resize", IDC_SIZEWE},
        {"nwse-resize", IDC_SIZENWSE}, {"nw-resize", IDC_SIZENWSE},
        {"se-resize", IDC_SIZENWSE},  {"nesw-resize", IDC_SIZENESW},
        {"ne-resize", IDC_SIZENESW},  {"sw-resize", IDC_SIZENESW},
    };
    uint32_t idc = IDC_ARROW;
    for (const auto& c : kCursors)
        if (cursor == c.name) idc = c.idc;
    return idc;
}

void CCefHost::OnCursor(const std::string& cursor) {
    UI::CCopyDataPacketOut packet;
    packet.WriteInt(m_nId);
    packet.WriteInt(static_cast<int32_t>(MakeStandardCursor(StandardCursorId(cursor)).id));
    SendHostNotice(UI::CEFNOTIFY_CURSOR, packet);
}

void CCefHost::SendIdNotice(uint32_t code) {
    UI::CCopyDataPacketOut packet;
    packet.WriteInt(m_nId);
    SendHostNotice(code, packet);
}

// The page waits for the answer, which comes back as a command: the notice
// itself is answered at once, so the host keeps serving meanwhile.
void CCefHost::OnDialog(const plat::web::JsDialog& dialog) {
    UI::CCopyDataPacketOut packet;
    packet.WriteInt(m_nId);
    packet.WriteInt(dialog.serial);
    packet.WriteInt(static_cast<int32_t>(dialog.type));
    packet.WriteString(dialog.origin);
    packet.WriteString(dialog.message);
    packet.WriteString(dialog.defaultPrompt);
    // Nobody to ask (no UI any more): the page is not left waiting.
    if (SendHostNotice(UI::CEFNOTIFY_JS_DIALOG, packet) == 0 && m_pBrowser)
        m_pBrowser->AnswerDialog(dialog.serial, dialog.type == plat::web::DialogType::Alert, "");
}

void CCefHost::OnSelectPopup(const plat::web::SelectPopup& popup) {
    UI::CCopyDataPacketOut packet;
    packet.WriteInt(m_nId);
    packet.WriteInt(popup.serial);
    packet.WriteInt(popup.left);
    packet.WriteInt(popup.top);
    packet.WriteInt(popup.right);
    packet.WriteInt(popup.bottom);
    packet.WriteInt(static_cast<int32_t>(popup.items.size()));
    for (const plat::web::SelectItem& item : popup.items) {
        packet.WriteBool(item.group);
        packet.WriteBool(item.disabled);
        packet.WriteBool(item.selected);
        packet.WriteBool(item.member);
        packet.WriteString(item.text);
        packet.WriteString(item.value);
    }
    if (SendHostNotice(UI::CEFNOTIFY_SELECT_POPUP, packet) == 0 && m_pBrowser)
        m_pBrowser->PickSelectOption(popup.serial, -1);
}

void CCefHost::OnInputPicker(const plat::web::InputPicker& picker) {
    UI::CCopyDataPacketOut packet;
    packet.WriteInt(m_nId);
    packet.WriteInt(picker.serial);
    packet.WriteInt(static_cast<int32_t>(picker.kind));
    packet.WriteInt(picker.left);
    packet.WriteInt(picker.top);
    packet.WriteInt(picker.right);
    packet.WriteInt(picker.bottom);
    packet.WriteString(picker.value);
    packet.WriteString(picker.min);
    packet.WriteString(picker.max);
    if (SendHostNotice(UI::CEFNOTIFY_INPUT_PICKER, packet) == 0 && m_pBrowser)
        m_pBrowser->AnswerInputPicker(picker.serial, false, "");
}

void CCefHost::OnPopupClosed(int32_t serial) {
    UI::CCopyDataPacketOut packet;
    packet.WriteInt(m_nId);
    packet.WriteInt(serial);
    SendHostNotice(UI::CEFNOTIFY_POPUP_CLOSED, packet);
}
