// What a process reads from another process of the same user: the header of
// a transport request on its socket, and a browser host's paint notice (the
// size and rectangles of the frame in shared memory) with the copy of those
// rectangles out of the frame. The first byte picks which.
#include "FuzzInput.h"

#include "ipc/io.h"
#include "plat/ipc.h"
#include "velourui/CopyDataPacket.h"
#include "velourui/MapFileManager.h"

#include <cstdlib>
#include <list>
#include <vector>

namespace {

void RequestHeader(const std::string& bytes) {
    plat::ipc::detail::RequestHeader header;
    const auto verdict = plat::ipc::detail::ParseRequestHeader(reinterpret_cast<const uint8_t*>(bytes.data()),
                                                               bytes.size(), &header);
    // A payload the listener would go on to read is never larger than a
    // copy-data packet.
    if (verdict == plat::ipc::detail::HeaderVerdict::Serve && header.length > plat::ipc::kMaxCopyDataBytes) abort();
}

void PaintNotice(const std::string& bytes) {
    UI::CCopyDataPacketIn in(bytes.data(), static_cast<uint32_t>(bytes.size()));
    int32_t width = 0;
    int32_t height = 0;
    std::list<UI::CRect> rects;
    if (!CMapFileManager::ReadPaintNotice(in, width, height, rects)) return;
    if (rects.size() > 4096) abort();
    // Frames up to a few megabytes with both sides in range are copied for
    // real (the sanitizer sees every byte touched); the rest, a long thin
    // frame such as 65537 x 2 among them, only go through the size check.
    const bool sidesInRange = width > 0 && height > 0 && width <= CMapFileManager::kMaxFrameSide &&
                              height <= CMapFileManager::kMaxFrameSide;
    if (!sidesInRange || int64_t{width} * height > (1 << 20)) {
        char one = 0;
        if (CMapFileManager::CopyFrameRects(&one, &one, {}, width, height) && !sidesInRange) abort();
        return;
    }
    const size_t size = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
    std::vector<uint8_t> src(size, 1), dst(size, 0);
    if (!CMapFileManager::CopyFrameRects(dst.data(), src.data(), rects, width, height)) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    const uint8_t kind = in.Byte() % 2;
    const std::string bytes = in.Rest();
    if (kind == 0) RequestHeader(bytes);
    else PaintNotice(bytes);
    return 0;
}
