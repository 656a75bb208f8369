/*
 * Loads a picture by path: converts the wide path to UTF-8, reads the file whole up to 256 MiB,
 * and decodes the bytes with plat::Image::FromMemory.
 */
#include "common/ImageFile.h"

#include "common/FileUtil.h"
#include "plat/image.h"
#include "plat/text.h"

namespace UI::detail {

std::unique_ptr<plat::Image> LoadImageFile(const std::wstring& path) {
    constexpr uint64_t kMaxSize = 256ull << 20;
    std::string bytes;
    // A failed read leaves the buffer empty, so the decoder gets zero bytes.
    if (!ReadWholeFile(plat::WideToUtf8(path, true), kMaxSize, bytes)) bytes.clear();
    return plat::Image::FromMemory(bytes.data(), bytes.size());
}

}  // namespace UI::detail
