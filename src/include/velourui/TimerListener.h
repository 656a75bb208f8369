// Timer ticks for views, the tray icon and animations. A listener numbers its
// timers itself; every running timer is a heap record, and a tick reaches its
// listener only while that record exists. Ticks carry the record's key, a
// serial number that is never reused while records live, so a tick queued
// before its timer stopped can never reach a newer timer at the same address.
#pragma once

#include "plat/messages.h"
#include "plat/types.h"

#include <cstdint>
#include <map>

namespace UI {

// Posted to the main window for every fast-timer tick; wParam = record key.
constexpr UINT WM_VELOUR_FAST_TIMER = WM_USER + 7;

class CTimerListener;

class CTimerRecord {
public:
    // Makes the record live under a new key.
    CTimerRecord(uint32_t id, CTimerListener* listener);
    ~CTimerRecord();

    CTimerRecord(const CTimerRecord&) = delete;
    CTimerRecord& operator=(const CTimerRecord&) = delete;

    uint32_t GetId() const { return m_id; }
    CTimerListener* GetListener() const { return m_pListener; }
    // What the record's ticks carry: nonzero, 32 bits.
    uint32_t GetKey() const { return m_key; }

    // Whether a tick's key names a live record.
    static BOOL IsLive(uintptr_t key);
    // The live record of that key, or null.
    static CTimerRecord* FromKey(uintptr_t key);
    // Delivers a tick: the listener's HandleTimer with the record's id when
    // the key names a live record (TRUE), else nothing (FALSE). Window thread
    // only; the main window's WM_VELOUR_FAST_TIMER handler calls it.
    static BOOL Dispatch(uintptr_t key);

private:
    uint32_t m_id;
    CTimerListener* m_pListener;
    uint32_t m_key;
};

class CTimerListener {
public:
    CTimerListener() = default;
    // Stops every window timer still running.
    virtual ~CTimerListener();

    CTimerListener(const CTimerListener&) = delete;
    CTimerListener& operator=(const CTimerListener&) = delete;

    virtual void HandleTimer(uint32_t id) = 0;

    // Starts, or restarts with the new period, the window timer of that id on
    // the main window.
    void SetTimer(uint32_t id, uint32_t elapse);
    // Stops it; nothing for an id that is not running.
    void KillTimer(uint32_t id);

    // The procedure of every window timer: the event id is a record key.
    static void TimerProc(HWND hwnd, UINT message, UINT_PTR event, DWORD time);

    // The window that library timers tick on: the main window, or while there
    // is none, a hidden window of the library's own, so that dialogs made
    // before the main window still animate.
    static HWND GetTimerHWND();

protected:
    // The system's identifier of each running timer, by timer id.
    std::map<uint32_t, UINT_PTR> m_mapSystemTimer;
    // The record of each running timer, by timer id; owned.
    std::map<uint32_t, CTimerRecord*> m_mapRecord;
    // The window each running window timer was set on, by timer id.
    std::map<uint32_t, HWND> m_mapTimerWnd;
};

// Periodic multimedia timers for animation steps of a few milliseconds; each
// tick is posted to the main window as WM_VELOUR_FAST_TIMER.
class CFastTimerListener : public CTimerListener {
public:
    CFastTimerListener() = default;
    // Stops every fast timer still running, then the base stops the rest.
    ~CFastTimerListener() override;

    void SetFastTimer(uint32_t id, uint32_t elapse);
    void KillFastTimer(uint32_t id);

    // Runs on the timer thread: only posts the tick to the window packed in
    // the user value.
    static void FastTimerProc(UINT timerId, UINT message, DWORD_PTR user, DWORD_PTR, DWORD_PTR);

    // Fast timers running in the process, of all listeners.
    static uint32_t GetFastTimerCount();

protected:
    // Milliseconds; the finest the system offers, at least 1.
    uint32_t m_resolution = 1;
};

}  // namespace UI
