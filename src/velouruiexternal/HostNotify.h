// Where the browser host's notices go: the UI's main window named on the
// command line. Once cleared (the window is gone, the last browser closed)
// nothing more is sent.
#pragma once

#include "plat/types.h"

#include <cstdint>

namespace UI {
class CCopyDataPacketOut;
}

extern HWND g_hParentWnd;

// Sends the packet to g_hParentWnd with the code; 0 without a parent.
LRESULT SendHostNotice(uint32_t code, const UI::CCopyDataPacketOut& packet);
