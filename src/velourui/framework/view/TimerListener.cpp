/*
 * Runs per-listener timers by giving each listener-and-id pair a heap record with a fresh 32-bit
 * key, and routes platform ticks back through that key. Window timers are set on the main dialog's
 * window, or on a hidden fallback window when there is none, and their callback hands the key to
 * CTimerRecord::Dispatch. Fast timers use the multimedia timer instead: its callback posts the key
 * to the window as WM_VELOUR_FAST_TIMER. Dispatch looks the key up in a shared live-record table,
 * so a tick whose record was already deleted is dropped. Each listener keeps its records and
 * platform timer ids in maps keyed by its own id, and killing a timer clears every map entry it
 * has.
 */
#include "velourui/TimerListener.h"

#include "plat/user.h"
#include "velourui/VelourUI.h"

#include <unordered_map>

namespace UI {

namespace {

// Every live record by key. Window thread only.
std::unordered_map<uint32_t, CTimerRecord*>& LiveRecords() {
    static std::unordered_map<uint32_t, CTimerRecord*> records;
    return records;
}

// Next serial to hand out. It wraps past UINT32_MAX back to 1 and is never left at 0.
uint32_t g_nextKey = 1;

// A key no live record has: serials are not reused while records live, so a
// tick queued for a stopped timer never reaches a newer one.
uint32_t NewKey() {
    // Example: with g_nextKey at UINT32_MAX, that key is tried and the counter restarts at 1. A
    // key still held by a live record is skipped, so the loop ends only on a free nonzero key.
    for (;;) {
        const uint32_t key = g_nextKey++;
        if (g_nextKey == 0)
            g_nextKey = 1;
        if (key != 0 && LiveRecords().count(key) == 0)
            return key;
    }
}

// Counts the fast timers running across every listener. The first one started raises the system
// timer resolution, and the last one killed lowers it again.
uint32_t g_fastTimerCount = 0;

constexpr const wchar_t* kTimerWindowClass = L"VelourTimerWindow";

LRESULT TimerWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // wParam is the record key posted by FastTimerProc, so the tick runs on this window's thread.
    if (message == WM_VELOUR_FAST_TIMER) {
        CTimerRecord::Dispatch(wParam);
        return 0;
    }
    return ::DefWindowProc(hwnd, message, wParam, lParam);
}

// The hidden window that carries timers while there is no main window. It
// lives as long as the thread's queue.
HWND FallbackTimerHWND() {
    static HWND window;
    // Reuses the cached window while it still exists and creates a new one if it was destroyed.
    if (window && ::IsWindow(window))
        return window;
    WNDCLASSEX cls{};
    cls.lpfnWndProc = &TimerWindowProc;
    cls.lpszClassName = kTimerWindowClass;
    WNDCLASSEX existing{};
    // Registers the class only if it is not registered yet, so later calls skip registration.
    if (!::GetClassInfoEx(kTimerWindowClass, &existing))
        ::RegisterClassEx(&cls);
    window = ::CreateWindowEx(0, kTimerWindowClass, L"", WS_POPUP, 0, 0, 0, 0, HWND());
    return window;
}

HWND MainHWND() {
    return CTimerListener::GetTimerHWND();
}

}  // namespace

// ---------------------------------------------------------------------------
// CTimerRecord

CTimerRecord::CTimerRecord(uint32_t id, CTimerListener* listener) : m_id(id), m_pListener(listener), m_key(NewKey()) {
    // The record stays in the table for its whole life. The destructor removes it, which is what
    // makes later ticks with this key miss.
    LiveRecords()[m_key] = this;
}

CTimerRecord::~CTimerRecord() {
    LiveRecords().erase(m_key);
}

BOOL CTimerRecord::IsLive(uintptr_t key) {
    return FromKey(key) ? TRUE : FALSE;
}

CTimerRecord* CTimerRecord::FromKey(uintptr_t key) {
    // Keys are 32-bit and never 0, so any other value cannot name a record.
    if (key == 0 || key > UINT32_MAX)
        return nullptr;
    auto it = LiveRecords().find(static_cast<uint32_t>(key));
    return it == LiveRecords().end() ? nullptr : it->second;
}

BOOL CTimerRecord::Dispatch(uintptr_t key) {
    CTimerRecord* record = FromKey(key);
    if (!record)
        return FALSE;
    // The listener receives its own timer id, not the key.
    record->m_pListener->HandleTimer(record->m_id);
    return TRUE;
}

// ---------------------------------------------------------------------------
// CTimerListener

CTimerListener::~CTimerListener() {
    // Each KillTimer erases the id from every map it appears in, so each pass shrinks them and the
    // loop ends.
    while (!m_mapRecord.empty() || !m_mapSystemTimer.empty()) {
        const uint32_t id = !m_mapRecord.empty() ? m_mapRecord.begin()->first : m_mapSystemTimer.begin()->first;
        KillTimer(id);
    }
}

void CTimerListener::SetTimer(uint32_t id, uint32_t elapse) {
    // Setting an id that is already running kills it first, so the timer restarts with the new
    // interval and a new key.
    KillTimer(id);
    auto* record = new CTimerRecord(id, this);
    // A window timer named by the record's key, never a thread timer: a
    // thread timer's made-up id could name another record.
    const HWND window = MainHWND();
    // With no window the system id is 0: the record is still stored but no tick arrives.
    const UINT_PTR system = window ? ::SetTimer(window, record->GetKey(), elapse, &CTimerListener::TimerProc) : 0;
    m_mapRecord[id] = record;
    m_mapSystemTimer[id] = system;
    m_mapTimerWnd[id] = window;
}

HWND CTimerListener::GetTimerHWND() {
    const HWND main = VelourUI::GetMainHWND();
    return main ? main : FallbackTimerHWND();
}

void CTimerListener::KillTimer(uint32_t id) {
    auto timer = m_mapSystemTimer.find(id);
    if (timer != m_mapSystemTimer.end()) {
        auto window = m_mapTimerWnd.find(id);
        // A zero system id means no platform timer was started.
        if (timer->second != 0 && window != m_mapTimerWnd.end())
            ::KillTimer(window->second, timer->second);
        m_mapSystemTimer.erase(timer);
    }
    m_mapTimerWnd.erase(id);
    auto record = m_mapRecord.find(id);
    if (record != m_mapRecord.end()) {
        CTimerRecord* doomed = record->second;
        m_mapRecord.erase(record);
        delete doomed;
    }
}

void CTimerListener::TimerProc(HWND, UINT, UINT_PTR event, DWORD) {
    // The event id is the record key that SetTimer passed to ::SetTimer.
    if (event != 0)
        CTimerRecord::Dispatch(event);
}

// ---------------------------------------------------------------------------
// CFastTimerListener

CFastTimerListener::~CFastTimerListener() {
    while (!m_mapRecord.empty() || !m_mapSystemTimer.empty()) {
        const uint32_t id = !m_mapRecord.empty() ? m_mapRecord.begin()->first : m_mapSystemTimer.begin()->first;
        KillFastTimer(id);
    }
}

void CFastTimerListener::SetFastTimer(uint32_t id, uint32_t elapse) {
    KillFastTimer(id);
    // Only the first fast timer in the process asks for 1 ms resolution. The matching
    // timeEndPeriod runs when the count returns to zero.
    if (g_fastTimerCount == 0) {
        // The platform's multimedia timers run at millisecond resolution.
        m_resolution = 1;
        ::timeBeginPeriod(m_resolution);
    }
    ++g_fastTimerCount;
    auto* record = new CTimerRecord(id, this);
    // The delay is never shorter than the resolution: an elapse of 0 becomes 1 ms.
    const uint32_t delay = elapse > m_resolution ? elapse : m_resolution;
    // The callback runs on the timer's thread: it gets the window and the key
    // by value, never the record.
    const DWORD_PTR user = (static_cast<DWORD_PTR>(MainHWND().id) << 32) | record->GetKey();
    // The callback gets the window id in the high 32 bits of user and the key in the low 32 bits,
    // and fires periodically every delay ms.
    const UINT system = ::timeSetEvent(delay, m_resolution, &CFastTimerListener::FastTimerProc, user, TIME_PERIODIC);
    m_mapRecord[id] = record;
    m_mapSystemTimer[id] = system;
}

void CFastTimerListener::KillFastTimer(uint32_t id) {
    auto timer = m_mapSystemTimer.find(id);
    if (timer != m_mapSystemTimer.end()) {
        // The count drops only for an id that had a fast timer entry, which keeps it paired with
        // SetFastTimer's increment.
        if (g_fastTimerCount > 0)
            --g_fastTimerCount;
        if (timer->second != 0)
            ::timeKillEvent(static_cast<UINT>(timer->second));
        m_mapSystemTimer.erase(timer);
        if (g_fastTimerCount == 0)
            ::timeEndPeriod(m_resolution);
    }
    auto record = m_mapRecord.find(id);
    if (record != m_mapRecord.end()) {
        CTimerRecord* doomed = record->second;
        m_mapRecord.erase(record);
        delete doomed;
    }
}

void CFastTimerListener::FastTimerProc(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
    // Unpacks what SetFastTimer packed. A null window drops the tick.
    const HWND window(static_cast<uint32_t>(user >> 32));
    const WPARAM key = static_cast<uint32_t>(user & 0xFFFFFFFFu);
    // Posting, not calling, moves the tick onto the window's thread, where Dispatch checks that
    // the key is still live.
    if (window)
        ::PostMessage(window, WM_VELOUR_FAST_TIMER, key, 0);
}

uint32_t CFastTimerListener::GetFastTimerCount() { return g_fastTimerCount; }

}  // namespace UI
