// A short notice over the top of a dialog: a 300 x 32 strip with a
// background picture, an optional icon and one line of white text that fades
// in after a delay, stays a while, fades out and deletes itself. A text too
// long for one line is folded and the strip grows to hold it (within the
// dialog), so that no notice loses its end.
#pragma once

#include "velourui/VelourFloatLayout.h"

#include <cstdint>
#include <string>

namespace UI {

class CVelourDialog;

class CVelourToast : public CVelourFloatLayout {
public:
    // Timers: 1 shows after the delay, 2 fades in, 3 starts the fade-out, 4
    // fades out.
    static constexpr uint32_t TIMER_SHOW = 1;
    static constexpr uint32_t TIMER_FADE_IN = 2;
    static constexpr uint32_t TIMER_HIDE = 3;
    static constexpr uint32_t TIMER_FADE_OUT = 4;
    static constexpr uint32_t FADE_STEP_MS = 25;
    static constexpr int32_t FADE_STEP = 25;
    static constexpr int32_t WIDTH = 300;
    static constexpr int32_t HEIGHT = 32;
    // Above and below the lines of a folded text.
    static constexpr int32_t FOLD_MARGIN = 6;

    explicit CVelourToast(CVelourView* parent = nullptr);
    ~CVelourToast() override;
    // Registered as "VelourToast".
    static CVelourView* Create(CVelourView* parent);
    // Makes a hidden toast on the dialog at the top offset and starts its
    // show and hide timers. The dialog owns it.
    static CVelourToast* ShowOnDialog(CVelourDialog* dialog, const std::wstring& text, int32_t iconIndex, int32_t top,
                                      int32_t showSeconds, int32_t delaySeconds);
    // The strip's height for the text: HEIGHT when it fits one line, else
    // its folded lines with a margin, at most what the dialog has below the
    // top offset.
    static int32_t HeightFor(CVelourDialog* dialog, const std::wstring& text, int32_t iconIndex, int32_t top);

    void HandleTimer(uint32_t id) override;
    std::wstring GetClassNameW() const override;
    void DrawForeground(HDC hdc) override;

    // Frame of "ToastIcon.png"; -1 for none.
    void SetIconIndex(int32_t index) { m_iconIndex = index; }
    int32_t GetIconIndex() const { return m_iconIndex; }
    // 0..255, over the whole strip.
    int32_t GetAlpha() const { return m_alpha; }
    // Where the text goes inside the strip (strip coordinates).
    CRect GetTextRect() const;

private:
    // The owner window shows its frame now.
    void UpdateOwner();

    int32_t m_iconIndex = -1;
    int32_t m_alpha = 0;
};

}  // namespace UI
