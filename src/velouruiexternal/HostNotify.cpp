/*
 * Holds the host's parent window and sends each notice to it until it is cleared.
 */
#include "HostNotify.h"

#include "velourui/CopyDataPacket.h"

HWND g_hParentWnd;

LRESULT SendHostNotice(uint32_t code, const UI::CCopyDataPacketOut& packet) {
    if (!g_hParentWnd) return 0;
    return UI::SendCopyDataPacket(g_hParentWnd, code, packet);
}
