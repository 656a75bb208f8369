// Shared state of the window manager core (internal).
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "core.h"

namespace plat::user {

struct Queue;

struct WindowClass {
    std::wstring name;
    UINT style = 0;
    WNDPROC proc = nullptr;
    HICON icon;
    HICON iconSm;
    HCURSOR cursor;
    int windows = 0;
};

struct Window {
    HWND h;
    std::shared_ptr<Queue> q;
    std::shared_ptr<WindowClass> cls;
    WNDPROC proc = nullptr;
    DWORD style = 0;
    DWORD exStyle = 0;
    HWND parent;  // WS_CHILD windows
    HWND owner;   // top-level windows
    LONG_PTR id = 0;
    LONG_PTR userData = 0;
    RECT rect;  // screen for top-level windows, parent client for children
    std::wstring text;
    plat::WindowKind kind = plat::WindowKind::Automatic;
    HICON iconBig;
    HICON iconSmall;
    int state = 0;               // 0 live, 1 being destroyed
    std::vector<HWND> children;  // top of the z-order first
    bool hasUpdate = false;
    bool erase = false;
    RECT update;
    RECT normalRect;
    bool restoreToMax = false;
    bool flashing = false;
    Surface surface;
    HRGN region = nullptr;
    COMPOSITIONFORM imeForm;
    LOGFONTW imeFont;
    std::wstring compStr;
    std::wstring resultStr;
};

struct SentMessage {
    HWND h;
    UINT msg = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    std::function<LRESULT()> call;  // when set, runs instead of the window procedure
    LRESULT result = 0;
    bool done = false;
    std::shared_ptr<Queue> sender;
};

struct Timer {
    HWND h;
    UINT_PTR id = 0;
    UINT elapse = 0;
    TIMERPROC proc = nullptr;
    uint64_t due = 0;
};

struct InputItem {
    RawInput raw;
    bool cooked = false;
    bool drop = false;
    MSG msg;
    std::vector<MSG> extra;  // further messages of the same event (IME result)
};

struct Queue {
    DWORD tid = 0;
    bool alive = true;
    bool eventThread = false;
    std::condition_variable_any cv;
    std::deque<MSG> posted;
    std::deque<InputItem> input;
    std::deque<std::shared_ptr<SentMessage>> sent;
    int inSend = 0;
    int wakeFd = -1;  // eventfd written on wake-ups while WaitServingSent polls
    bool wakeFdWritten = false;  // since wakeFd was set or last read
    bool quit = false;
    int quitCode = 0;
    std::vector<Timer> timers;
    UINT_PTR nextThreadTimer = 0x7FF0;
    HWND active;
    HWND focus;
    BYTE keys[256] = {};
    MSG last;
    // key message last taken, for TranslateMessage
    MSG lastKey;
    wchar_t lastKeyChar = 0;
    bool lastKeyIme = false;
    // double clicks
    HWND clickHwnd;
    UINT clickMsg = 0;
    uint64_t clickTime = 0;
    POINT clickPt;
    // TrackMouseEvent
    HWND caret;
    POINT caretPos;
    int caretHidden = 1;  // a new caret starts hidden
    HWND track;
    DWORD trackFlags = 0;
    DWORD hoverTime = 400;
    uint64_t hoverDue = 0;
    POINT hoverPt;
};

struct IconData {
    int32_t width = 0, height = 0, hotX = 0, hotY = 0;
    bool isIcon = true;
    std::vector<uint32_t> pixels;
};

struct State {
    std::recursive_mutex mu;
    std::map<uint32_t, std::unique_ptr<Window>> windows;  // handle order = creation order
    std::map<std::wstring, std::shared_ptr<WindowClass>> classes;  // key: lower-case name
    std::vector<HWND> top;                                          // top-level z-order, top first
    std::unordered_map<DWORD, std::shared_ptr<Queue>> queues;
    HWND capture;
    HWND foreground;
    POINT cursor;
    BYTE asyncKeys[256] = {};
    HCURSOR shownCursor{IDC_ARROW};
    std::map<uint32_t, IconData> icons;
    uint32_t nextIcon = 0x20000;
    std::map<std::wstring, UINT> registered;
    UINT nextRegistered = 0xC000;
    std::vector<MonitorDesc> headlessMonitors;
    std::function<void()> idleHook;
    bool autoAdvance = true;
};

State& S();
using Lock = std::unique_lock<std::recursive_mutex>;

// Lookups; call with the lock held.
Window* Find(HWND h);        // live or being destroyed
Window* FindLive(HWND h);    // live only
RECT ScreenRect(const Window* w);
bool IsShown(const Window* w);  // visible with all its ancestors
bool IsTopLevelShown(const Window* w);
HWND Root(HWND h);
std::shared_ptr<Queue> CurrentQueue();
std::shared_ptr<Queue> QueueOf(DWORD tid);
DWORD ThreadId();
void WakeQueue(Queue& q);
uint64_t Now();
void SetError(DWORD code);
NativeState NativeOf(const Window* w);

// Window procedure call on the owner thread (no lock held).
LRESULT CallProc(HWND h, UINT msg, WPARAM w, LPARAM l);
// Runs fn on the thread that owns h (directly when that is this thread).
LRESULT RunOnOwner(HWND h, std::function<LRESULT()> fn);

// Internal operations shared by the two halves of the core.
void ReleaseCaptureOf(HWND h);
void ActivateNextAfter(HWND hidden);
void DropQueueTimers(HWND h);
void PostMouseLeaveIfLeft(Queue& q);
bool HitTestTop(const Window* w, POINT pt);
HWND WindowFromPointLocked(POINT pt);
HWND ChildFromPointLocked(HWND top, POINT pt);
wchar_t CharFromKey(int vk, const BYTE keys[256]);
void AdvanceClockTo(uint64_t target);
void ClickActivate(HWND top);
HWND SetActiveImpl(HWND hwnd, bool click);
BOOL SetWindowPosImpl(HWND hwnd, HWND after, int32_t x, int32_t y, int32_t cx, int32_t cy, UINT flags);
uint64_t NextMmDue();

}  // namespace plat::user
