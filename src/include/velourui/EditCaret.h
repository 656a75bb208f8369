// The blinking insertion mark of an edit view: a one-pixel child view with a
// timer of its own. It holds the caret index, scrolls the edit view to keep
// itself in sight and tells the input method where the user types.
#pragma once

#include "plat/types.h"
#include "velourui/VelourView.h"

namespace UI {

class CVelourEditViewImpl;

class CVelourEditCaret : public CVelourView {
public:
    static constexpr uint32_t kBlinkTimer = 0;
    static constexpr uint32_t kBlinkMs = 500;

    CVelourEditCaret(CVelourEditViewImpl* context, CVelourView* editView);
    ~CVelourEditCaret() override;

    void HandleTimer(uint32_t id) override;
    void SetRect(const CRect& rect) override;
    void DrawForeground(HDC hdc) override;

    // Places the caret at its index and scrolls it into view.
    void UpdatePosition();
    // Focus gained (blinking) or lost (hidden).
    void Show(BOOL show);
    int32_t GetPos() const { return m_position; }
    void SetPos(int32_t pos) { m_position = pos; }
    // The blink phase: the line is drawn while TRUE.
    BOOL IsShown() const { return m_shown; }
    // The context goes before the view tree frees the caret.
    void DetachContext() { m_pContext = nullptr; }

private:
    BOOL IsEditReadOnly() const;
    BOOL IsEditSelected() const;

    int32_t m_position = 0;
    BOOL m_shown = FALSE;
    CVelourEditViewImpl* m_pContext;
};

}  // namespace UI
