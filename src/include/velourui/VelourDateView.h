// The date field: shows a date between 1 January 1971 and 31 December 2050
// as text (child 100001) in the form of "IDS_DATE_FORMAT". The owner reads
// it with GetDate.
#pragma once

#include "velourui/VelourRelativeLayout.h"

#include <cstdint>
#include <string>

namespace UI {

class CVelourDateView : public CVelourRelativeLayout {
public:
    static constexpr int32_t ID_TEXT = 100001;
    // The view under which the calendar opens.
    static constexpr int32_t ID_ANCHOR = 100002;

    explicit CVelourDateView(CVelourView* parent = nullptr);
    // Registered as "VelourDateView".
    static CVelourView* Create(CVelourView* parent);

    std::wstring GetClassNameW() const override;
    // Finds the text view and shows today.
    void HandleBuildFinish() override;
    void HandleMouseEnter() override;
    void HandleMouseLeave() override;
    // Opens the calendar under the anchor view.
    void HandleLButtonDown(const CPoint& point, BOOL& handled) override;
    // The view's image with the frame of its state, then the children.
    void DrawForeground(HDC hdc) override;

    // The year is clamped to 1971..2050, the month to 1..12 and the day to
    // the days of that month.
    void SetDate(long year, long month, long day);
    void GetDate(long& year, long& month, long& day) const;
    // The local date of the timestamp (seconds since 1970).
    void SetTimestamp(unsigned long long time);
    // Limits for the calendar; 0 = none.
    void SetMinTimestamp(unsigned long long time) { m_minTimestamp = time; }
    void SetMaxTimestamp(unsigned long long time) { m_maxTimestamp = time; }
    unsigned long long GetMinTimestamp() const { return m_minTimestamp; }
    unsigned long long GetMaxTimestamp() const { return m_maxTimestamp; }

private:
    long m_year = 1971;
    long m_month = 1;
    long m_day = 1;
    unsigned long long m_minTimestamp = 0;
    unsigned long long m_maxTimestamp = 0;
    CVelourView* m_pText = nullptr;
};

}  // namespace UI
