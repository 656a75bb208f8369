// Facade members of the browser host protocol: copy-data packets and the
// shared frame buffers.
#include "velourui/VelourUI.h"

namespace UI {

LRESULT VelourUI::SendCopyDataMessage(HWND /*hwnd*/, DWORD /*code*/, CCopyDataPacketOut& /*packet*/) { return 0; }

BOOL VelourUI::GetMapFileBuffer(int32_t /*browserId*/, void* /*pixels*/, const std::vector<CRect>& /*rects*/,
                                int32_t /*width*/, int32_t /*height*/) {
    return FALSE;
}

BOOL VelourUI::SetMapFileBuffer(int32_t /*browserId*/, const void* /*pixels*/, const std::vector<CRect>& /*rects*/,
                                int32_t /*width*/, int32_t /*height*/) {
    return FALSE;
}

}  // namespace UI
