// What the dialog's frame services and front-ends add beside the dialog
// itself: the loading overlay, the procedure of the shared images' timer,
// and two small helpers of the edit commands and the debug inspection.
#pragma once

#include <string>

#include "plat/gdi.h"
#include "plat/types.h"
#include "velourui/Geometry.h"
#include "velourui/VelourFloatLayout.h"

namespace UI {

class CVelourDialog;

// The veil a dialog shows over itself, or over everything but one button,
// while work is in progress. Built from "ButtonLoadingLayout.xml": a view
// with id 100000 (placed over the covered button) and a text view with id
// 100002 (the loading text).
class CVelourLoadingLayout : public CVelourFloatLayout {
public:
    // Made as a child of the dialog.
    explicit CVelourLoadingLayout(CVelourDialog* dialog);
    ~CVelourLoadingLayout() override;

    // Arranged like a float layout; the covered button's place goes to the
    // child 100000.
    void SetRect(const CRect& rect) override;
    // With a button: the veil everywhere but over the button, whose image
    // stays visible; then the children.
    void DrawForeground(HDC hdc) override;

    // Builds the content; an all-zero rect covers the client area below the
    // title band, any other rect is where the overlay stays.
    void Init(const CRect& rect);
    void ShowText(const std::wstring& text, const CRect& rect);
    void ShowButton(CVelourView* button, const CRect& rect);
    // The covered button's loading indicator off.
    void StopButton();
    CRect GetFixedRect() const { return m_rcFixed; }
    CVelourView* GetButton() const { return m_pButton; }

    // Whether the overlay exists now; nothing is dereferenced to answer.
    static bool IsLive(const void* overlay);

private:
    CVelourDialog* m_pDialog;
    CVelourView* m_pButton = nullptr;
    CRect m_rcFixed;
};

// The shared images' timer on the main dialog's window: advances the frames
// of that window's dialog.
void ImageTimerProc(HWND hwnd, UINT message, UINT_PTR id, DWORD time);
// The view itself or its nearest ancestor below the owner dialog that is an
// edit list view; null when there is none.
CVelourView* FindEditListViewAncestor(CVelourView* view);
// The debug inspection's answer: id, class name without its first letter,
// rect (left, top, width, height) and size, on three lines.
std::wstring BuildSpyInfo(CVelourView* view);

}  // namespace UI
