// The drag image: a small topmost, click-through window that shows the
// dragged view's picture and follows the cursor, keeping the point where the
// drag started under it.
#pragma once

#include <functional>

#include "plat/gdi.h"
#include "plat/types.h"
#include "velourui/Geometry.h"

#include "velourui/VelourDialog.h"

namespace UI {

class CVelourView;
class CVelourEditView;

class CDropSourceWindow : public CVelourDialog {
public:
    ~CDropSourceWindow() override;

    // A shown drag image of the view, for a drag that started at point (in
    // the view's owner window); null when the window could not be made.
    static CDropSourceWindow* Show(CVelourView* view, const CPoint& point);
    static CDropSourceWindow* Show(CVelourEditView* editView, const CPoint& point);

    void DrawBackground(HDC hdc) override;
    void OnInitDialog() override;

    // Moves the window so that the grab point stays under the cursor.
    void FollowCursor();

    const CSize& GetImageSize() const { return m_imageSize; }
    const CPoint& GetGrabOffset() const { return m_grabOffset; }

private:
    CDropSourceWindow();
    // The window over rect of the owner, its image painted by paint into a
    // bitmap whose origin is the rectangle's corner.
    static CDropSourceWindow* Make(CVelourDialog* owner, const CRect& rect, const CPoint& point,
                                   const std::function<void(HDC)>& paint);

    HDC m_hMemDC = nullptr;
    HBITMAP m_hBitmap = nullptr;
    CSize m_imageSize;
    // Cursor minus the image's top-left corner, screen pixels.
    CPoint m_grabOffset;
};

}  // namespace UI
