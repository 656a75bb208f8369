// Clipboard contents and the backend interface shared by the front end
// (clipboard.cpp) and the two backends.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plat/clipboard.h"

namespace plat::clip {

// Nothing read from another program may be larger than this (bytes).
constexpr size_t kMaxDataBytes = 64u << 20;
// Largest image side accepted (the bitmap limit of plat/gdi).
constexpr int32_t kMaxImageSide = 32767;

struct Image {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> bgra;  // premultiplied, top-down, stride = width * 4
};

// One format's data. Which member is used follows from the format number:
// CF_UNICODETEXT text, CF_BITMAP image, CF_HDROP files, registered bytes.
struct Item {
    std::wstring text;
    Image image;
    std::vector<std::wstring> files;
    std::vector<uint8_t> bytes;
};

// What is on the clipboard, in the order the formats were first placed.
struct Content {
    std::vector<std::pair<UINT, Item>> items;

    const Item* Find(UINT format) const;
    void Put(UINT format, Item item);
};

// CF_TEXT -> CF_UNICODETEXT and CF_DIB -> CF_BITMAP; others unchanged.
UINT Canonical(UINT format);
// The numbers of "HTML Format" and "Preferred DropEffect".
UINT HtmlFormat();
UINT DropEffectFormat();

// Conversions shared with drag and drop. Each returns nothing for a format
// that cannot carry the data.
std::optional<Item> TextItem(UINT format, std::wstring_view text);
std::optional<std::wstring> TextOf(UINT format, const Item& item);
std::optional<Item> BytesItem(UINT format, const void* data, size_t size);
std::optional<Item> BitmapItem(HBITMAP bitmap);  // copies the pixels
HBITMAP BitmapOf(const Item& item);              // a new bitmap, or null
std::optional<Item> FilesItem(const std::vector<std::wstring>& paths);
bool IsRegistered(UINT format);

class Backend {
public:
    virtual ~Backend() = default;
    virtual const char* Name() const = 0;
    // Another program holds the clipboard open.
    virtual bool HeldElsewhere() { return false; }
    // The current content, when this process placed it.
    virtual std::shared_ptr<const Content> Own() = 0;
    // Makes the content the clipboard's, this process its owner. False when
    // the clipboard could not be taken.
    virtual bool Take(std::shared_ptr<const Content> content) = 0;
    // Content of another program: whether a (canonical) format is offered,
    // and its data (checked, copied).
    virtual bool ForeignHas(UINT format) = 0;
    virtual std::optional<Item> ForeignGet(UINT format) = 0;
    // Every format of another program's content that this clipboard carries.
    virtual Content ForeignSnapshot() = 0;
};

std::unique_ptr<Backend> MakeHeadlessBackend();
// Null when no display can be opened.
std::unique_ptr<Backend> MakeGtkBackend();

}  // namespace plat::clip
