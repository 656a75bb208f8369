#include "velourui/TimerListener.h"

namespace UI {

CTimerRecord::CTimerRecord(uint32_t id, CTimerListener* listener) : m_id(id), m_pListener(listener), m_key(0) {}
CTimerRecord::~CTimerRecord() = default;
BOOL CTimerRecord::IsLive(uintptr_t) { return FALSE; }
CTimerRecord* CTimerRecord::FromKey(uintptr_t) { return nullptr; }
BOOL CTimerRecord::Dispatch(uintptr_t) { return FALSE; }

CTimerListener::~CTimerListener() = default;
void CTimerListener::SetTimer(uint32_t, uint32_t) {}
void CTimerListener::KillTimer(uint32_t) {}
void CTimerListener::TimerProc(HWND, UINT, UINT_PTR, DWORD) {}

CFastTimerListener::~CFastTimerListener() = default;
void CFastTimerListener::SetFastTimer(uint32_t, uint32_t) {}
void CFastTimerListener::KillFastTimer(uint32_t) {}
void CFastTimerListener::FastTimerProc(UINT, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR) {}
uint32_t CFastTimerListener::GetFastTimerCount() { return 0; }

}  // namespace UI
