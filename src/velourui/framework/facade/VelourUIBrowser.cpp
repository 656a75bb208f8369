// Facade members of the browser host protocol: copy-data packets and the
// shared frame buffers.
#include "velourui/CopyDataPacket.h"
#include "velourui/MapFileManager.h"
#include "velourui/VelourUI.h"

namespace UI {

// Forwards to the free function SendCopyDataPacket and returns its result unchanged.
LRESULT VelourUI::SendCopyDataMessage(HWND hwnd, DWORD code, CCopyDataPacketOut& packet) {
    return SendCopyDataPacket(hwnd, code, packet);
}

BOOL VelourUI::GetMapFileBuffer(int32_t browserId, void* pixels, const std::list<CRect>& rects, int32_t width,
                                int32_t height) {
    // Fills pixels from the manager's buffer for browserId over the given rects. Any nonzero
    // manager result becomes TRUE.
    return CMapFileManager::GetInstance()->GetBuffer(browserId, pixels, rects, width, height) != 0 ? TRUE : FALSE;
}

BOOL VelourUI::SetMapFileBuffer(int32_t browserId, const void* pixels, const std::list<CRect>& rects, int32_t width,
                                int32_t height) {
    // The opposite direction: pixels is only read. Again, any nonzero result maps to TRUE.
    return CMapFileManager::GetInstance()->SetBuffer(browserId, pixels, rects, width, height) != 0 ? TRUE : FALSE;
}

}  // namespace UI
