// Scope guard that suspends a view's repainting for the length of a block
// and repaints the view once when the block ends, however it ends.
#pragma once

namespace UI {

class CVelourView;

class CRedrawLock {
public:
    explicit CRedrawLock(CVelourView* view);
    ~CRedrawLock();

    CRedrawLock(const CRedrawLock&) = delete;
    CRedrawLock& operator=(const CRedrawLock&) = delete;

private:
    CVelourView* m_pView;
};

}  // namespace UI
