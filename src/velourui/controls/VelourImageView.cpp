/*
 * Two image views. The first draws a static image by name, or, for a GIF, an animated image object
 * that it gets from the owner dialog. That dialog keeps the view as an observer and calls
 * IsImageVisible and RedrawImageObject, and ReleaseAnimatedImage hands the object back before any
 * replacement and on destruction. The Ex view animates a multi-frame image itself: a view timer
 * steps m_nCurFrame and DrawForeground draws that frame. Both views go to Pressed on a left press
 * when they are clickable, and PostClick turns the release into WM_COMMAND to the owner.
 */
#include "velourui/VelourImageView.h"

#include "velourui/AutoRun.h"
#include "velourui/PaintHelper.h"
#include "velourui/StringHelper.h"
#include "velourui/VelourDialog.h"
#include "velourui/VelourFactory.h"
#include "velourui/VelourUI.h"
#include "velourui/XMLNode.h"

namespace UI {

namespace {
void RegisterImageViews() {
    CVelourFactory::GetInstance()->Register("CVelourImageView", &CVelourImageView::Create);
    CVelourFactory::GetInstance()->Register("CVelourImageViewEx", &CVelourImageViewEx::Create);
}
const CAutoRun s_register(&RegisterImageViews);

// A click needs the Pressed state, which only a clickable view's press sets, and a nonzero id. The
// view itself is passed as LPARAM.
void PostClick(CVelourView* view) {
    if (view->GetState() != ViewState::Pressed || view->GetId() == 0)
        return;
    if (CVelourDialog* owner = view->GetOwner())
        owner->PostMessageW(WM_COMMAND, static_cast<WPARAM>(static_cast<uint32_t>(view->GetId())),
                            reinterpret_cast<LPARAM>(view));
}
}  // namespace

// ---- CVelourImageView ----

CVelourImageView::CVelourImageView(CVelourView* parent) : CVelourView(parent) {}

CVelourImageView::~CVelourImageView() { ReleaseAnimatedImage(); }

CVelourView* CVelourImageView::Create(CVelourView* parent) { return new CVelourImageView(parent); }

std::wstring CVelourImageView::GetClassNameW() const { return L"CVelourImageView"; }

// AutoPlay can only switch playback on here; a false value leaves the flag as it is. ClickAble is
// applied in either direction.
void CVelourImageView::InitAttribute(const CXMLNode& node) {
    CVelourView::InitAttribute(node);
    std::wstring value;
    if (node.GetAttribute(L"AutoPlay", value) && CStringHelper::StringToBool(value))
        SetAutoPlay(TRUE);
    if (node.GetAttribute(L"ClickAble", value))
        SetClickAble(CStringHelper::StringToBool(value));
}

void CVelourImageView::ReleaseAnimatedImage() {
    // The member is cleared before the store is looked up, so the view holds no handle after this
    // returns, even when no store can be reached.
    CVelourImage* image = m_pImage;
    m_pImage = nullptr;
    if (!image)
        return;
    // The store lives with the main dialog when there is one; a view whose
    // tree is being torn down may no longer reach its owner, and must not be
    // left behind as an observer.
    CVelourDialog* store = GetOwner();
    if (!store)
        store = VelourUI::GetMainWnd();
    if (store)
        store->ReleaseImage(image, this);
}

void CVelourImageView::SetImage(const std::wstring& image) {
    // The base records the name first, and the old animation is released even when the new name is
    // empty or not a GIF. Only GIFs get an animated object; any other image, or a view without an
    // owner, is drawn from its name by DrawForeground.
    CVelourView::SetImage(image);
    ReleaseAnimatedImage();
    if (image.empty())
        return;
    plat::Image* picture = VelourUI::GetImage(image);
    if (!picture || !VelourUI::IsGifImage(*picture))
        return;
    if (CVelourDialog* owner = GetOwner())
        m_pImage = owner->LoadImageW(picture, CSize(0, 0), this);
}

void CVelourImageView::LoadImageW(const std::wstring& path) {
    // The image is loaded at the view's maximum width and height, and playback starts right away
    // when auto-play was requested.
    const CSize size(GetMaxWidth(), GetMaxHeight());
    ReleaseAnimatedImage();
    if (CVelourDialog* owner = GetOwner())
        m_pImage = owner->LoadImageW(path, size, this, TRUE);
    if (m_bAutoPlay)
        Play();
}

// An animated image reports its own size for layout, whatever size the base would give.
void CVelourImageView::GetLayoutSize(CSize& size) {
    if (m_pImage) {
        size = m_pImage->GetImageSize();
        return;
    }
    CVelourView::GetLayoutSize(size);
}

void CVelourImageView::HandleLButtonDown(const CPoint&, BOOL& handled) {
    // A view that is not clickable leaves handled untouched, so the press passes on.
    if (!m_bClickAble)
        return;
    SetState(ViewState::Pressed);
    handled = TRUE;
}

void CVelourImageView::HandleLButtonUp(const CPoint&) { PostClick(this); }

void CVelourImageView::DrawForeground(HDC hdc) {
    const CRect r = GetRect();
    // Disabled views draw their static images greyed; the animated image is drawn as it is.
    const BOOL grey = IsEnable() ? FALSE : TRUE;
    const std::wstring bkg = GetBkgImage();
    if (!bkg.empty())
        CPaintHelper::DrawImage(hdc, r, bkg, 0, grey, FALSE);
    if (m_pImage) {
        const CSize size = m_pImage->GetImageSize();
        // The animated image is centered, not stretched. Example: a rect 100 wide with an image 40
        // wide gives left = r.left + 30. The 64-bit arithmetic keeps large coordinates from
        // wrapping.
        const int32_t left = static_cast<int32_t>(int64_t{r.left} + (int64_t{r.Width()} - size.cx) / 2);
        const int32_t top = static_cast<int32_t>(int64_t{r.top} + (int64_t{r.Height()} - size.cy) / 2);
        m_pImage->Draw(hdc, CRect(left, top, left + size.cx, top + size.cy));
        return;
    }
    CPaintHelper::DrawImage(hdc, r, GetImage(), 0, grey, FALSE);
}

BOOL CVelourImageView::IsImageVisible() { return IsVisible(); }

void CVelourImageView::RedrawImageObject() { RedrawView(FALSE); }

// Passing FALSE only clears the flag; it does not stop an animation that is already playing.
void CVelourImageView::SetAutoPlay(BOOL autoPlay) {
    m_bAutoPlay = autoPlay;
    if (autoPlay)
        Play();
}

void CVelourImageView::Play() {
    if (m_pImage)
        m_pImage->Play();
}

void CVelourImageView::Stop() {
    if (m_pImage)
        m_pImage->Stop();
}

// ---- CVelourImageViewEx ----

CVelourImageViewEx::CVelourImageViewEx(CVelourView* parent) : CVelourView(parent) {}

CVelourView* CVelourImageViewEx::Create(CVelourView* parent) { return new CVelourImageViewEx(parent); }

void CVelourImageViewEx::HandleTimer(uint32_t) {
    // A hidden view keeps its frame and does not repaint.
    if (!IsVisible())
        return;
    ++m_nCurFrame;
    // The frame wraps to 0. With 4 frames the sequence is 0,1,2,3,0. With one frame or none it
    // stays at 0.
    if (m_nCurFrame >= VelourUI::GetImageFrameCount(GetImage()))
        m_nCurFrame = 0;
    RedrawView(TRUE);
}

std::wstring CVelourImageViewEx::GetClassNameW() const { return L"CVelourImageViewEx"; }

// Elapse is read before AutoPlay, so the timer that auto-play starts uses the configured period.
void CVelourImageViewEx::InitAttribute(const CXMLNode& node) {
    CVelourView::InitAttribute(node);
    std::wstring value;
    if (node.GetAttribute(L"Elapse", value))
        SetElapse(VelourUI::StringToLong(value));
    if (node.GetAttribute(L"AutoPlay", value) && CStringHelper::StringToBool(value))
        SetAutoPlay(TRUE);
}

void CVelourImageViewEx::SetImage(const std::wstring& image) {
    // The timer is stopped and the frame reset before the name changes, so the new image is never
    // drawn at a frame index left over from the old one.
    Stop();
    CVelourView::SetImage(image);
}

void CVelourImageViewEx::HandleLButtonDown(const CPoint&, BOOL& handled) {
    if (!m_bClickAble)
        return;
    SetState(ViewState::Pressed);
    handled = TRUE;
}

void CVelourImageViewEx::HandleLButtonUp(const CPoint&) { PostClick(this); }

void CVelourImageViewEx::DrawForeground(HDC hdc) {
    CPaintHelper::DrawImage(hdc, GetRect(), GetImage(), m_nCurFrame, FALSE, FALSE);
}

void CVelourImageViewEx::SetAutoPlay(BOOL autoPlay) {
    m_bAutoPlay = autoPlay;
    if (autoPlay)
        Play();
}

void CVelourImageViewEx::Play() {
    // Playback always restarts from frame 0. Timer id 0 is the one that Stop kills.
    m_nCurFrame = 0;
    // A period below 1 ms would spin the timer.
    SetTimer(0, static_cast<uint32_t>(m_nElapse > 0 ? m_nElapse : 1));
}

void CVelourImageViewEx::Stop() {
    m_nCurFrame = 0;
    KillTimer(0);
}

}  // namespace UI
