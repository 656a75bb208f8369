// The time-of-day field: hours, minutes and seconds as two-digit texts, each
// with a button that lowers it and one that raises it. Its look comes from the
// children its layout gives it; the owner reads the value with GetTime.
#pragma once

#include "velourui/VelourRelativeLayout.h"

#include <cstdint>
#include <string>

namespace UI {

class CVelourTimeView : public CVelourRelativeLayout {
    VELOUR_DECLARE_MESSAGE_MAP()
public:
    static constexpr int32_t ID_HOUR_TEXT = 100001;
    static constexpr int32_t ID_LAST_HOUR = 100002;
    static constexpr int32_t ID_NEXT_HOUR = 100003;
    static constexpr int32_t ID_MINUTE_TEXT = 100011;
    static constexpr int32_t ID_LAST_MINUTE = 100012;
    static constexpr int32_t ID_NEXT_MINUTE = 100013;
    static constexpr int32_t ID_SECOND_TEXT = 100021;
    static constexpr int32_t ID_LAST_SECOND = 100022;
    static constexpr int32_t ID_NEXT_SECOND = 100023;

    explicit CVelourTimeView(CVelourView* parent = nullptr);
    // Registered as "VelourTimeView".
    static CVelourView* Create(CVelourView* parent);

    std::wstring GetClassNameW() const override;
    // Finds the nine children, then shows the local time of now.
    void HandleBuildFinish() override;
    void HandleMouseEnter() override;
    void HandleMouseLeave() override;
    // The view's image with the frame of its state, then the children.
    void DrawForeground(HDC hdc) override;

    // Stores the values; each unit whose text and buttons exist clamps and
    // shows its own.
    void SetTime(long hour, long minute, long second);
    void GetTime(long& hour, long& minute, long& second) const;
    // The local time of day of the timestamp (seconds since 1970).
    void SetTimestamp(unsigned long long time);

    void OnBtnClickedLastHour(UINT code, WPARAM id, LPARAM source);
    void OnBtnClickedNextHour(UINT code, WPARAM id, LPARAM source);
    void OnBtnClickedLastMinute(UINT code, WPARAM id, LPARAM source);
    void OnBtnClickedNextMinute(UINT code, WPARAM id, LPARAM source);
    void OnBtnClickedLastSecond(UINT code, WPARAM id, LPARAM source);
    void OnBtnClickedNextSecond(UINT code, WPARAM id, LPARAM source);

private:
    // One unit: its value, its text and its two buttons.
    struct Unit {
        long value = 0;
        long maximum = 0;
        CVelourView* text = nullptr;
        CVelourView* last = nullptr;
        CVelourView* next = nullptr;
    };
    // Clamps to 0..maximum, shows the two digits and disables the button
    // that would leave the range; nothing when a part of the unit is absent.
    static void Update(Unit& unit, long value);
    void Step(Unit& unit, long delta);

    Unit m_hour{23, 23};
    Unit m_minute{59, 59};
    Unit m_second{59, 59};
};

}  // namespace UI
