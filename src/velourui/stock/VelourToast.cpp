/*
 * Shows a short notice as a strip floating in a dialog. The strip fades in after a delay, fades
 * out after a showing time and then removes itself. ShowOnDialog builds the toast hidden, sizes it
 * with HeightFor and arms two timers. HandleTimer steps m_alpha through show, fade-in, hide and
 * fade-out, and asks the owner to repaint at each step. DrawForeground paints the background, an
 * optional icon and the text into a memory bitmap and blends it at m_alpha. HeightFor and
 * DrawForeground both use TextLeft and Folds, so the strip is measured and drawn with the same
 * text width.
 */
#include "velourui/VelourToast.h"

#include <algorithm>

#include "plat/gdi.h"
#include "velourui/AutoRun.h"
#include "velourui/VelourDialog.h"
#include "velourui/VelourFactory.h"
#include "velourui/VelourUI.h"
#include "velourui/VelourUIHelper.h"

namespace UI {

namespace {
// Registers Create under the class name so the factory can build a toast from that name.
void RegisterToast() { CVelourFactory::GetInstance()->Register("CVelourToast", &CVelourToast::Create); }
// A namespace-scope object, so it is constructed during static initialisation, holding
// RegisterToast.
const CAutoRun s_register(&RegisterToast);

const wchar_t kBackground[] = L"ToastBkg.png";
const wchar_t kIcon[] = L"ToastIcon.png";
const wchar_t kFont[] = L"ID_FONT_NORMAL";

// Where the text starts in the strip: after the icon when there is one.
int32_t TextLeft(int32_t iconIndex) { return iconIndex == -1 ? 5 : 5 + VelourUI::GetImageSize(kIcon).cx + 3; }

// The text does not fit one line of that width.
bool Folds(const std::wstring& text, int32_t width) {
    // Measured without folding (the FALSE flag), so cx is the width of the whole text on one line.
    return CVelourUIHelper::MesureSize(CRect(0, 0, width, CVelourToast::HEIGHT), text, kFont, FALSE).cx > width;
}
}  // namespace

CVelourToast::CVelourToast(CVelourView* parent) : CVelourFloatLayout(parent) {}

CVelourToast::~CVelourToast() = default;

CVelourView* CVelourToast::Create(CVelourView* parent) { return new CVelourToast(parent); }

CVelourToast* CVelourToast::ShowOnDialog(CVelourDialog* dialog, const std::wstring& text, int32_t iconIndex,
                                         int32_t top, int32_t showSeconds, int32_t delaySeconds) {
    if (dialog == nullptr) return nullptr;
    auto* toast = new CVelourToast(dialog);
    toast->SetIconIndex(iconIndex);
    // Stays hidden until TIMER_SHOW fires; the strip is WIDTH wide, centred horizontally and top
    // pixels below the parent's top.
    toast->SetState(ViewState::Hidden);
    toast->SetText(text);
    toast->SetLayoutWidth(WIDTH);
    toast->SetLayoutHeight(HeightFor(dialog, text, iconIndex, top));
    toast->SetLayoutAlignParentTop(top);
    toast->SetLayoutAlignParentHorizontalCenter(0);
    // Negative times count as none; a day is more than any notice needs and
    // keeps the milliseconds inside 32 bits.
    const int64_t delay = std::clamp<int64_t>(delaySeconds, 0, 86400);
    const int64_t show = std::clamp<int64_t>(showSeconds, 0, 86400);
    toast->SetTimer(TIMER_SHOW, static_cast<uint32_t>(delay * 1000));
    // Both timers count from now, so the hide time includes the delay: delaySeconds 2 and
    // showSeconds 3 give TIMER_SHOW at 2000 ms and TIMER_HIDE at 5000 ms. The largest possible
    // sum, 172800000 ms, fits in uint32_t.
    toast->SetTimer(TIMER_HIDE, static_cast<uint32_t>((show + delay) * 1000));
    return toast;
}

int32_t CVelourToast::HeightFor(CVelourDialog* dialog, const std::wstring& text, int32_t iconIndex, int32_t top) {
    // This is the text width GetTextRect gives for a WIDTH-wide strip, so the fold decision here
    // matches the one in DrawForeground.
    const int32_t width = WIDTH - 5 - TextLeft(iconIndex);
    // If there is no room for text, or the text fits on one line, the strip keeps its base HEIGHT.
    if (width <= 0 || !Folds(text, width)) return HEIGHT;
    const CSize folded = CVelourUIHelper::MesureSize(CRect(0, 0, width, HEIGHT), text, kFont, TRUE);
    // The folded text height plus FOLD_MARGIN above and below, never less than HEIGHT.
    int32_t height = std::max(HEIGHT, folded.cy + 2 * FOLD_MARGIN);
    // Kept inside the dialog: what does not fit there ends in "..." then.
    if (dialog != nullptr) {
        // Room is the client height below the toast's top offset, less 2 pixels; the result still
        // never drops below HEIGHT, even when room is smaller.
        const int32_t room = dialog->GetClientRect().Height() - std::max(top, 0) - 2;
        height = std::max(HEIGHT, std::min(height, room));
    }
    return height;
}

std::wstring CVelourToast::GetClassNameW() const { return L"CVelourToast"; }

void CVelourToast::UpdateOwner() {
    if (CVelourDialog* owner = GetOwner()) owner->UpdateWindow();
}

void CVelourToast::HandleTimer(uint32_t id) {
    switch (id) {
    case TIMER_SHOW: {
        SetState(ViewState::Normal);
        // The owner lays itself out again so that the toast gets its place.
        if (CVelourDialog* owner = GetOwner()) owner->SetRect(owner->GetRect());
        UpdateOwner();
        SetTimer(TIMER_FADE_IN, FADE_STEP_MS);
        // TIMER_SHOW fires once: it is killed as soon as the toast is shown and fading in.
        KillTimer(TIMER_SHOW);
        break;
    }
    case TIMER_FADE_IN:
        // Each tick raises alpha by FADE_STEP; at 255 alpha is pinned and the fade-in timer stops.
        m_alpha += FADE_STEP;
        if (m_alpha >= 255) {
            m_alpha = 255;
            KillTimer(TIMER_FADE_IN);
        }
        UpdateOwner();
        break;
    case TIMER_HIDE:
        // TIMER_HIDE only starts the fade-out; the toast goes away once alpha reaches 0.
        SetTimer(TIMER_FADE_OUT, FADE_STEP_MS);
        KillTimer(TIMER_HIDE);
        break;
    case TIMER_FADE_OUT:
        // A fade-out that starts while fading in takes over from it.
        KillTimer(TIMER_FADE_IN);
        m_alpha -= FADE_STEP;
        if (m_alpha <= 0) {
            m_alpha = 0;
            KillTimer(TIMER_FADE_OUT);
        }
        UpdateOwner();
        if (m_alpha == 0) {
            // Ends the toast and its timers; nothing of it is touched after.
            if (CVelourView* parent = GetParent()) parent->DeleteChild(this);
        }
        break;
    default:
        break;
    }
}

CRect CVelourToast::GetTextRect() const {
    const CRect rect = GetRect();
    // In toast-local coordinates: from TextLeft to 5 pixels short of the right edge, at full
    // height.
    return CRect(TextLeft(m_iconIndex), 0, rect.Width() - 5, rect.Height());
}

void CVelourToast::DrawForeground(HDC hdc) {
    const CRect rect = GetRect();
    const int32_t w = rect.Width();
    const int32_t h = rect.Height();
    if (w <= 0 || h <= 0 || m_alpha <= 0) return;
    HDC memDC = ::CreateCompatibleDC(hdc);
    if (memDC == nullptr) return;
    HBITMAP bitmap = VelourUI::CreateCompatibleBitmap(hdc, w, h);
    if (bitmap == nullptr) {
        ::DeleteDC(memDC);
        return;
    }
    HGDIOBJ old = ::SelectObject(memDC, bitmap);

    VelourUI::DrawImage(memDC, CRect(0, 0, w, h), kBackground, 0);
    if (m_iconIndex != -1) {
        const CSize icon = VelourUI::GetImageSize(kIcon);
        const int32_t top = (h - icon.cy) / 2;
        VelourUI::DrawImage(memDC, CRect(5, top, 5 + icon.cx, top + icon.cy), kIcon, m_iconIndex);
    }
    const CRect textRect = GetTextRect();
    // The same single-line test as in HeightFor with the same width, so a strip measured as one
    // line is drawn as one line.
    if (!Folds(GetText(), textRect.Width())) {
        VelourUI::DrawTextW(memDC, textRect, GetText(), kFont, L"ID_COLOR_WHITE",
                            DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    } else {
        // Folded as the strip's height was measured, the lines centred in it.
        CRect lines(textRect.left, FOLD_MARGIN, textRect.right, h - FOLD_MARGIN);
        const std::wstring text = VelourUI::MesureText(lines, GetText(), kFont, TRUE, 0);
        const int32_t used = CVelourUIHelper::MesureSize(lines, text, kFont, TRUE).cy;
        // Centres the folded block vertically; a block taller than the strip starts at 0.
        lines.top = std::max<int32_t>(0, (h - used) / 2);
        lines.bottom = lines.top + used;
        VelourUI::DrawTextW(memDC, lines, text, kFont, L"ID_COLOR_WHITE",
                            DT_CENTER | DT_WORDBREAK | DT_EDITCONTROL | DT_NOPREFIX);
    }

    // Blends using the bitmap's own per-pixel alpha scaled by m_alpha, which produces the fade.
    BLENDFUNCTION blend{AC_SRC_OVER, 0, static_cast<BYTE>(m_alpha), AC_SRC_ALPHA};
    ::AlphaBlend(hdc, rect.left, rect.top, w, h, memDC, 0, 0, w, h, blend);

    ::SelectObject(memDC, old);
    ::DeleteObject(bitmap);
    ::DeleteDC(memDC);
}

}  // namespace UI
