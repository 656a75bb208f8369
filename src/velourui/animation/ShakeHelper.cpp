#include "velourui/ShakeHelper.h"

#include "plat/debug.h"
#include "plat/user.h"
#include "velourui/TimerListener.h"
#include "velourui/VelourUI.h"

#include <map>

namespace UI {

namespace {

// Each move is relative to the previous position; one pass adds up to
// (0, 0), so the window ends where it started.
constexpr int32_t kOffsets[CShakeHelper::kStepCount][2] = {
    {-4, -3}, {3, 6}, {3, -4}, {-2, -2}, {3, 5}, {-5, -5}, {3, 6},
    {3, -6},  {1, 3}, {-6, 1}, {3, -4},  {-6, 6}, {4, -3},
};

// The shaker of each window; a window has at most one.
std::map<HWND, CShakeHelper*>& Shakers() {
    static std::map<HWND, CShakeHelper*> shakers;
    return shakers;
}

// Running shakers by timer key. Keys are serials: a tick still queued for a
// shaker that has ended can never reach a newer one at the same address.
std::map<UINT_PTR, CShakeHelper*>& Timers() {
    static std::map<UINT_PTR, CShakeHelper*> timers;
    return timers;
}

UINT_PTR g_nextKey = 1;

}  // namespace

void CShakeHelper::Shake(HWND hwnd, int32_t cycles) {
    if (!hwnd || Shakers().count(hwnd) != 0)
        return;
    auto* shaker = new CShakeHelper(hwnd, cycles);
    Shakers()[hwnd] = shaker;
    if (!shaker->Start())
        delete shaker;
}

BOOL CShakeHelper::IsShaking(HWND hwnd) {
    return Shakers().count(hwnd) != 0 ? TRUE : FALSE;
}

CPoint CShakeHelper::GetOffset(int32_t step) {
    if (step < 0 || step >= kStepCount)
        return CPoint();
    return CPoint(kOffsets[step][0], kOffsets[step][1]);
}

void CShakeHelper::TimerProc(HWND, UINT, UINT_PTR event, DWORD) {
    if (event == 0)
        return;
    auto it = Timers().find(event);
    if (it != Timers().end())
        it->second->Step();
}

// A pass count below 1 would never reach its end: one pass instead.
CShakeHelper::CShakeHelper(HWND hwnd, int32_t cycles) : m_cycles(cycles < 1 ? 1 : cycles), m_hWnd(hwnd) {}

CShakeHelper::~CShakeHelper() {
    auto it = Shakers().find(m_hWnd);
    VELOUR_ASSERT(it != Shakers().end());
    if (it != Shakers().end() && it->second == this)
        Shakers().erase(it);
    if (m_timerId != 0) {
        Timers().erase(m_timerId);
        ::KillTimer(m_hTimerWnd, m_timerId);
    }
}

BOOL CShakeHelper::Start() {
    m_step = 0;
    m_cycle = 0;
    RECT rect{};
    ::GetWindowRect(m_hWnd, &rect);
    m_rect = rect;
    m_hTimerWnd = CTimerListener::GetTimerHWND();
    if (!m_hTimerWnd)
        return FALSE;
    const UINT_PTR key = g_nextKey++;
    if (g_nextKey == 0)
        g_nextKey = 1;
    if (::SetTimer(m_hTimerWnd, key, kElapse, &CShakeHelper::TimerProc) == 0)
        return FALSE;
    m_timerId = key;
    Timers()[key] = this;
    return TRUE;
}

void CShakeHelper::Step() {
    const CPoint offset = GetOffset(m_step);
    ++m_step;
    m_rect.OffsetRect(offset.x, offset.y);
    // Fails without effect once the window is gone; the shake still ends.
    ::MoveWindow(m_hWnd, m_rect.left, m_rect.top, m_rect.Width(), m_rect.Height(), TRUE);
    if (m_step >= kStepCount) {
        ++m_cycle;
        m_step = 0;
        if (m_cycle >= m_cycles)
            delete this;
    }
}

}  // namespace UI
