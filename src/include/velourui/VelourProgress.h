// A progress bar: frame 0 of its image as the track, frame 1 filled to a
// 64-bit position within a 64-bit range.
#pragma once

#include "velourui/VelourView.h"

#include <cstdint>
#include <string>

namespace UI {

class CVelourProgress : public CVelourView {
public:
    explicit CVelourProgress(CVelourView* parent = nullptr);
    // Registered as "VelourProgress".
    static CVelourView* Create(CVelourView* parent);

    std::wstring GetClassNameW() const override;
    // The view base's attributes, then "Range" and "Pos".
    void InitAttribute(const CXMLNode& node) override;
    void DrawForeground(HDC hdc) override;

    uint64_t GetPos() const { return m_nPos; }
    // Above the range: asserts and takes the range. No redraw.
    void SetPos(uint64_t pos);
    uint64_t GetRange() const { return m_nRange; }
    // Stores only.
    void SetRange(uint64_t range) { m_nRange = range; }

protected:
    // Subclasses may write both directly; they keep Pos within Range.
    uint64_t m_nPos = 0;
    uint64_t m_nRange = 0;
};

}  // namespace UI
