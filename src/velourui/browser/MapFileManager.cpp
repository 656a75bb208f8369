#include "velourui/MapFileManager.h"

#include "plat/debug.h"
#include "velourui/CopyDataPacket.h"
#include "plat/ipc.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

constexpr char kMapFilePrefix[] = "C5FF4566-3927-40a9-A292-A389F4BA9B52";

bool FrameSize(int32_t width, int32_t height, size_t* size) {
    if (width <= 0 || height <= 0 || width > CMapFileManager::kMaxFrameSide || height > CMapFileManager::kMaxFrameSide)
        return false;
    return plat::ipc::MultiplySize(static_cast<size_t>(width), static_cast<size_t>(height), 4, size);
}

// Copies the rectangles between two frames of the same size: the whole frame
// in one block when a single rectangle is as large as the frame, otherwise
// the rows of each rectangle in list order. Rectangles are clipped to the
// frame, so nothing outside either buffer is touched whatever the peer sent.
void CopyRects(uint8_t* dst, const uint8_t* src, const std::list<UI::CRect>& rects, int32_t width, int32_t height) {
    const size_t stride = static_cast<size_t>(width) * 4;
    if (rects.size() == 1) {
        const UI::CRect& rc = rects.front();
        if (int64_t{rc.right} - rc.left == width && int64_t{rc.bottom} - rc.top == height) {
            std::memcpy(dst, src, stride * static_cast<size_t>(height));
            return;
        }
    }
    for (const UI::CRect& rc : rects) {
        const int32_t left = std::max<int32_t>(rc.left, 0);
        const int32_t top = std::max<int32_t>(rc.top, 0);
        const int32_t right = std::min<int32_t>(rc.right, width);
        const int32_t bottom = std::min<int32_t>(rc.bottom, height);
        if (left >= right || top >= bottom) continue;
        const size_t bytes = static_cast<size_t>(right - left) * 4;
        size_t offset = static_cast<size_t>(top) * stride + static_cast<size_t>(left) * 4;
        for (int32_t y = top; y < bottom; ++y, offset += stride) std::memcpy(dst + offset, src + offset, bytes);
    }
}

// Names of the blocks this process created: shared memory outlives its
// process here, so they are removed when the process ends.
std::mutex g_namesLock;
std::list<std::string>* g_pCreatedNames = nullptr;

void RemoveCreatedNames() {
    std::lock_guard<std::mutex> lock(g_namesLock);
    if (g_pCreatedNames == nullptr) return;
    for (const std::string& name : *g_pCreatedNames) plat::ipc::SharedMemory::Remove(name);
    g_pCreatedNames->clear();
}

void RememberCreatedName(const std::string& name) {
    std::lock_guard<std::mutex> lock(g_namesLock);
    if (g_pCreatedNames == nullptr) {
        g_pCreatedNames = new std::list<std::string>;
        std::atexit(RemoveCreatedNames);
    }
    if (std::find(g_pCreatedNames->begin(), g_pCreatedNames->end(), name) == g_pCreatedNames->end())
        g_pCreatedNames->push_back(name);
}

}  // namespace

struct CMapFileManager::Section {
    plat::ipc::SharedMemory memory;
    size_t size = 0;
};

CMapFileManager::CMapFileManager() = default;

CMapFileManager* CMapFileManager::GetInstance() {
    static CMapFileManager* const s_pInstance = new CMapFileManager;
    return s_pInstance;
}

bool CMapFileManager::ReadPaintNotice(UI::CCopyDataPacketIn& in, int32_t& width, int32_t& height,
                                      std::list<UI::CRect>& rects) {
    width = in.ReadInt();
    height = in.ReadInt();
    const int32_t count = in.ReadInt();
    // Sizes and rectangles come from another process: bounded before use.
    if (in.Failed() || count < 0 || count > 4096) return false;
    rects.clear();
    for (int32_t i = 0; i < count; ++i) {
        const int32_t l = in.ReadInt(), t = in.ReadInt(), r = in.ReadInt(), b = in.ReadInt();
        rects.emplace_back(l, t, r, b);
    }
    return !in.Failed();
}

bool CMapFileManager::CopyFrameRects(void* dst, const void* src, const std::list<UI::CRect>& rects, int32_t width,
                                     int32_t height) {
    size_t size = 0;
    if (!FrameSize(width, height, &size) || dst == nullptr || src == nullptr) return false;
    CopyRects(static_cast<uint8_t*>(dst), static_cast<const uint8_t*>(src), rects, width, height);
    return true;
}

std::string CMapFileManager::GetMapFileName(int32_t id) {
    return kMapFilePrefix + std::to_string(static_cast<int64_t>(id));
}

int32_t CMapFileManager::SetBuffer(int32_t id, const void* data, const std::list<UI::CRect>& rects, int32_t width,
                                   int32_t height) {
    size_t size = 0;
    if (!FrameSize(width, height, &size) || data == nullptr) {
        VELOUR_ASSERT(!"mapfilemanager: bad frame size");
        return 0;
    }
    auto it = m_mapSections.find(id);
    if (it != m_mapSections.end() && it->second->size != size) {
        m_mapSections.erase(it);
        it = m_mapSections.end();
    }
    if (it == m_mapSections.end()) {
        const std::string name = GetMapFileName(id);
        auto section = std::make_unique<Section>();
        section->memory = plat::ipc::SharedMemory::Create(name, size);
        if (!section->memory.valid()) {
            VELOUR_ASSERT(!"mapfilemanager: cannot create the frame buffer");
            return 0;
        }
        RememberCreatedName(name);
        section->size = size;
        it = m_mapSections.emplace(id, std::move(section)).first;
    }
    CopyRects(static_cast<uint8_t*>(it->second->memory.data()), static_cast<const uint8_t*>(data), rects, width,
              height);
    return 1;
}

int32_t CMapFileManager::GetBuffer(int32_t id, void* data, const std::list<UI::CRect>& rects, int32_t width,
                                   int32_t height) {
    size_t size = 0;
    if (!FrameSize(width, height, &size) || data == nullptr) return 0;
    const std::string name = GetMapFileName(id);
    // The block mapped for the last frame, while the name still stands for
    // it at this size: mapping a frame's block anew costs more than its copy.
    auto it = m_mapReadings.find(id);
    uint64_t identity = 0;
    size_t now = 0;
    if (it != m_mapReadings.end() &&
        !(plat::ipc::SharedMemory::Identify(name, &identity, &now) && identity == it->second->memory.identity() &&
          now == size && it->second->size == size)) {
        m_mapReadings.erase(it);
        it = m_mapReadings.end();
    }
    if (it == m_mapReadings.end()) {
        errno = 0;
        plat::ipc::SharedMemory memory = plat::ipc::SharedMemory::Open(name, size, false);
        if (!memory.valid()) {
            // No writer has made the block yet: it reads as zero bytes, as a
            // fresh block would. A block of another size is refused.
            if (errno != ENOENT) return 0;
            std::vector<uint8_t> zeros(size);
            CopyRects(static_cast<uint8_t*>(data), zeros.data(), rects, width, height);
            return 1;
        }
        auto reading = std::make_unique<Section>();
        reading->memory = std::move(memory);
        reading->size = size;
        it = m_mapReadings.emplace(id, std::move(reading)).first;
    }
    CopyRects(static_cast<uint8_t*>(data), static_cast<const uint8_t*>(it->second->memory.data()), rects, width,
              height);
    return 1;
}

void CMapFileManager::ForgetBuffer(int32_t id) { m_mapReadings.erase(id); }

void CMapFileManager::ReleaseBuffer(int32_t id) {
    auto it = m_mapSections.find(id);
    if (it == m_mapSections.end()) return;
    m_mapSections.erase(it);
    const std::string name = GetMapFileName(id);
    plat::ipc::SharedMemory::Remove(name);
    std::lock_guard<std::mutex> lock(g_namesLock);
    if (g_pCreatedNames != nullptr) g_pCreatedNames->remove(name);
}
