/*
 * Shows small borderless popup tips that stay above other windows without taking focus. Make
 * builds a window from a layout and deletes it again if creation fails. ShowAt places that window
 * by its bottom-left corner at the layout's default size. ShowToolTip sizes the window around a
 * text view and keeps it within the monitor under the point. Both return only the window handle.
 */
#include "velourui/TipsWindow.h"

#include "plat/debug.h"
#include "plat/user.h"
#include "velourui/MonitorManager.h"

namespace UI {

namespace {
constexpr DWORD kTipStyle = WS_POPUP | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
}  // namespace

CTipsWindow::CTipsWindow(const std::wstring& layout) : CVelourDialog(layout) { OpenAreo(FALSE); }

CTipsWindow::~CTipsWindow() = default;

CRect CTipsWindow::GetClientRect() const {
    RECT r{};
    // Gives the whole window's size at origin zero, or an empty rect when there is no window or
    // the call fails.
    if (!m_hWnd || !::GetWindowRect(m_hWnd, &r)) return CRect();
    return CRect(0, 0, r.right - r.left, r.bottom - r.top);
}

void CTipsWindow::DrawBackground(HDC hdc) {
    // No shadow or theme: the tip's own colour, then its views'.
    DrawBkgOwnColor(hdc);
    CVelourRelativeLayout::DrawBackground(hdc);
}

void CTipsWindow::OnInitDialog() {
    CVelourDialog::OnInitDialog();
    // Swapping the app-window style for the tool-window style keeps the tip off the taskbar.
    ModifyStyleEx(WS_EX_APPWINDOW, WS_EX_TOOLWINDOW);
    plat::SetWindowKind(m_hWnd, plat::WindowKind::ToolTip);
    // Raises the tip above other windows without activating, moving or resizing it.
    SetWindowPos(HWND_TOPMOST, 0, 0, 0, 0, SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE);
}

CTipsWindow* CTipsWindow::Make(const std::wstring& layout) {
    auto* tips = new CTipsWindow(layout);
    // On failure the object is deleted here and callers get nullptr.
    if (!tips->Create(HWND(), kTipStyle)) {
        delete tips;
        return nullptr;
    }
    return tips;
}

HWND CTipsWindow::ShowAt(const CPoint& point, const std::wstring& layout) {
    CTipsWindow* tips = Make(layout);
    if (tips == nullptr) return HWND();
    const int32_t width = tips->GetDefaultWidth();
    const int32_t height = tips->GetDefaultHeight();
    // The point is the tip's bottom-left corner.
    tips->SetWindowPos(HWND(), point.x, point.y - height, width, height, SWP_SHOWWINDOW | SWP_NOACTIVATE);
    return tips->GetHWND();
}

HWND CTipsWindow::ShowToolTip(const CPoint& point, const std::wstring& text) {
    CTipsWindow* tips = Make(L"TipsWindow.xml");
    if (tips == nullptr) return HWND();
    CVelourView* label = tips->GetChildById(ID_TIPS_TEXT);
    // Without the text view the tip stays hidden until its opener closes it.
    if (label == nullptr) return tips->GetHWND();

    label->SetText(text);
    CSize size;
    label->GetLayoutSize(size);
    int32_t width = size.cx;
    int32_t height = size.cy;
    // Adds the offset of each parent-edge rule to the text's size: a 120×20 label with left and
    // right offsets of 8 gives a width of 136.
    for (const auto& [kind, rule] : label->GetLayoutRelative()) {
        switch (kind) {
        case RelativeRuleType::AlignParentLeft:
        case RelativeRuleType::AlignParentRight:
            width += rule.second;
            break;
        case RelativeRuleType::AlignParentTop:
        case RelativeRuleType::AlignParentBottom:
            height += rule.second;
            break;
        default:
            VELOUR_ASSERT(!"tool-tip text placed by a rule other than the parent's edges");
            break;
        }
    }
    // The whole monitor, not its work area.
    const CRect monitor = CMonitorManager::GetInstance()->MonitorFromPoint(point).rcMonitor;
    int32_t x = point.x;
    int32_t y = point.y;
    // Moves the tip left so that its right edge meets the monitor's right edge.
    if (monitor.right < point.x + width) x = monitor.right - width;
    // Flips the tip above the point, with its top height+13 pixels above it.
    if (monitor.bottom < point.y + height) y = point.y - (height + 13);
    tips->SetWindowPos(HWND(), x, y, width, height, SWP_SHOWWINDOW | SWP_NOACTIVATE);
    return tips->GetHWND();
}

}  // namespace UI
