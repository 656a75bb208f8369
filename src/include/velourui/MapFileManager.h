// Frame buffers shared between the browser host (writer) and the UI process
// (reader): one named shared-memory block per browser of exactly
// width x height x 4 bytes (BGRA, rows top to bottom), readable by this user
// only. Both sides copy the same list of dirty rectangles; a single
// rectangle of the frame's full size copies the whole frame in one block.
#pragma once

#include "velourui/Geometry.h"

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>

namespace plat::ipc {
class SharedMemory;
}
namespace UI {
class CCopyDataPacketIn;
}

class CMapFileManager {
public:
    // Longest side of a frame either side accepts: larger sizes (and empty
    // ones) are refused before anything is mapped.
    static constexpr int32_t kMaxFrameSide = 16384;

    // The process's manager, made at the first call and never destroyed.
    static CMapFileManager* GetInstance();

    // The block name of a browser id.
    static std::string GetMapFileName(int32_t id);

    // What a paint notice says of the frame in the block, read from the host's
    // packet after the browser id: its size and the changed rectangles (at
    // most 4096). False when the notice is cut short or lists too many.
    static bool ReadPaintNotice(UI::CCopyDataPacketIn& in, int32_t& width, int32_t& height,
                                std::list<UI::CRect>& rects);
    // Copies the rectangles, clipped to the frame, between two frames of
    // width x height x 4 bytes; false (nothing copied) for a size either side
    // refuses.
    static bool CopyFrameRects(void* dst, const void* src, const std::list<UI::CRect>& rects, int32_t width,
                               int32_t height);

    // Writer: copies the rectangles of the frame at data into the browser's
    // block, creating it (or replacing it when the frame size changed). 1 when
    // written, 0 when the block cannot be made or the arguments are bad.
    int32_t SetBuffer(int32_t id, const void* data, const std::list<UI::CRect>& rects, int32_t width, int32_t height);
    // Reader: copies the rectangles out of the browser's block into data (a
    // buffer of the same size). 1 when copied; a browser that has no block yet
    // reads as zero bytes. 0, with data untouched, when the block exists but
    // is not the given size or cannot be mapped, or the arguments are bad.
    // The reader keeps the block mapped between frames while the name still
    // stands for it.
    int32_t GetBuffer(int32_t id, void* data, const std::list<UI::CRect>& rects, int32_t width, int32_t height);
    // Reader: lets go of the browser's block (its view went).
    void ForgetBuffer(int32_t id);
    // Writer: frees the block of a browser that was closed (its name too).
    void ReleaseBuffer(int32_t id);

private:
    CMapFileManager();
    ~CMapFileManager() = delete;

    struct Section;
    std::map<int32_t, std::unique_ptr<Section>> m_mapSections;
    std::map<int32_t, std::unique_ptr<Section>> m_mapReadings;
};
