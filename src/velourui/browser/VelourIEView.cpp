/*
 * Hosts a web page inside a dialog, and registers CVelourIEView with the factory at startup. The
 * view makes its CIEHost only when a URL is first loaded, for example from the markup's URL
 * attribute. The host opens a popup window owned by the dialog, records itself in s_mapWndHost,
 * creates a web container inside that window and listens to it. The container reports back in two
 * ways: a finished document goes to the view, and a page query is copied to the heap and posted to
 * the owning dialog. CWebHost keeps the container sized to its window and leaves the background
 * unerased.
 */
#include "velourui/VelourIEView.h"

#include "../framework/facade/HeapText.h"
#include "plat/debug.h"
#include "plat/messages.h"
#include "plat/user.h"
#include "velourui/AutoRun.h"
#include "velourui/VelourDialog.h"
#include "velourui/VelourFactory.h"
#include "velourui/VelourUI.h"
#include "velourui/XMLNode.h"

namespace UI {

namespace {
// Runs during static initialisation through s_register, so markup that names "CVelourIEView" can
// be built by the factory.
void Register() { CVelourFactory::GetInstance()->Register("CVelourIEView", &CVelourIEView::Create); }
const CAutoRun s_register(&Register);
}  // namespace

// ---------------------------------------------------------------------------
// The host window

VELOUR_BEGIN_MESSAGE_MAP(CWebHost, CVelourView)
    messageMap.AddHandle(WM_ERASEBKGND, &CWebHost::OnEraseBkgnd);
    messageMap.AddHandle(WM_WINDOWPOSCHANGED, &CWebHost::OnWindowPosChanged);
VELOUR_END_MESSAGE_MAP()

LRESULT CWebHost::OnEraseBkgnd(BOOL& handled) {
    // Claiming the erase suppresses the background fill; the container is kept at the host's full
    // width and height, so it covers that area.
    handled = TRUE;
    return 1;
}

void CWebHost::OnWindowPosChanged(LPARAM lParam, BOOL& handled) {
    // Left unhandled so the message still reaches the rest of the handling after the container has
    // been resized.
    handled = FALSE;
    const auto* pos = reinterpret_cast<const WINDOWPOS*>(lParam);
    // The container stays at the host's origin and takes its new outer size, so a 300x200 host
    // gives a container at 0,0 of 300x200. The flags keep the container's stacking order and
    // activation unchanged.
    if (pos != nullptr && m_hWndContainer)
        ::SetWindowPos(m_hWndContainer, HWND(), 0, 0, pos->cx, pos->cy, SWP_NOZORDER | SWP_NOACTIVATE);
}

CIEHost::~CIEHost() {
    // The listener is cleared before the release so the container cannot call back into a host
    // that is being destroyed.
    if (m_pContainer) {
        m_pContainer->SetListener(nullptr);
        m_pContainer->Release();
    }
}

BOOL CIEHost::Create(HWND owner) {
    m_hParentWnd = owner;
    // The page's window goes by its dialog's name (a window manager titles
    // and lists it by that).
    std::wstring name = owner ? plat::GetWindowText(owner) : std::wstring();
    // Used when there is no owner or the owner's title is empty.
    if (name.empty()) name = VelourUI::GetAppName();
    HWND hwnd = ::CreateWindowEx(0, L"VelourDialog", name.c_str(), WS_POPUP, 0, 0, 0, 0, owner);
    if (!hwnd) return FALSE;
    m_hWnd = hwnd;
    s_mapWndHost[hwnd] = this;
    // Drops the caption and clips children, so painting the host never draws over the container
    // window.
    ModifyStyle(WS_CAPTION, WS_CLIPCHILDREN);
    m_pContainer = CreateWebContainer(hwnd);
    // On failure the caller, CreateHost, deletes this host.
    if (m_pContainer == nullptr) {
        VELOUR_ASSERT(!"webhost: no web container");
        return FALSE;
    }
    m_pContainer->SetListener(this);
    // Until this is set, OnWindowPosChanged has no container window and skips resizing.
    m_pContainer->GetWindow(&m_hWndContainer);
    return m_hWnd ? TRUE : FALSE;
}

BOOL CIEHost::Navigate(const std::wstring& url) {
    // FALSE both when there is no container and when the container's call fails.
    return m_pContainer && SUCCEEDED(m_pContainer->Navigate(url)) ? TRUE : FALSE;
}

BOOL CIEHost::RunJavaScript(const std::wstring& code) {
    return m_pContainer && SUCCEEDED(m_pContainer->ExecJavaScript(code)) ? TRUE : FALSE;
}

void CIEHost::DocumentComplete() {
    if (m_pView) m_pView->OnDocumentComplete();
}

BOOL CIEHost::PreTranslateMessage(MSG* msg) {
    // Gives the container a look at every message for its accelerator keys; FALSE is returned
    // whatever the container did with it.
    if (m_pContainer) m_pContainer->TranslateAccelerator(msg);
    return FALSE;
}

void CIEHost::OnDocumentComplete() { DocumentComplete(); }

// A query with no origin is forwarded with an empty origin.
void CIEHost::OnQuery(const std::wstring& text) { OnPageQuery(text, std::wstring()); }

void CIEHost::OnPageQuery(const std::wstring& text, const std::wstring& origin) {
    CVelourDialog* owner = m_pView ? m_pView->GetOwner() : nullptr;
    // The query is dropped when the view has no owner dialog or the dialog has no window yet.
    if (owner == nullptr || !owner->GetHWND()) return;
    // The message is posted rather than sent, so the text travels as a heap copy that the
    // receiving handler is expected to take. If the post fails, nobody will receive the copy, so
    // it is freed here instead.
    const LPARAM copy = heap_text::Make(text, origin);
    // WPARAM carries the view cast to CVelourView*, so the receiver can match it against its own
    // views.
    if (!::PostMessage(owner->GetHWND(), WM_VELOUR_IE_QUERY, reinterpret_cast<WPARAM>(static_cast<CVelourView*>(m_pView)), copy))
        heap_text::Take(copy);  // nobody will: free it now
}

// ---------------------------------------------------------------------------
// The view

CVelourExtensionMsgMap CVelourIEView::extensionMessageMap;

CVelourIEView::CVelourIEView(CVelourView* parent) : CVelourWndView(parent) {}

CVelourIEView::~CVelourIEView() {
    // Deleting the host runs its destructor, which detaches from and releases the container.
    delete m_pHost;
    m_pHost = nullptr;
}

CVelourView* CVelourIEView::Create(CVelourView* parent) { return new CVelourIEView(parent); }

std::wstring CVelourIEView::GetClassNameW() const { return L"CVelourIEView"; }

void CVelourIEView::InitAttribute(const CXMLNode& node) {
    std::wstring value;
    // The attribute is resolved through VelourUI::GetString first. Loading starts during attribute
    // parsing, which is also when the host gets created.
    if (node.GetAttribute(L"URL", value)) LoadURL(VelourUI::GetString(value));
    CVelourView::InitAttribute(node);
}

void CVelourIEView::HandleInitDialogFinish() {
    // Shown without taking activation, and only when the view is visible.
    if (m_pHost && IsVisible()) ::ShowWindow(m_pHost->GetHWND(), SW_SHOWNOACTIVATE);
}

CVelourExtensionMsgMap* CVelourIEView::GetExtensionMessageMap() { return &extensionMessageMap; }

// Reached through CIEHost::DocumentComplete; this class does nothing with it.
void CVelourIEView::OnDocumentComplete() {}

void CVelourIEView::LoadURL(const std::wstring& url) {
    // The host is made lazily. If it cannot be made, the URL is neither stored nor loaded.
    if (!m_pHost) CreateHost();
    if (!m_pHost) return;
    // The URL is stored before navigating, and is kept even if the navigation fails.
    m_strURL = url;
    m_pHost->Navigate(url);
}

void CVelourIEView::RunJavaScript(const std::wstring& code) {
    // Does nothing until a URL has been loaded, because there is no host before then.
    if (m_pHost) m_pHost->RunJavaScript(code);
}

HWND CVelourIEView::GetWebHostHWND() const { return m_pHost ? m_pHost->GetHWND() : HWND(); }

void CVelourIEView::CreateHost() {
    CVelourDialog* owner = GetOwner();
    auto* host = new CIEHost(this);
    // A view with no owner dialog gets a host window without an owner.
    if (!host->Create(owner ? owner->GetHWND() : HWND())) {
        delete host;
        return;
    }
    m_pHost = host;
    m_hWndHost = host->GetHWND();
    // Runs only after m_hWndHost is set, so the window-position handling has the new window to
    // work on.
    HandleWindowPosChanged();
    // The dialog shows its views' hosts when it has finished its start; a
    // host made after that shows now.
    if (owner && owner->IsInitDialogFinish() && IsVisible()) ::ShowWindow(m_hWndHost, SW_SHOWNOACTIVATE);
}

}  // namespace UI
