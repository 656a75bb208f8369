// Shakes a top-level window through a fixed pattern of small moves, to show
// that it refuses what the user did. One shaker per window, driven by a 30 ms
// timer on the main window; it deletes itself when its passes are done.
#pragma once

#include "plat/types.h"
#include "velourui/Geometry.h"

#include <cstdint>

namespace UI {

class CShakeHelper {
public:
    // Moves per pass; each pass leaves the window where it started.
    static constexpr int32_t kStepCount = 13;
    // Milliseconds between two moves.
    static constexpr uint32_t kElapse = 30;

    // Starts shaking the window for that many passes (below 1: one pass).
    // Nothing when the window is already shaking, or when there is no main
    // window to run the timer on.
    static void Shake(HWND hwnd, int32_t cycles);
    // Whether the window has a running shaker.
    static BOOL IsShaking(HWND hwnd);
    // The move (dx, dy) of a step of the pattern, 0 to 12.
    static CPoint GetOffset(int32_t step);

    // The timer's callback: the event is the shaker's key; one step.
    static void TimerProc(HWND hwnd, UINT message, UINT_PTR event, DWORD time);

    CShakeHelper(const CShakeHelper&) = delete;
    CShakeHelper& operator=(const CShakeHelper&) = delete;

private:
    CShakeHelper(HWND hwnd, int32_t cycles);
    // Leaves the map of shakers.
    ~CShakeHelper();

    // Takes the window's rectangle and starts the timer; FALSE when no timer
    // could be started.
    BOOL Start();
    // One move; may delete the shaker.
    void Step();

    int32_t m_step = 0;
    int32_t m_cycle = 0;
    int32_t m_cycles = 1;
    CRect m_rect;
    HWND m_hWnd;
    // The timer's event id: a serial, never the shaker's address.
    UINT_PTR m_timerId = 0;
    HWND m_hTimerWnd;
};

}  // namespace UI
