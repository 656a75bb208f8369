// How each format travels in a global block, so that data objects and the
// platform's drag data can be turned into each other:
// - CF_TEXT: UTF-8 bytes and a zero;
// - CF_UNICODETEXT: wide characters and a zero;
// - CF_HDROP: each full path in UTF-8 with its zero, then one more zero;
// - CF_BITMAP: width and height (two 32-bit numbers), then the rows of
//   premultiplied BGRA pixels, top down;
// - registered formats: the bytes as they stand.
#pragma once

#include "plat/gdi.h"
#include "plat/types.h"
#include "velourui/DataObject.h"

#include <cstddef>
#include <string>
#include <vector>

namespace plat {
class DragData;
}

namespace UI::drag {

// Global block of these bytes; null when the memory cannot be had.
HGLOBAL MakeBlock(const void* bytes, size_t size);

// The block that carries a format of the drag data, null when the data does
// not hold it or it does not travel in a block.
HGLOBAL BlockFromDragData(const plat::DragData& data, UINT format);
// Adds a block's content under the format; false when it does not decode.
bool AddBlockToDragData(UINT format, const void* bytes, size_t size, plat::DragData& data);
// A medium's content under the format; false for media that carry nothing
// the platform's drag can take.
bool AddMediumToDragData(UINT format, const STGMEDIUM& medium, plat::DragData& data);

// Decoders of the blocks above; they never read past size.
std::wstring TextFromUtf8Block(const void* bytes, size_t size);
std::vector<std::wstring> FilesFromBlock(const void* bytes, size_t size);
HBITMAP BitmapFromBlock(const void* bytes, size_t size);

}  // namespace UI::drag
