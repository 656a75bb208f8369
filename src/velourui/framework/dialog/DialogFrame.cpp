// The dialog's frame services: system buttons, caption and icons, the
// notification-area icon, the loading overlay, shared animated images and
// their timer, fast-timer delivery and window shaking.
#include <atomic>

#include "plat/debug.h"
#include "plat/user.h"
#include "velourui/VelourButton.h"
#include "velourui/VelourDialog.h"
#include "velourui/VelourHyperlink.h"
#include "velourui/VelourManagerDialog.h"
#include "velourui/VelourDialogServices.h"
#include "velourui/VelourSysBar.h"
#include "velourui/VelourTrayIcon.h"
#include "velourui/VelourUI.h"
#include "velourui/VelourUIHelper.h"
#include "DialogSeams.h"

namespace UI {

namespace {

// Period in milliseconds of the shared images' timer set by StartImageTimer. Each tick asks every
// image in the set whether a frame is due, so frame changes happen no more often than every 10 ms.
constexpr UINT kImageTimerElapse = 10;

// True when the image name ends in "2.png": "Max2.png" gives true and "Max.png" gives false. A
// name shorter than five characters gives false, so compare never starts before the first
// character.
bool EndsWith2Png(const std::wstring& image) {
    return image.size() >= 5 && image.compare(image.size() - 5, 5, L"2.png") == 0;
}

// Switches a system button to another look and command.
void ChangeSysButton(CVelourView* view, const wchar_t* image, UINT id, const wchar_t* tipsId) {
    view->SetImage(image);
    // The id changes together with the image, so the button's next click reaches the other
    // handler, and GetChildById must then look the button up under its new id.
    view->SetId(static_cast<int32_t>(id));
    view->SetTips(VelourUI::GetString(tipsId));
}

// The overlay the dialog remembers, when it still exists as the dialog's
// child; a forgotten one is cleared.
CVelourLoadingLayout* ShownLoading(CVelourLoadingLayout*& overlay, CVelourView* dialog) {
    // IsLive is asked first, so GetParent is only called on an overlay that still exists. A live
    // overlay that now sits under another parent is forgotten too. Because the reference is
    // cleared, later callers see null instead of a stale pointer.
    if (overlay != nullptr && (!CVelourLoadingLayout::IsLive(overlay) || overlay->GetParent() != dialog)) {
        overlay = nullptr;
    }
    return overlay;
}

// The caption: a link in the dialog's caption font and colour, near or
// centred as the configuration says.
CVelourView* NewCaptionView(CVelourDialog* dialog) {
    auto* caption = new CVelourHyperlink(dialog);
    caption->SetFontStyle(VelourUI::GetDialogCaptionFontStyle());
    caption->SetFontColor(L"ID_COLOR_CAPTION");
    caption->SetHotFontColor(L"ID_COLOR_CAPTION");
    // Only the exact text "Left" gives near alignment. Any other value, including an empty one,
    // centres the caption.
    caption->SetHorzAlignment(VelourUI::GetDialogCaptionAlignment() == L"Left" ? plat::StringAlignment::Near
                                                                               : plat::StringAlignment::Center);
    return caption;
}

// Buttons are the only views a loading overlay can spare.
bool IsButton(const CVelourView* view) { return dynamic_cast<const CVelourButton*>(view) != nullptr; }

// Timer ids of the shared images' timer: serial numbers, never an address
// that a later object could take over.
UINT_PTR NextImageTimerId() {
    static std::atomic<uint32_t> serial{0};
    // The serial starts at 0, so the first id is 1. If the counter wraps to 0 it is stepped once
    // more, because 0 is what m_nImageTimerId holds when no timer runs.
    uint32_t id = ++serial;
    if (id == 0) id = ++serial;
    return id;
}

}  // namespace

void ImageTimerProc(HWND hwnd, UINT /*message*/, UINT_PTR /*id*/, DWORD /*time*/) {
    // The timer id is ignored, so any tick of this procedure on the window drives
    // HandleImageTimer. A window that maps to no CVelourDialog is left alone.
    if (auto* dialog = dynamic_cast<CVelourDialog*>(CVelourWindow::FromHandle(hwnd))) dialog->HandleImageTimer();
}

// ---- System buttons. ----

void CVelourDialog::SetSysButton(const std::wstring& buttons) { CVelourSysBar::SetSysButton(buttons, this); }

// Posted rather than sent, so the close is handled after this click handler has returned.
void CVelourDialog::OnBtnClickedClose(UINT, WPARAM, LPARAM) { PostMessageW(WM_CLOSE, 0, 0); }

void CVelourDialog::OnBtnClickedMax(UINT, WPARAM, LPARAM source) {
    // The maximize is posted, so the window is not yet zoomed when the button switches below.
    // UpdateMaxRestoreButton later sets the look from the real zoom state.
    PostMessageW(WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    if (CVelourView* view = CVelourView::FromParam(source)) {
        // The button keeps its image family: a "Max2.png" button becomes "Restore2.png" and
        // "Max.png" becomes "Restore.png". The new id sends the next click to OnBtnClickedRestore.
        ChangeSysButton(view, EndsWith2Png(view->GetImage()) ? L"Restore2.png" : L"Restore.png", ID_SYSBTN_RESTORE,
                        L"IDS_RESTORE_TIPS");
    }
}

void CVelourDialog::OnBtnClickedRestore(UINT, WPARAM, LPARAM) { PostMessageW(WM_SYSCOMMAND, SC_RESTORE, 0); }

void CVelourDialog::OnBtnClickedMin(UINT, WPARAM, LPARAM) {
    // A tool window is hidden instead of minimized, since a tool window has no taskbar button to
    // restore it from.
    if (GetStyleEx() & WS_EX_TOOLWINDOW)
        ShowWindow(SW_HIDE);
    else
        PostMessageW(WM_SYSCOMMAND, SC_MINIMIZE, 0);
}

void CVelourDialog::OnBtnClickedVelour(UINT, WPARAM, LPARAM) {
    // The manager belongs to no window: it outlives the one that opened it.
    ShowVelourManagerDialog(HWND());
}

void CVelourDialog::OnBtnClickedTopMost(UINT, WPARAM, LPARAM) {
    // The flags keep position, size and activation unchanged and only move the window into the
    // topmost band.
    SetWindowPos(HWND_TOPMOST, 0, 0, 0, 0, SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE);
    if (CVelourView* view = GetChildById(static_cast<int32_t>(ID_SYSBTN_TOPMOST))) {
        // The button now carries the NoTopMost id and look, so its next click reaches
        // OnBtnClickedNoTopMost. OnBtnClickedNoTopMost switches it back the same way.
        ChangeSysButton(view, L"NoTopMost.png", ID_SYSBTN_NOTOPMOST, L"IDS_NO_TOP_MOST_TIPS");
        view->RedrawView(FALSE);
    }
}

void CVelourDialog::OnBtnClickedNoTopMost(UINT, WPARAM, LPARAM) {
    SetWindowPos(HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE);
    if (CVelourView* view = GetChildById(static_cast<int32_t>(ID_SYSBTN_NOTOPMOST))) {
        ChangeSysButton(view, L"TopMost.png", ID_SYSBTN_TOPMOST, L"IDS_TOP_MOST_TIPS");
        view->RedrawView(FALSE);
    }
}

void CVelourDialog::OnBtnClickedMenu(UINT, WPARAM, LPARAM source) {
    CVelourView* view = CVelourView::FromParam(source);
    if (view == nullptr) return;
    // The menu is anchored at the button's bottom-left corner, converted to screen coordinates.
    // The button's size travels with it to PopupMenu.
    const CRect rect = view->GetRect();
    CPoint point(rect.left, rect.bottom);
    ClientToScreen(point);
    PopupMenu(GetMenu(), point, rect.Size(), this, PopupDirection::None);
}

void CVelourDialog::UpdateMaxRestoreButton() {
    // The button carries whichever id it was last given, so it is looked up under both ids.
    CVelourView* view = GetChildById(static_cast<int32_t>(ID_SYSBTN_MAX));
    if (view == nullptr) view = GetChildById(static_cast<int32_t>(ID_SYSBTN_RESTORE));
    // Without a window there is no zoom state to read, so nothing changes.
    if (view == nullptr || !m_hWnd) return;
    // The "2" family is kept across the switch. For example, a "Restore2.png" button on a window
    // that is not zoomed becomes "Max2.png" with ID_SYSBTN_MAX.
    const bool two = EndsWith2Png(view->GetImage());
    if (IsZoomed())
        ChangeSysButton(view, two ? L"Restore2.png" : L"Restore.png", ID_SYSBTN_RESTORE, L"IDS_RESTORE_TIPS");
    else
        ChangeSysButton(view, two ? L"Max2.png" : L"Max.png", ID_SYSBTN_MAX, L"IDS_MAX_TIPS");
}

// ---- Caption and icons. ----

void CVelourDialog::SetTitleCaption(const std::wstring& text) {
    // The window text is set on every call, whether the caption view exists yet or not.
    SetWindowTextW(text);
    if (CVelourView* caption = GetChildById(static_cast<int32_t>(ID_TITLE_CAPTION))) {
        caption->SetText(text);
        CVelourView* parent = caption->GetParent();
        // The layout is only redone once the parent has a non-empty rect. Before the first layout
        // there is nothing to redo.
        if (parent != nullptr && !parent->GetRect().IsRectEmpty()) {
            // The caption's width follows its text.
            parent->SetRect(parent->GetRect());
            parent->RedrawView(FALSE);
        }
        return;
    }
    // The first call creates the caption view. Later calls take the branch above and only change
    // its text.
    CVelourView* caption = NewCaptionView(this);
    caption->SetText(text);
    caption->SetId(static_cast<int32_t>(ID_TITLE_CAPTION));
    // Left captions sit 10 units from the left edge; otherwise they are centred. In both cases the
    // caption spans the title bar's height from the top.
    if (VelourUI::GetDialogCaptionAlignment() == L"Left")
        caption->SetLayoutAlignParentLeft(10);
    else
        caption->SetLayoutAlignParentHorizontalCenter(0);
    caption->SetLayoutWidth(WrapContent);
    caption->SetLayoutHeight(m_nTitleHeight);
    caption->SetLayoutAlignParentTop(0);
    // Disabled: it takes no mouse input, so a press on it moves the window.
    caption->SetState(ViewState::Disabled);
}

void CVelourDialog::SetTitleIcon(int32_t iconId) {
    // Icons are only set on an existing window.
    if (!m_hWnd) return;
    // The old handles are read before the new icons are set, and destroyed only after them, so the
    // window never holds a destroyed icon. If both old handles are the same icon, it is destroyed
    // once.
    const HICON oldSmall = GetIcon(FALSE);
    const HICON oldBig = GetIcon(TRUE);
    const HICON small = VelourUI::LoadIconW(static_cast<uint32_t>(iconId), CSize(16, 16));
    const HICON big = VelourUI::LoadIconW(static_cast<uint32_t>(iconId), CSize(32, 32));
    SetIcon(small, FALSE);
    SetIcon(big, TRUE);
    if (oldSmall) ::DestroyIcon(oldSmall);
    if (oldBig && oldBig != oldSmall) ::DestroyIcon(oldBig);
}

// ---- Notification-area icon. ----

void CVelourDialog::SetTrayMenu(const std::wstring& menu) {
    // The previous icon is removed first, so a dialog keeps at most one tray icon. Calling again
    // with another menu name replaces it.
    DeleteTrayIcon();
    m_strTrayMenu = menu;
    m_pTrayIcon = new CVelourTrayIcon(this);
}

void CVelourDialog::ModifyTrayIcon(const std::wstring& tip, HICON icon) {
    // Without a tray icon, the modify and flash calls do nothing, IsTrayIconFlashing reports FALSE
    // and OnSyetemTray returns 1.
    if (m_pTrayIcon != nullptr) m_pTrayIcon->Modify(tip, icon);
}

void CVelourDialog::FlashTrayIcon(BOOL flash) {
    if (m_pTrayIcon != nullptr) m_pTrayIcon->Flash(flash);
}

BOOL CVelourDialog::IsTrayIconFlashing() { return m_pTrayIcon != nullptr ? m_pTrayIcon->IsFlashing() : FALSE; }

LRESULT CVelourDialog::OnSyetemTray(WPARAM wParam, LPARAM lParam) {
    return m_pTrayIcon != nullptr ? m_pTrayIcon->HandleTrayMessage(wParam, lParam) : 1;
}

// Empty hooks: the dialog does nothing when the mouse enters, hovers over or leaves the tray icon.
void CVelourDialog::HandleTrayMouseEnter(const CPoint&) {}
void CVelourDialog::HandleTrayMouseHover(const CPoint&) {}
void CVelourDialog::HandleTrayMouseLeave(const CPoint&) {}

// ---- Loading overlay. ----

void CVelourDialog::ShowLoading(const std::wstring& text, const CRect& rect) {
    // ShownLoading also clears a stale pointer, so an overlay that was deleted elsewhere does not
    // block a new one. Only one overlay is shown at a time.
    if (ShownLoading(m_pLoadingLayout, this) != nullptr) {
        VELOUR_ASSERT(!"a loading overlay is shown already");
        return;
    }
    auto* overlay = new CVelourLoadingLayout(this);
    // The overlay is remembered before it is filled, so HideLoading and ReapplyLoadingRect can
    // find it.
    m_pLoadingLayout = overlay;
    overlay->ShowText(text, rect);
    // Setting the dialog's own rect again redoes its layout, so the new overlay gets placed before
    // the redraw.
    SetRect(GetRect());
    RedrawView(TRUE);
}

void CVelourDialog::ShowLoading(CVelourView* button, const CRect& rect) {
    // Beside a shown overlay, a view that is not a button, or a null view, is refused.
    if (ShownLoading(m_pLoadingLayout, this) != nullptr || !IsButton(button)) {
        VELOUR_ASSERT(!"a loading overlay is shown already, or the view is no button");
        return;
    }
    auto* overlay = new CVelourLoadingLayout(this);
    m_pLoadingLayout = overlay;
    overlay->ShowButton(button, rect);
    SetRect(GetRect());
    RedrawView(TRUE);
}

void CVelourDialog::HideLoading() {
    CVelourLoadingLayout* overlay = ShownLoading(m_pLoadingLayout, this);
    if (overlay == nullptr) return;
    // The button animation is stopped before the overlay is deleted. The remembered pointer is
    // cleared before DeleteChild, so nothing reaches the deleted overlay through it.
    overlay->StopButton();
    m_pLoadingLayout = nullptr;
    DeleteChild(overlay);
    RedrawView(TRUE);
}

void CVelourDialog::ReapplyLoadingRect() {
    CVelourLoadingLayout* overlay = ShownLoading(m_pLoadingLayout, this);
    if (overlay == nullptr) return;
    const CRect fixed = overlay->GetFixedRect();
    // An all-zero fixed rect means "no fixed place", and the overlay stays where the layout put
    // it. A rect such as (10,10,200,60) is applied again over the layout's placement.
    if (fixed.left != 0 || fixed.top != 0 || fixed.right != 0 || fixed.bottom != 0) overlay->SetRect(fixed);
}

// ---- Shared animated images: one set for the process, kept by the main
// dialog. ----

CVelourImage* CVelourDialog::LoadImageW(const std::wstring& path, const CSize& size, CImageObject* observer,
                                        BOOL share) {
    CVelourDialog* main = VelourUI::GetMainWnd();
    // Every dialog but the main one forwards the call, so one set, kept by the main dialog, holds
    // the images of the whole process. With no main dialog, each dialog keeps its own set.
    if (main != nullptr && main != this) return main->LoadImageW(path, size, observer, share);
    // With share, an image of the same path and maximum size is reused and gains the observer.
    // Without share, a new image is always made, even when a matching one exists.
    if (share) {
        for (CVelourImage* image : m_setImage) {
            if (image->GetImagePath() == path && image->GetImageMaxSize() == size) {
                if (observer != nullptr) image->AddObject(observer);
                return image;
            }
        }
    }
    auto* image = new CVelourImage(path, this, size);
    if (observer != nullptr) image->AddObject(observer);
    m_setImage.insert(image);
    return image;
}

CVelourImage* CVelourDialog::LoadImageW(plat::Image* picture, const CSize& size, CImageObject* observer) {
    CVelourDialog* main = VelourUI::GetMainWnd();
    // This overload always shares. It matches on the identity of the picture pointer together with
    // the maximum size.
    if (main != nullptr && main != this) return main->LoadImageW(picture, size, observer);
    // Each call with an observer adds it to the image, and each ReleaseImage with that observer
    // removes it again.
    for (CVelourImage* image : m_setImage) {
        if (image->GetImage() == picture && image->GetImageMaxSize() == size) {
            if (observer != nullptr) image->AddObject(observer);
            return image;
        }
    }
    auto* image = new CVelourImage(picture, this, size);
    if (observer != nullptr) image->AddObject(observer);
    m_setImage.insert(image);
    return image;
}

void CVelourDialog::ReleaseImage(CVelourImage* image, CImageObject* observer) {
    CVelourDialog* main = VelourUI::GetMainWnd();
    if (main != nullptr && main != this) {
        main->ReleaseImage(image, observer);
        return;
    }
    // An image that is not in the set may be gone already: not touched.
    if (image == nullptr || observer == nullptr || m_setImage.count(image) == 0) return;
    image->RemoveObject(observer);
    // An image lives as long as it has observers. With two observers, the first release keeps the
    // image; the second erases it from the set and then deletes it, so the set never holds a
    // deleted pointer.
    if (image->GetObjectCount() == 0) {
        m_setImage.erase(image);
        delete image;
    }
}

void CVelourDialog::SetImageTimer(CVelourImage* image, uint32_t time) {
    // Only images in the set are touched; an elapse of 0 is what KillImageTimer sets.
    if (m_setImage.count(image) != 0) image->SetCurElapse(time);
}

void CVelourDialog::KillImageTimer(CVelourImage* image) {
    if (m_setImage.count(image) != 0) image->SetCurElapse(0);
}

void CVelourDialog::HandleImageTimer() {
    // One tick count is shared by all images in a pass, so images due at the same moment advance
    // together.
    const uint32_t now = ::GetTickCount();
    bool advanced = false;
    for (CVelourImage* image : m_setImage) {
        if (image->IsNeedSelectNextActiveFrame(now)) {
            image->SelectNextActiveFrame();
            advanced = true;
        }
    }
    // The window is painted at once only when at least one frame changed. A pass that advances
    // nothing costs no paint.
    if (advanced) UpdateWindow();
}

void CVelourDialog::StartImageTimer() {
    if (!m_hWnd) return;
    // The previous timer is killed first, so each dialog runs at most one image timer. SetTimer
    // returns 0 on failure, which leaves m_nImageTimerId at its "no timer" value.
    if (m_nImageTimerId != 0) KillTimer(m_nImageTimerId);
    m_nImageTimerId = SetTimer(NextImageTimerId(), kImageTimerElapse, &ImageTimerProc);
}

// ---- Fast timers and shaking. ----

LRESULT CVelourDialog::OnFastTimer(WPARAM wParam, LPARAM) {
    // A tick of a timer killed in the meantime names no live record.
    if (wParam != 0) CTimerRecord::Dispatch(wParam);
    // The message counts as handled whether or not a record was dispatched.
    return 1;
}

// Delegates the shaking to dialog_seams with this dialog's window handle and the number of cycles.
void CVelourDialog::ShakeWindow(int cycles) { dialog_seams::ShakeWindow(m_hWnd, cycles); }

}  // namespace UI
