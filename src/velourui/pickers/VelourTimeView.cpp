/*
 * Shows an hour, minute and second picker built from three units. Each unit has a text child, a
 * "last" button and a "next" button, and keeps its value within 0 and its maximum. The buttons
 * step a unit by one and disable themselves at either end, without wrapping into the next unit.
 * The view starts at the current local time once its children are built, and GetTime reads back
 * the three values.
 */
#include "velourui/VelourTimeView.h"

#include <ctime>

#include "velourui/AutoRun.h"
#include "velourui/PaintHelper.h"
#include "velourui/VelourFactory.h"
#include "velourui/VelourUIHelper.h"

namespace UI {

namespace {
void Register() { CVelourFactory::GetInstance()->Register("CVelourTimeView", &CVelourTimeView::Create); }
const CAutoRun s_register(&Register);
}  // namespace

VELOUR_BEGIN_MESSAGE_MAP(CVelourTimeView, CVelourView)
    messageMap.AddCommandHandle(ID_LAST_HOUR, &CVelourTimeView::OnBtnClickedLastHour);
    messageMap.AddCommandHandle(ID_NEXT_HOUR, &CVelourTimeView::OnBtnClickedNextHour);
    messageMap.AddCommandHandle(ID_LAST_MINUTE, &CVelourTimeView::OnBtnClickedLastMinute);
    messageMap.AddCommandHandle(ID_NEXT_MINUTE, &CVelourTimeView::OnBtnClickedNextMinute);
    messageMap.AddCommandHandle(ID_LAST_SECOND, &CVelourTimeView::OnBtnClickedLastSecond);
    messageMap.AddCommandHandle(ID_NEXT_SECOND, &CVelourTimeView::OnBtnClickedNextSecond);
VELOUR_END_MESSAGE_MAP()

CVelourTimeView::CVelourTimeView(CVelourView* parent) : CVelourRelativeLayout(parent) { SetRedrawAllChild(TRUE); }

CVelourView* CVelourTimeView::Create(CVelourView* parent) { return new CVelourTimeView(parent); }

std::wstring CVelourTimeView::GetClassNameW() const { return L"CVelourTimeView"; }

// Each unit gets its three children here; Update does nothing for a unit that lacks any of them.
void CVelourTimeView::HandleBuildFinish() {
    CVelourRelativeLayout::HandleBuildFinish();
    m_hour.text = GetChildById(ID_HOUR_TEXT);
    m_hour.last = GetChildById(ID_LAST_HOUR);
    m_hour.next = GetChildById(ID_NEXT_HOUR);
    m_minute.text = GetChildById(ID_MINUTE_TEXT);
    m_minute.last = GetChildById(ID_LAST_MINUTE);
    m_minute.next = GetChildById(ID_NEXT_MINUTE);
    m_second.text = GetChildById(ID_SECOND_TEXT);
    m_second.last = GetChildById(ID_LAST_SECOND);
    m_second.next = GetChildById(ID_NEXT_SECOND);
    SetTimestamp(static_cast<unsigned long long>(std::time(nullptr)));
}

void CVelourTimeView::HandleMouseEnter() {
    SetState(ViewState::Hot);
    RedrawView(FALSE);
    CVelourRelativeLayout::HandleMouseEnter();
}

void CVelourTimeView::HandleMouseLeave() {
    SetState(ViewState::Normal);
    if (IsVisible()) RedrawView(FALSE);
    CVelourRelativeLayout::HandleMouseLeave();
}

// The view state is passed along with the image, so hover and normal can be drawn differently.
void CVelourTimeView::DrawForeground(HDC hdc) {
    const std::wstring image = GetImage();
    if (!image.empty()) CPaintHelper::DrawImage(hdc, GetRect(), image, static_cast<int32_t>(GetState()));
    CVelourView::DrawForeground(hdc);
}

// Clamps the value to [0, unit.maximum], shows it with two digits and sets the buttons. With a
// maximum of 59, a value of -1 becomes 0 and disables "last", and 60 becomes 59 and disables
// "next".
void CVelourTimeView::Update(Unit& unit, long value) {
    if (unit.text == nullptr || unit.last == nullptr || unit.next == nullptr) return;
    unit.value = value < 0 ? 0 : (value > unit.maximum ? unit.maximum : value);
    unit.text->SetText(CVelourUIHelper::TwoDigitString(static_cast<int32_t>(unit.value)));
    // Only a Disabled button is put back to Normal, so a button that is hot or pressed keeps that
    // state.
    const auto setDisabled = [](CVelourView* button, bool disabled) {
        if (disabled)
            button->SetState(ViewState::Disabled);
        else if (button->GetState() == ViewState::Disabled)
            button->SetState(ViewState::Normal);
    };
    setDisabled(unit.last, unit.value == 0);
    setDisabled(unit.next, unit.value == unit.maximum);
}

void CVelourTimeView::SetTime(long hour, long minute, long second) {
    // The raw values are stored first; each Update then replaces them with the clamped value
    // shown.
    m_hour.value = hour;
    m_minute.value = minute;
    m_second.value = second;
    Update(m_hour, hour);
    Update(m_minute, minute);
    Update(m_second, second);
}

void CVelourTimeView::GetTime(long& hour, long& minute, long& second) const {
    hour = m_hour.value;
    minute = m_minute.value;
    second = m_second.value;
}

// Converts with the local time zone. If conversion fails, the time is left unchanged.
void CVelourTimeView::SetTimestamp(unsigned long long time) {
    const std::time_t t = static_cast<std::time_t>(time);
    std::tm local{};
    if (::localtime_r(&t, &local) == nullptr) return;
    SetTime(local.tm_hour, local.tm_min, local.tm_sec);
}

// Steps from the stored value. At either end the result clamps back to the same value, so a click
// there changes nothing but the redraw.
void CVelourTimeView::Step(Unit& unit, long delta) {
    Update(unit, unit.value + delta);
    RedrawView(FALSE);
}

void CVelourTimeView::OnBtnClickedLastHour(UINT, WPARAM, LPARAM) { Step(m_hour, -1); }
void CVelourTimeView::OnBtnClickedNextHour(UINT, WPARAM, LPARAM) { Step(m_hour, 1); }
void CVelourTimeView::OnBtnClickedLastMinute(UINT, WPARAM, LPARAM) { Step(m_minute, -1); }
void CVelourTimeView::OnBtnClickedNextMinute(UINT, WPARAM, LPARAM) { Step(m_minute, 1); }
void CVelourTimeView::OnBtnClickedLastSecond(UINT, WPARAM, LPARAM) { Step(m_second, -1); }
void CVelourTimeView::OnBtnClickedNextSecond(UINT, WPARAM, LPARAM) { Step(m_second, 1); }

}  // namespace UI
