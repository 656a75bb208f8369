/*
 * Converts between the platform's drag data and flat memory blocks, one format at a time.
 * BlockFromDragData reads a format out of a DragData and packs it into a new block.
 * AddBlockToDragData and AddMediumToDragData do the reverse, unpacking a block through the
 * matching DragData setter. Text travels as UTF-8 or wide strings with a terminator, and file
 * lists as UTF-8 names each ended by a zero, with one more zero at the end. Bitmaps travel as a
 * width/height header followed by packed 32-bit rows, which BitmapBlock writes and BitmapFromBlock
 * reads.
 */
#include "framework/drag/DragBlocks.h"

#include "plat/clipboard.h"
#include "plat/dnd.h"
#include "plat/gdi.h"
#include "plat/text.h"

#include <cstring>
#include <cwchar>
#include <optional>

namespace UI::drag {

namespace {

// The bitmap block's header.
struct BitmapHeader {
    int32_t width;
    int32_t height;
};

// Rows are packed without the source stride: a 3x2 bitmap becomes an 8-byte header plus two
// 12-byte rows, 32 bytes in all.
HGLOBAL BitmapBlock(HBITMAP bitmap) {
    plat::PixelBuffer pixels;
    if (bitmap == nullptr || !plat::GetBitmapPixels(bitmap, &pixels) || pixels.width <= 0 || pixels.height <= 0)
        return nullptr;
    const size_t row = static_cast<size_t>(pixels.width) * 4;
    const size_t size = sizeof(BitmapHeader) + row * static_cast<size_t>(pixels.height);
    HGLOBAL block = GlobalAlloc(GMEM_FIXED, size);
    if (block == nullptr) return nullptr;
    auto* bytes = static_cast<uint8_t*>(GlobalLock(block));
    const BitmapHeader header{pixels.width, pixels.height};
    std::memcpy(bytes, &header, sizeof header);
    for (int32_t y = 0; y < pixels.height; ++y)
        std::memcpy(bytes + sizeof header + row * static_cast<size_t>(y),
                    pixels.bits + static_cast<size_t>(pixels.stride) * static_cast<size_t>(y), row);
    GlobalUnlock(block);
    return block;
}

}  // namespace

// A size of zero gives an empty block and never reads bytes. Returns null if the allocation fails.
HGLOBAL MakeBlock(const void* bytes, size_t size) {
    HGLOBAL block = GlobalAlloc(GPTR, size);
    if (block != nullptr && size > 0) std::memcpy(GlobalLock(block), bytes, size);
    return block;
}

HGLOBAL BlockFromDragData(const plat::DragData& data, UINT format) {
    if (!data.Has(format)) return nullptr;
    switch (format) {
    case CF_TEXT: {
        std::optional<std::wstring> text = data.GetText(CF_TEXT);
        if (!text) return nullptr;
        const std::string utf8 = plat::WideToUtf8(*text);
        return MakeBlock(utf8.c_str(), utf8.size() + 1);
    }
    case CF_UNICODETEXT: {
        std::optional<std::wstring> text = data.GetText(CF_UNICODETEXT);
        if (!text) return nullptr;
        return MakeBlock(text->c_str(), (text->size() + 1) * sizeof(wchar_t));
    }
    case CF_HDROP: {
        std::optional<std::vector<std::wstring>> files = data.GetFiles();
        if (!files) return nullptr;
        // The paths a and bc become the 6 bytes a, 0, b, c, 0, 0, and an empty list becomes a
        // single zero.
        std::string bytes;
        for (const std::wstring& path : *files) {
            bytes += plat::WideToUtf8(path);
            bytes.push_back('\0');
        }
        bytes.push_back('\0');
        return MakeBlock(bytes.data(), bytes.size());
    }
    case CF_BITMAP:
    case CF_DIB: {
        // The bitmap from GetBitmap is deleted here once its pixels have been copied.
        HBITMAP bitmap = data.GetBitmap();
        HGLOBAL block = BitmapBlock(bitmap);
        if (bitmap != nullptr) DeleteObject(bitmap);
        return block;
    }
    default: {
        std::optional<std::vector<uint8_t>> bytes = data.GetData(format);
        if (!bytes) return nullptr;
        return MakeBlock(bytes->data(), bytes->size());
    }
    }
}

std::wstring TextFromUtf8Block(const void* bytes, size_t size) {
    if (bytes == nullptr) return {};
    return plat::Utf8ToWide(std::string_view(static_cast<const char*>(bytes), size), true);
}

std::vector<std::wstring> FilesFromBlock(const void* bytes, size_t size) {
    std::vector<std::wstring> files;
    if (bytes == nullptr) return files;
    const char* p = static_cast<const char*>(bytes);
    const char* end = p + size;
    // Stops at an empty name (the double zero) or at the end of the block. A last name with no
    // zero runs to the end, so the 4 bytes a, 0, b, c give the names a and bc.
    while (p < end && *p != '\0') {
        const void* zero = std::memchr(p, '\0', static_cast<size_t>(end - p));
        const char* stop = zero ? static_cast<const char*>(zero) : end;
        files.push_back(plat::Utf8ToWide(std::string_view(p, static_cast<size_t>(stop - p))));
        p = stop + 1;
    }
    return files;
}

HBITMAP BitmapFromBlock(const void* bytes, size_t size) {
    BitmapHeader header;
    if (bytes == nullptr || size < sizeof header) return nullptr;
    std::memcpy(&header, bytes, sizeof header);
    // Each side must be between 1 and 32767. The size check divides rather than multiplies, so it
    // cannot overflow. For example, width 3 gives 12-byte rows, and 32 bytes hold the 8-byte
    // header plus 2 rows, so height 2 passes and height 3 fails.
    if (header.width <= 0 || header.height <= 0 || header.width > 32767 || header.height > 32767) return nullptr;
    const size_t row = static_cast<size_t>(header.width) * 4;
    if ((size - sizeof header) / row < static_cast<size_t>(header.height)) return nullptr;
    BITMAPINFO info;
    info.bmiHeader.biWidth = header.width;
    // A negative height asks for a top-down section.
    info.bmiHeader.biHeight = -header.height;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits);
    plat::PixelBuffer pixels;
    if (bitmap == nullptr || !plat::GetBitmapPixels(bitmap, &pixels)) {
        if (bitmap != nullptr) DeleteObject(bitmap);
        return nullptr;
    }
    const auto* src = static_cast<const uint8_t*>(bytes) + sizeof header;
    for (int32_t y = 0; y < header.height; ++y)
        std::memcpy(pixels.bits + static_cast<size_t>(pixels.stride) * static_cast<size_t>(y),
                    src + row * static_cast<size_t>(y), row);
    return bitmap;
}

bool AddBlockToDragData(UINT format, const void* bytes, size_t size, plat::DragData& data) {
    // Null bytes are allowed only with size 0.
    if (bytes == nullptr && size > 0) return false;
    switch (format) {
    case CF_TEXT:
        return data.SetText(CF_TEXT, TextFromUtf8Block(bytes, size));
    case CF_UNICODETEXT: {
        const auto* text = static_cast<const wchar_t*>(bytes);
        // An odd trailing byte is dropped, and the text stops at the first zero or at the end,
        // whichever comes first.
        const size_t count = size / sizeof(wchar_t);
        size_t length = 0;
        while (length < count && text[length] != L'\0') ++length;
        return data.SetText(CF_UNICODETEXT, std::wstring_view(text, length));
    }
    case CF_HDROP:
        return data.SetFiles(FilesFromBlock(bytes, size));
    case CF_BITMAP:
    case CF_DIB: {
        HBITMAP bitmap = BitmapFromBlock(bytes, size);
        if (bitmap == nullptr) return false;
        // The temporary bitmap is deleted once SetBitmap returns, whatever it returned.
        const bool set = data.SetBitmap(bitmap);
        DeleteObject(bitmap);
        return set;
    }
    default:
        return data.SetData(format, bytes, size);
    }
}

// Reads the medium without releasing it, so the caller keeps ownership. Only memory blocks are
// accepted, plus GDI bitmaps for the two bitmap formats.
bool AddMediumToDragData(UINT format, const STGMEDIUM& medium, plat::DragData& data) {
    if (medium.tymed == TYMED_HGLOBAL) {
        if (medium.hGlobal == nullptr) return false;
        const void* bytes = GlobalLock(medium.hGlobal);
        const bool added = AddBlockToDragData(format, bytes, GlobalSize(medium.hGlobal), data);
        GlobalUnlock(medium.hGlobal);
        return added;
    }
    if (medium.tymed == TYMED_GDI && (format == CF_BITMAP || format == CF_DIB))
        return medium.hBitmap != nullptr && data.SetBitmap(medium.hBitmap);
    return false;
}

}  // namespace UI::drag
