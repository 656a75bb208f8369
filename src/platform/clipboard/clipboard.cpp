// The clipboard's front end: open/close bookkeeping, format rules and
// conversions; the backend holds the data.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "clipboard_internal.h"
#include "plat/clipboard_headless.h"
#include "plat/text.h"

namespace plat::clip {

// Linear search in placement order. The pointer points into items and stays valid only until items
// changes; nullptr when the format is absent.
const Item* Content::Find(UINT format) const {
    for (const auto& [f, item] : items)
        if (f == format) return &item;
    return nullptr;
}

// An entry of the same format is replaced where it stands; otherwise the item is appended. Each
// format therefore appears at most once, kept in the order it was first placed.
void Content::Put(UINT format, Item item) {
    for (auto& [f, existing] : items) {
        if (f == format) {
            existing = std::move(item);
            return;
        }
    }
    items.emplace_back(format, std::move(item));
}

// Both names of one format share a single entry. For example, placing CF_TEXT and then reading
// CF_UNICODETEXT finds the same item.
UINT Canonical(UINT format) {
    if (format == CF_TEXT) return CF_UNICODETEXT;
    if (format == CF_DIB) return CF_BITMAP;
    return format;
}

// Registered on the first call only; later calls reuse the id, and the static's initialization is
// thread-safe.
UINT HtmlFormat() {
    static const UINT id = RegisterClipboardFormat(kHtmlClipboardFormatName);
    return id;
}

UINT DropEffectFormat() {
    static const UINT id = RegisterClipboardFormat(kDropEffectClipboardFormatName);
    return id;
}

// True only for ids at or above the first registered id that also have a known name. Predefined
// formats such as CF_UNICODETEXT or CF_BITMAP fail here.
bool IsRegistered(UINT format) {
    return format >= kFirstRegisteredClipboardFormat && !GetClipboardFormatName(format).empty();
}

std::optional<Item> TextItem(UINT format, std::wstring_view text) {
    Item item;
    // Text ends at its first NUL, as it would on reading.
    text = text.substr(0, text.find(L'\0'));
    // CF_TEXT is folded first, so it is kept as wide text.
    format = Canonical(format);
    if (format == CF_UNICODETEXT) {
        item.text.assign(text);
    } else if (IsRegistered(format) && format != DropEffectFormat()) {
        const std::string utf8 = WideToUtf8(text);
        item.bytes.assign(utf8.begin(), utf8.end());
    } else {
        // Any other format, such as CF_BITMAP or CF_HDROP, is not a text format.
        return std::nullopt;
    }
    return item;
}

// Mirrors TextItem: wide text is cut at its first NUL, and registered byte formats are decoded
// from UTF-8 up to a NUL.
std::optional<std::wstring> TextOf(UINT format, const Item& item) {
    format = Canonical(format);
    if (format == CF_UNICODETEXT) return std::wstring(item.text.substr(0, item.text.find(L'\0')));
    if (!IsRegistered(format) || format == DropEffectFormat()) return std::nullopt;
    return Utf8ToWide(std::string_view(reinterpret_cast<const char*>(item.bytes.data()), item.bytes.size()),
                      /*stopAtNul=*/true);
}

// A size of 0 is accepted with null data and gives an empty item. A non-zero size needs data and
// may not exceed kMaxDataBytes.
std::optional<Item> BytesItem(UINT format, const void* data, size_t size) {
    if (!IsRegistered(format) || (size && !data) || size > kMaxDataBytes) return std::nullopt;
    if (format == DropEffectFormat() && size != sizeof(DWORD)) return std::nullopt;
    Item item;
    if (size) item.bytes.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    return item;
}

// Copies width*4 bytes from each source row, stepping by bmWidthBytes, so any row padding is
// dropped. For example, width 3 copies 12 bytes per row whatever the stride.
std::optional<Item> BitmapItem(HBITMAP bitmap) {
    BITMAP bm;
    if (!bitmap || GetObject(bitmap, sizeof bm, &bm) != static_cast<int32_t>(sizeof bm) || !bm.bmBits ||
        bm.bmWidth <= 0 || bm.bmHeight <= 0)
        return std::nullopt;
    Item item;
    item.image.width = bm.bmWidth;
    item.image.height = bm.bmHeight;
    const size_t row = static_cast<size_t>(bm.bmWidth) * 4;
    item.image.bgra.resize(row * static_cast<size_t>(bm.bmHeight));
    for (int32_t y = 0; y < bm.bmHeight; ++y)
        std::memcpy(item.image.bgra.data() + row * y,
                    static_cast<const uint8_t*>(bm.bmBits) + static_cast<size_t>(bm.bmWidthBytes) * y, row);
    return item;
}

// The buffer must be exactly width*height*4 bytes; for example, 2x3 needs 24. Both sides must lie
// in 1..kMaxImageSide.
HBITMAP BitmapOf(const Item& item) {
    const Image& img = item.image;
    if (img.width <= 0 || img.height <= 0 || img.width > kMaxImageSide || img.height > kMaxImageSide ||
        img.bgra.size() != static_cast<size_t>(img.width) * img.height * 4)
        return nullptr;
    BITMAPINFO info{};
    info.bmiHeader.biWidth = img.width;
    // A negative height asks for a top-down bitmap, so row 0 of bgra becomes the top row.
    info.bmiHeader.biHeight = -img.height;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits);
    if (!bitmap) return nullptr;
    BITMAP bm;
    // Read back to learn the new bitmap's row stride (bmWidthBytes) for the copy below.
    GetObject(bitmap, sizeof bm, &bm);
    const size_t row = static_cast<size_t>(img.width) * 4;
    for (int32_t y = 0; y < img.height; ++y)
        std::memcpy(static_cast<uint8_t*>(bm.bmBits) + static_cast<size_t>(bm.bmWidthBytes) * y,
                    img.bgra.data() + row * y, row);
    return bitmap;
}

// One bad path (empty, not starting with '/', or holding a NUL) refuses the whole list. An empty
// list is accepted.
std::optional<Item> FilesItem(const std::vector<std::wstring>& paths) {
    for (const std::wstring& p : paths)
        if (p.empty() || p[0] != L'/' || p.find(L'\0') != std::wstring::npos) return std::nullopt;
    Item item;
    item.files = paths;
    return item;
}

namespace {

// The in-process clipboard.
class HeadlessBackend final : public Backend {
public:
    const char* Name() const override { return "headless"; }
    // Changed only through SetClipboardHeldElsewhere; while true, OpenClipboard fails.
    bool HeldElsewhere() override { return heldElsewhere; }
    // The callers shown always give Take a non-null content, so for this backend Place and Read
    // never reach the Foreign calls.
    std::shared_ptr<const Content> Own() override { return content; }
    // Whole contents are swapped; a reader still holding the old pointer keeps the old content
    // alive.
    bool Take(std::shared_ptr<const Content> next) override {
        content = std::move(next);
        return true;
    }
    bool ForeignHas(UINT) override { return false; }
    std::optional<Item> ForeignGet(UINT) override { return std::nullopt; }
    Content ForeignSnapshot() override { return {}; }

    std::shared_ptr<const Content> content = std::make_shared<Content>();
    bool heldElsewhere = false;
};

// open and openedBy describe the single open session. owner is the window that last made the
// content ours, and it is reported only while the backend holds its own content.
struct State {
    Backend* backend = nullptr;
    bool open = false;
    HWND openedBy;
    HWND owner;
};

// The backend is chosen once. "gtk", or no choice with a non-empty display variable, tries GTK and
// falls back to headless when it yields nothing. "headless" or an unknown name gives headless, and
// an unknown name also prints a message.
State& S() {
    static State* state = [] {
        auto* s = new State();  // lives until exit
        const char* env = std::getenv("VELOUR_BACKEND");
        const std::string want = env ? env : "";
        const bool display = (std::getenv("DISPLAY") && *std::getenv("DISPLAY")) ||
                             (std::getenv("WAYLAND_DISPLAY") && *std::getenv("WAYLAND_DISPLAY"));
        std::unique_ptr<Backend> b;
        if (want == "gtk" || (want.empty() && display)) {
            b = MakeGtkBackend();
            if (!b) std::fprintf(stderr, "velour: no X display could be opened; the clipboard is headless\n");
        } else if (!want.empty() && want != "headless") {
            std::fprintf(stderr, "velour: unknown VELOUR_BACKEND \"%s\"; the clipboard is headless\n", want.c_str());
        }
        if (!b) b = MakeHeadlessBackend();
        // Released from the unique_ptr so that the backend, like the state, lasts until exit.
        s->backend = b.release();
        return s;
    }();
    return *state;
}

// Null when another backend is active; the headless helpers below then do nothing.
HeadlessBackend* Headless() { return dynamic_cast<HeadlessBackend*>(S().backend); }

// Adds one format to what is on the clipboard.
bool Place(UINT format, Item item) {
    State& s = S();
    if (!s.open) return false;
    std::shared_ptr<const Content> own = s.backend->Own();
    // When another program owns the clipboard, its formats are copied so they are kept beside the
    // new one.
    Content next = own ? *own : s.backend->ForeignSnapshot();
    next.Put(Canonical(format), std::move(item));
    if (!s.backend->Take(std::make_shared<const Content>(std::move(next)))) return false;
    if (!own) s.owner = s.openedBy;  // the content of the other program is ours now
    return true;
}

// While the content is ours, only it is consulted; otherwise the backend is asked for the other
// program's format. The item is returned as a copy.
std::optional<Item> Read(UINT format) {
    State& s = S();
    if (!s.open) return std::nullopt;
    format = Canonical(format);
    if (std::shared_ptr<const Content> own = s.backend->Own()) {
        if (const Item* item = own->Find(format)) return *item;
        return std::nullopt;
    }
    return s.backend->ForeignGet(format);
}

}  // namespace

std::unique_ptr<Backend> MakeHeadlessBackend() { return std::make_unique<HeadlessBackend>(); }

}  // namespace plat::clip

namespace plat {

using namespace clip;

// Reopening by the window that already holds the clipboard succeeds without change; any other
// window fails until it is closed.
BOOL OpenClipboard(HWND owner) {
    State& s = S();
    if (s.open) return s.openedBy == owner ? TRUE : FALSE;
    if (s.backend->HeldElsewhere()) return FALSE;
    s.open = true;
    s.openedBy = owner;
    return TRUE;
}

// Closing leaves the content and the owner as they are.
BOOL CloseClipboard() {
    State& s = S();
    if (!s.open) return FALSE;
    s.open = false;
    s.openedBy = HWND();
    return TRUE;
}

// The opener becomes owner even though no format is placed yet.
BOOL EmptyClipboard() {
    State& s = S();
    if (!s.open) return FALSE;
    if (!s.backend->Take(std::make_shared<const Content>())) return FALSE;
    s.owner = s.openedBy;
    return TRUE;
}

// Once another program takes the clipboard, Own is empty and no window is reported.
HWND GetClipboardOwner() {
    State& s = S();
    return s.backend->Own() ? s.owner : HWND();
}

// Unlike the getters, this does not need the clipboard to be open.
BOOL IsClipboardFormatAvailable(UINT format) {
    State& s = S();
    format = Canonical(format);
    if (std::shared_ptr<const Content> own = s.backend->Own()) return own->Find(format) ? TRUE : FALSE;
    return s.backend->ForeignHas(format) ? TRUE : FALSE;
}

BOOL SetClipboardText(UINT format, std::wstring_view text) {
    std::optional<Item> item = TextItem(format, text);
    return item && Place(Canonical(format), std::move(*item)) ? TRUE : FALSE;
}

std::optional<std::wstring> GetClipboardText(UINT format) {
    // TextItem with empty text only checks whether the format is a text format, without reading
    // anything.
    if (!TextItem(format, {})) return std::nullopt;  // not a text format
    std::optional<Item> item = Read(format);
    if (!item) return std::nullopt;
    return TextOf(format, *item);
}

BOOL SetClipboardData(UINT format, const void* data, size_t size) {
    std::optional<Item> item = BytesItem(format, data, size);
    return item && Place(format, std::move(*item)) ? TRUE : FALSE;
}

std::optional<std::vector<uint8_t>> GetClipboardData(UINT format) {
    // Registered text formats also come back here, as their UTF-8 bytes.
    if (!IsRegistered(format)) return std::nullopt;
    std::optional<Item> item = Read(format);
    if (!item) return std::nullopt;
    return std::move(item->bytes);
}

BOOL SetClipboardBitmap(HBITMAP bitmap) {
    std::optional<Item> item = BitmapItem(bitmap);
    if (bitmap) DeleteObject(bitmap);  // it belongs to the clipboard now, which keeps a copy
    return item && Place(CF_BITMAP, std::move(*item)) ? TRUE : FALSE;
}

HBITMAP GetClipboardBitmap() {
    std::optional<Item> item = Read(CF_BITMAP);
    return item ? BitmapOf(*item) : nullptr;
}

// Without the open check the call would still fail in Place. With DROPEFFECT_NONE nothing is
// written, so a drop effect placed earlier in the same session stays.
BOOL SetClipboardFiles(const std::vector<std::wstring>& paths, DWORD dropEffect) {
    if (!S().open) return FALSE;
    std::optional<Item> item = FilesItem(paths);
    if (!item || !Place(CF_HDROP, std::move(*item))) return FALSE;
    if (dropEffect == DROPEFFECT_NONE) return TRUE;
    // Little-endian: an effect of 1 becomes the bytes 01 00 00 00.
    uint8_t le[4] = {static_cast<uint8_t>(dropEffect), static_cast<uint8_t>(dropEffect >> 8),
                     static_cast<uint8_t>(dropEffect >> 16), static_cast<uint8_t>(dropEffect >> 24)};
    // If this fails, the files are already placed yet the call returns FALSE.
    return SetClipboardData(DropEffectFormat(), le, sizeof le);
}

std::optional<std::vector<std::wstring>> GetClipboardFiles() {
    std::optional<Item> item = Read(CF_HDROP);
    if (!item) return std::nullopt;
    return std::move(item->files);
}

// Reads the first four bytes little-endian; fewer than four give no value.
std::optional<DWORD> GetClipboardDropEffect() {
    std::optional<std::vector<uint8_t>> bytes = GetClipboardData(DropEffectFormat());
    if (!bytes || bytes->size() < 4) return std::nullopt;
    const auto& b = *bytes;
    return static_cast<DWORD>(b[0]) | static_cast<DWORD>(b[1]) << 8 | static_cast<DWORD>(b[2]) << 16 |
           static_cast<DWORD>(b[3]) << 24;
}

const char* GetClipboardBackendName() { return S().backend->Name(); }

}  // namespace plat

namespace plat::headless {

// Only the headless backend is reset. It leaves the clipboard empty, closed, unowned and not held
// elsewhere.
void ResetClipboard() {
    clip::HeadlessBackend* h = clip::Headless();
    if (!h) return;
    clip::State& s = clip::S();
    h->content = std::make_shared<clip::Content>();
    h->heldElsewhere = false;
    s.open = false;
    s.openedBy = HWND();
    s.owner = HWND();
}

// Formats come in placement order and canonical form; the list is empty under another backend.
std::vector<UINT> GetClipboardFormats() {
    std::vector<UINT> formats;
    if (clip::HeadlessBackend* h = clip::Headless())
        for (const auto& [f, item] : h->content->items) formats.push_back(f);
    return formats;
}

void SetClipboardHeldElsewhere(bool held) {
    if (clip::HeadlessBackend* h = clip::Headless()) h->heldElsewhere = held;
}

}  // namespace plat::headless
