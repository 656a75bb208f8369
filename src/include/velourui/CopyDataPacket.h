// The packets that the UI process and the browser host exchange as
// WM_COPYDATA: a plain run of fields (big-endian 32-bit ints, bools as ints,
// length-prefixed UTF-8 strings), the codes in both directions and the send
// call. Every writer of a process builds its packet in one preallocated
// buffer, so one packet is built and sent at a time, on the UI thread.
#pragma once

#include "plat/types.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace UI {

// Size of the process-wide packet buffer: the largest packet that can be
// built (and the largest the transport carries).
constexpr uint32_t COPYDATA_BUFFER_SIZE = 16777216;

// The codes (the dwData of the copy-data block).
enum BrowserHostCommand : uint32_t {
    // A dialog's answer to an outside inspection tool.
    COPYDATA_SPY_INFO = 1000,

    // UI -> host; every packet starts with the view id.
    CEFCMD_CREATE = 1001,
    CEFCMD_MOUSE_MOVE = 1002,
    CEFCMD_MOUSE_WHEEL = 1003,
    CEFCMD_MOUSE_CLICK = 1004,
    CEFCMD_KEY_EVENT = 1005,
    CEFCMD_CAPTURE_LOST = 1006,
    CEFCMD_FOCUS = 1007,
    CEFCMD_LOAD_URL = 1008,
    CEFCMD_RUN_JAVASCRIPT = 1009,
    CEFCMD_SET_RECT = 1010,
    CEFCMD_CLOSE = 1011,
    CEFCMD_VISIBLE = 1012,
    CEFCMD_CAN_GO_BACK = 1013,
    CEFCMD_GO_BACK = 1014,
    CEFCMD_CAN_GO_FORWARD = 1015,
    CEFCMD_GO_FORWARD = 1016,
    CEFCMD_IS_LOADING = 1017,
    CEFCMD_RELOAD = 1018,
    CEFCMD_RELOAD_IGNORE_CACHE = 1019,
    // The user's answer to a page's dialog: serial (int); accept (bool);
    // text (string, what a prompt returns).
    CEFCMD_DIALOG_ANSWER = 1020,
    // The user's pick in a select list: serial (int); option index (int,
    // group rows not counted; -1 when the list closed without a pick).
    CEFCMD_SELECT_PICK = 1021,
    // The user's answer to a date or colour picker: serial (int); picked
    // (bool); value (string, "yyyy-mm-dd" or "#rrggbb").
    CEFCMD_INPUT_PICK = 1022,

    // Host -> UI; every packet but HOST_READY starts with the view id.
    CEFNOTIFY_HOST_READY = 2001,
    CEFNOTIFY_PAINT = 2002,
    CEFNOTIFY_CURSOR = 2003,
    CEFNOTIFY_JS_QUERY = 2004,
    CEFNOTIFY_LOAD_START = 2005,
    CEFNOTIFY_LOAD_END = 2006,
    CEFNOTIFY_LOAD_ERROR = 2007,
    CEFNOTIFY_TITLE = 2008,
    // A page's JavaScript dialog: serial (int); type (int: 0 alert,
    // 1 confirm, 2 prompt, 3 leave the page); origin (string); message
    // (string); default prompt text (string). Answered by
    // CEFCMD_DIALOG_ANSWER.
    CEFNOTIFY_JS_DIALOG = 2009,
    // A select pressed: serial (int); its rectangle in view coordinates
    // (four ints left, top, right, bottom); n (int); then n rows, each group
    // (bool: an option group's label), disabled (bool), selected (bool),
    // text (string), value (string). Answered by CEFCMD_SELECT_PICK.
    CEFNOTIFY_SELECT_POPUP = 2010,
    // The dialog, list or picker of that serial is over without an answer (the page
    // navigated away): serial (int).
    CEFNOTIFY_POPUP_CLOSED = 2011,
    // A date or colour field pressed: serial (int); kind (int: 0 date,
    // 1 colour); its rectangle in view coordinates (four ints left, top,
    // right, bottom); value (string, "yyyy-mm-dd" or empty for a date,
    // "#rrggbb" for a colour); a date's min and max (strings, "yyyy-mm-dd" or
    // empty). Answered by CEFCMD_INPUT_PICK.
    CEFNOTIFY_INPUT_PICKER = 2012,
    // The browser's history has a page before it, after it, and whether its
    // page is loading changed: can go back (bool); can go forward (bool);
    // loading (bool). The view answers its questions from the last one.
    CEFNOTIFY_NAV_STATE = 2013,
};

// The event flags of the modifier ints.
enum BrowserEventFlags : int32_t {
    EVENTFLAG_CAPS_LOCK_ON = 1 << 0,
    EVENTFLAG_SHIFT_DOWN = 1 << 1,
    EVENTFLAG_CONTROL_DOWN = 1 << 2,
    EVENTFLAG_ALT_DOWN = 1 << 3,
    EVENTFLAG_LEFT_MOUSE_BUTTON = 1 << 4,
    EVENTFLAG_MIDDLE_MOUSE_BUTTON = 1 << 5,
    EVENTFLAG_RIGHT_MOUSE_BUTTON = 1 << 6,
    EVENTFLAG_NUM_LOCK_ON = 1 << 8,
    EVENTFLAG_IS_KEY_PAD = 1 << 9,
    EVENTFLAG_IS_LEFT = 1 << 10,
    EVENTFLAG_IS_RIGHT = 1 << 11,
};

// Writer. Writes into the process-wide buffer from offset 0, so its bytes are
// valid until the next writer is constructed. A field that would pass the end
// of the buffer is dropped (with a debug assertion) and the packet is marked
// incomplete: it is never sent, since the receiver would read default values
// in place of the missing field.
class CCopyDataPacketOut {
public:
    CCopyDataPacketOut();
    ~CCopyDataPacketOut() = default;
    CCopyDataPacketOut(const CCopyDataPacketOut&) = delete;
    CCopyDataPacketOut& operator=(const CCopyDataPacketOut&) = delete;

    void WriteInt(int32_t value);
    void WriteBool(bool value);
    // UTF-8 bytes, written as they are.
    void WriteString(const std::string& utf8);
    void WriteString(const std::wstring& text);

    const void* GetData() const { return m_pBuffer; }
    uint32_t GetSize() const { return m_nPos; }
    // False once a field did not fit.
    bool IsComplete() const { return m_bComplete; }

private:
    uint32_t m_nPos = 0;
    uint8_t* m_pBuffer = nullptr;
    bool m_bComplete = true;
};

// Reader over received bytes (not owned; valid while the message is
// handled). Reads never pass the end: a short read gives 0, false or an empty
// string (with a debug assertion).
class CCopyDataPacketIn {
public:
    CCopyDataPacketIn(const void* data, uint32_t size);

    int32_t ReadInt();
    // True exactly when the int is 1.
    bool ReadBool();
    // The text as UTF-8, embedded zero bytes included.
    std::string ReadString();
    std::wstring ReadWString();

    uint32_t GetPos() const { return m_nPos; }
    uint32_t GetSize() const { return m_nSize; }
    // True once a read ran past the end or met a bad string: the packet was
    // short, and what was read from it is not to be acted on.
    bool Failed() const { return m_bFailed; }

private:
    uint32_t m_nPos = 0;
    uint32_t m_nSize = 0;
    const uint8_t* m_pData = nullptr;
    bool m_bFailed = false;
};

// Sends the packet to the window (of this or another process) as WM_COPYDATA
// with wParam 0 and dwData = code; the receiver's result, 0 when the window
// is null or gone or the packet is incomplete (nothing is sent then).
LRESULT SendCopyDataPacket(HWND hwnd, uint32_t code, const CCopyDataPacketOut& packet);

// Hands the packet to a window of another process without waiting for it
// (the bytes are copied; packets to one process keep their order; the
// receiver's result is dropped). A window of this process is sent the
// packet as by SendCopyDataPacket. False when nothing was sent or queued.
bool PostCopyDataPacket(HWND hwnd, uint32_t code, const CCopyDataPacketOut& packet);

}  // namespace UI
