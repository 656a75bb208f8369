#include <algorithm>
#include <cstring>
#include <vector>

#include "plat/color.h"
#include "velourui/FontManager.h"
#include "velourui/VelourUIHelper.h"

namespace UI {

namespace {

bool g_lockDrawText = false;
bool g_onlyDrawText = false;

// A memory DC with a 32-bit bitmap of at least the size asked for, kept for
// the run and reused, so drawing a text allocates no surface.
struct Surface {
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ oldBitmap = nullptr;
    uint8_t* bits = nullptr;
    int32_t stride = 0;
    int32_t width = 0;
    int32_t height = 0;

    bool Ensure(int32_t w, int32_t h) {
        if (bits != nullptr && w <= width && h <= height) return true;
        Free();
        dc = CreateCompatibleDC(nullptr);
        bitmap = CVelourUIHelper::CreateCompatibleBitmap(dc, std::max(w, width), std::max(h, height));
        plat::PixelBuffer pixels;
        if (dc == nullptr || bitmap == nullptr || !plat::GetBitmapPixels(bitmap, &pixels)) {
            Free();
            return false;
        }
        oldBitmap = SelectObject(dc, bitmap);
        bits = pixels.bits;
        stride = pixels.stride;
        width = pixels.width;
        height = pixels.height;
        return true;
    }
    void Free() {
        if (oldBitmap != nullptr) SelectObject(dc, oldBitmap);
        if (bitmap != nullptr) DeleteObject(bitmap);
        if (dc != nullptr) DeleteDC(dc);
        *this = Surface();
    }
    uint8_t* Row(int32_t y) const { return bits + size_t(y) * stride; }
};

Surface& CopySurface() {
    static Surface* s = new Surface();
    return *s;
}
Surface& MaskSurface() {
    static Surface* s = new Surface();
    return *s;
}

// White text on opaque black in the top-left width x height of the surface:
// the blue byte of each pixel is the coverage.
void DrawCoverage(Surface& s, int32_t width, int32_t height, const std::wstring& text, const std::wstring& fontId,
                  UINT format) {
    for (int32_t y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(s.Row(y));
        std::fill(row, row + width, 0xFF000000u);
    }
    plat::MarkDirty(s.dc);
    HGDIOBJ oldFont = SelectObject(s.dc, CFontManager::GetInstance()->GetFont(fontId));
    SetTextColor(s.dc, RGB(255, 255, 255));
    SetBkMode(s.dc, TRANSPARENT);
    RECT rc{0, 0, width, height};
    DrawTextW(s.dc, text.c_str(), static_cast<int32_t>(text.size()), &rc, format);
    if (oldFont != nullptr) SelectObject(s.dc, oldFont);
    plat::PixelBuffer flushed;
    plat::GetDCPixels(s.dc, &flushed);  // finishes pending drawing
}

void BlendBack(HDC hdc, const RECT& rect, const Surface& s, int32_t width, int32_t height) {
    plat::MarkDirty(s.dc);
    BLENDFUNCTION blend;
    blend.BlendOp = AC_SRC_OVER;
    blend.SourceConstantAlpha = 255;
    blend.AlphaFormat = AC_SRC_ALPHA;
    AlphaBlend(hdc, rect.left, rect.top, width, height, s.dc, 0, 0, width, height, blend);
}

// a * b / 255 rounded, as the renderer rounds: text drawn straight onto
// opaque pixels and text blended by its coverage then come out the same.
inline uint32_t MulUn8(uint32_t a, uint32_t b) {
    const uint32_t t = a * b + 0x80;
    return (t + (t >> 8)) >> 8;
}

using U8x16 = uint8_t __attribute__((vector_size(16)));
using U16x16 = uint16_t __attribute__((vector_size(32)));
using U32x4 = uint32_t __attribute__((vector_size(16)));

// Four pixels of DrawOpaqueText at once, each as the single-pixel rule does
// it: colour bytes colour * c / 255 + pixel * (255 - c) / 255, each part
// rounded, which leaves them as they are where c is 0; alpha 255 where there
// is text or the pixel was transparent. `cover` is white text,
// premultiplied: each byte is c.
// Pixels two to a word: whether none has coverage, whether all are opaque.
// Tested in whole words, these skip most of a text's rect cheaply.
constexpr uint64_t kAlphas = 0xFF000000FF000000ull;
template <size_t N>
inline bool NoCover(const uint32_t* cover) {
    uint64_t w[N / 2];
    std::memcpy(w, cover, sizeof w);
    uint64_t any = 0;
    for (uint64_t v : w) any |= v;
    return any == 0;
}
template <size_t N>
inline bool AllOpaque(const uint32_t* pixels) {
    uint64_t w[N / 2];
    std::memcpy(w, pixels, sizeof w);
    uint64_t all = kAlphas;
    for (uint64_t v : w) all &= v;
    return all == kAlphas;
}

inline void BlendFour(uint32_t* pixels, const uint32_t* cover, const U16x16& colour) {
    // No text over opaque pixels: the common case, nothing to write.
    if (NoCover<4>(cover) && AllOpaque<4>(pixels)) return;
    U32x4 p, c;
    std::memcpy(&p, pixels, sizeof p);
    std::memcpy(&c, cover, sizeof c);
    const U16x16 p16 = __builtin_convertvector((U8x16)p, U16x16);
    const U16x16 c16 = __builtin_convertvector((U8x16)c, U16x16);
    U16x16 ink = colour * c16 + 0x80;  // at most 255 * 255 + 128
    U16x16 rest = p16 * (255 - c16) + 0x80;
    ink = (ink + (ink >> 8)) >> 8;
    rest = (rest + (rest >> 8)) >> 8;
    const U32x4 blended = (U32x4)__builtin_convertvector(ink + rest, U8x16);
    const U32x4 opaque = (U32x4)((c != 0) | (p < 0x01000000u));
    const U32x4 out = (blended & 0x00FFFFFFu) | (p & 0xFF000000u) | (opaque & 0xFF000000u);
    std::memcpy(pixels, &out, sizeof out);
}

// The same where there is no text: transparent pixels become opaque, the
// others stay. Sixteen at a time, skipped whole when none is transparent.
inline void OpaqueRun(uint32_t* pixels, int32_t count) {
    int32_t x = 0;
    for (; x + 16 <= count; x += 16) {
        if (AllOpaque<16>(pixels + x)) continue;
        U32x4 p[4];
        std::memcpy(p, pixels + x, sizeof p);
        for (U32x4& v : p) v |= (U32x4)(v < 0x01000000u) & 0xFF000000u;
        std::memcpy(pixels + x, p, sizeof p);
    }
    for (; x < count; ++x)
        if ((pixels[x] >> 24) == 0) pixels[x] |= 0xFF000000u;
}

// A row of the text's ink: sixteen pixels without coverage over opaque ones
// are skipped whole.
template <typename BlendOne>
inline void BlendRun(uint32_t* pixels, const uint32_t* cover, int32_t count, const U16x16& colour,
                     const BlendOne& blendOne) {
    int32_t x = 0;
    for (; x + 16 <= count; x += 16) {
        if (NoCover<16>(cover + x) && AllOpaque<16>(pixels + x)) continue;
        for (int32_t k = 0; k < 16; k += 4) BlendFour(pixels + x + k, cover + x + k, colour);
    }
    for (; x + 4 <= count; x += 4) BlendFour(pixels + x, cover + x, colour);
    for (; x < count; ++x) blendOne(pixels[x], cover[x] >> 24);
}

// Whether every pixel of the parts has alpha 255.
bool PartsOpaque(const plat::PixelBuffer& target, const std::vector<RECT>& parts) {
    for (const RECT& part : parts) {
        const int32_t count = part.right - part.left;
        for (int32_t y = part.top; y < part.bottom; ++y) {
            const auto* row = reinterpret_cast<const uint32_t*>(target.bits + size_t(y) * target.stride) + part.left;
            int32_t x = 0;
            for (; x + 16 <= count; x += 16)
                if (!AllOpaque<16>(row + x)) return false;
            for (; x < count; ++x)
                if ((row[x] >> 24) != 255) return false;
        }
    }
    return true;
}

// The text in the colour with a transparent background, clipped to the rect,
// as DrawText draws it; the DC's font, colour and mode are put back.
void DrawOverOpaque(HDC hdc, const RECT& rect, const std::wstring& text, const std::wstring& fontId,
                    const plat::Color& color, UINT format) {
    HGDIOBJ oldFont = SelectObject(hdc, CFontManager::GetInstance()->GetFont(fontId));
    const COLORREF oldColour = SetTextColor(hdc, RGB(color.GetR(), color.GetG(), color.GetB()));
    const int32_t oldMode = SetBkMode(hdc, TRANSPARENT);
    RECT rc = rect;
    DrawTextW(hdc, text.c_str(), static_cast<int32_t>(text.size()), &rc, format & ~UINT(DT_NOCLIP | DT_CALCRECT));
    SetBkMode(hdc, oldMode);
    SetTextColor(hdc, oldColour);
    if (oldFont != nullptr) SelectObject(hdc, oldFont);
}

bool RectSize(const RECT& rect, int32_t& width, int32_t& height) {
    const int64_t w = int64_t{rect.right} - rect.left, h = int64_t{rect.bottom} - rect.top;
    if (w <= 0 || h <= 0 || w > 32767 || h > 32767) return false;
    width = static_cast<int32_t>(w);
    height = static_cast<int32_t>(h);
    return true;
}

}  // namespace

CSize CVelourUIHelper::MesureSize(const RECT& rect, const std::wstring& text, const std::wstring& fontId,
                                  BOOL multiLine) {
    // A single line is usually in the font manager's cache, which makes a
    // device context only when it has to measure.
    if (!multiLine) return CFontManager::GetInstance()->MeasureText(nullptr, text, fontId);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, CFontManager::GetInstance()->GetFont(fontId));
    RECT rc{rect.left, rect.top, rect.right, static_cast<LONG>(std::min<int64_t>(int64_t{rect.top} + 10000, INT32_MAX))};
    DrawTextW(dc, text.c_str(), static_cast<int32_t>(text.size()), &rc,
              DT_CALCRECT | DT_WORDBREAK | DT_EDITCONTROL | DT_NOPREFIX);
    if (old != nullptr) SelectObject(dc, old);
    DeleteDC(dc);
    return CSize(rc.right - rc.left, rc.bottom - rc.top);
}

std::wstring CVelourUIHelper::MesureText(const RECT& rect, const std::wstring& text, const std::wstring& fontId,
                                         BOOL multiLine, int32_t tail) {
    if (rect.right <= rect.left || rect.bottom <= rect.top) return std::wstring();
    const size_t length = text.size();
    // A tail longer than the text keeps the whole text after the ellipsis.
    const size_t kept = static_cast<size_t>(std::clamp<int64_t>(tail, 0, static_cast<int64_t>(length)));
    const int64_t width = int64_t{rect.right} - rect.left, height = int64_t{rect.bottom} - rect.top;
    auto candidate = [&](size_t n) {
        return n == length ? text : text.substr(0, n) + L"..." + text.substr(length - kept);
    };
    auto overflows = [&](size_t n) {
        const CSize size = MesureSize(rect, candidate(n), fontId, multiLine);
        return multiLine ? size.cy > height : size.cx > width;
    };
    if (!overflows(length)) return text;
    size_t lo = 0, hi = length - kept;
    for (;;) {
        if (lo == hi) break;
        const size_t mid = (lo + hi) / 2;
        if (overflows(mid)) {
            hi = mid;
        } else {
            if (lo == mid) break;
            lo = mid;
        }
    }
    return text.substr(0, lo) + L"..." + text.substr(length - kept);
}

void CVelourUIHelper::DrawAlphaText(HDC hdc, const RECT& rect, const std::wstring& text, const std::wstring& fontId,
                                    const plat::Color& color, UINT format) {
    int32_t width, height;
    if (!RectSize(rect, width, height)) return;
    Surface& s = MaskSurface();
    if (!s.Ensure(width, height)) return;
    DrawCoverage(s, width, height, text, fontId, format);
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = s.Row(y);
        for (int32_t x = 0; x < width; ++x) {
            uint8_t* p = row + size_t(x) * 4;
            const uint32_t c = p[0];
            p[0] = static_cast<uint8_t>(color.GetB() * c >> 8);
            p[1] = static_cast<uint8_t>(color.GetG() * c >> 8);
            p[2] = static_cast<uint8_t>(color.GetR() * c >> 8);
            p[3] = static_cast<uint8_t>(c);
        }
    }
    BlendBack(hdc, rect, s, width, height);
}

void CVelourUIHelper::DrawOpaqueText(HDC hdc, const RECT& rect, const std::wstring& text, const std::wstring& fontId,
                                     const plat::Color& color, UINT format) {
    int32_t width, height;
    if (!RectSize(rect, width, height)) return;
    // Text pixels take the colour by their coverage and become opaque, as do
    // pixels that were fully transparent (text drawn without alpha clears it);
    // the others stay as they are.
    const uint32_t rgb[3] = {color.GetB(), color.GetG(), color.GetR()};
    const uint32_t solid = 0xFF000000u | rgb[2] << 16 | rgb[1] << 8 | rgb[0];
    auto blend = [&](uint32_t& pixel, uint32_t c) {
        if (c == 0) {
            if ((pixel >> 24) == 0) pixel |= 0xFF000000u;
        } else if (c == 255) {
            pixel = solid;
        } else {
            auto* p = reinterpret_cast<uint8_t*>(&pixel);
            for (int i = 0; i < 3; ++i) p[i] = static_cast<uint8_t>(MulUn8(rgb[i], c) + MulUn8(p[i], 255 - c));
            p[3] = 255;
        }
    };

    U16x16 colour{};
    for (int i = 0; i < 16; ++i) colour[i] = static_cast<uint16_t>(i % 4 == 3 ? 0 : rgb[i % 4]);

    // Where the DC's pixels are at hand, blend into them where they are.
    plat::PixelBuffer target;
    POINT origin{0, 0};
    if (GetViewportOrgEx(hdc, &origin) && plat::GetDCPixels(hdc, &target)) {
        const std::vector<RECT> parts = plat::GetVisibleRects(hdc, rect);
        if (parts.empty()) return;
        // Over pixels that are all opaque the rule is plain text drawing:
        // the glyphs go straight onto the target, without a coverage pass.
        if (PartsOpaque(target, parts)) {
            DrawOverOpaque(hdc, rect, text, fontId, color, format);
            return;
        }
        // The area is read whole below; start fetching it while the text is
        // laid out.
        for (const RECT& part : parts) {
            for (int32_t y = part.top; y < part.bottom; ++y) {
                const uint8_t* row = target.bits + size_t(y) * target.stride;
                for (int32_t x = part.left; x < part.right; x += 16) __builtin_prefetch(row + size_t(x) * 4);
                __builtin_prefetch(row + size_t(part.right - 1) * 4);
            }
        }
        HGDIOBJ oldFont = SelectObject(hdc, CFontManager::GetInstance()->GetFont(fontId));
        plat::TextCoverage coverage;
        const bool drawn = plat::DrawTextCoverage(hdc, text.c_str(), static_cast<int32_t>(text.size()), width,
                                                  height, format, &coverage);
        if (oldFont != nullptr) SelectObject(hdc, oldFont);
        if (!drawn) return;
        const int64_t left = int64_t{rect.left} + origin.x, top = int64_t{rect.top} + origin.y;
        // Where the text has ink, in device coordinates; the rest of the
        // rect has no coverage.
        const int64_t inkLeft = left + coverage.ink.left, inkRight = left + coverage.ink.right;
        const int64_t inkTop = top + coverage.ink.top, inkBottom = top + coverage.ink.bottom;
        for (const RECT& part : parts) {
            const int32_t from = static_cast<int32_t>(std::clamp<int64_t>(inkLeft, part.left, part.right));
            const int32_t to = static_cast<int32_t>(std::clamp<int64_t>(inkRight, from, part.right));
            for (int32_t y = part.top; y < part.bottom; ++y) {
                auto* row = reinterpret_cast<uint32_t*>(target.bits + size_t(y) * target.stride);
                if (y < inkTop || y >= inkBottom || from == to) {
                    OpaqueRun(row + part.left, part.right - part.left);
                    continue;
                }
                OpaqueRun(row + part.left, from - part.left);
                const auto* cover = reinterpret_cast<const uint32_t*>(coverage.bits + size_t(y - top) * coverage.stride);
                BlendRun(row + from, cover + (from - left), to - from, colour, blend);
                OpaqueRun(row + to, part.right - to);
            }
        }
        plat::MarkDirty(hdc);
        return;
    }

    // Otherwise through a copy of the area, blended back.
    Surface& copy = CopySurface();
    Surface& mask = MaskSurface();
    if (!copy.Ensure(width, height) || !mask.Ensure(width, height)) return;
    BitBlt(copy.dc, 0, 0, width, height, hdc, rect.left, rect.top, SRCCOPY);
    plat::PixelBuffer flushed;
    plat::GetDCPixels(copy.dc, &flushed);
    DrawCoverage(mask, width, height, text, fontId, format);
    for (int32_t y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(copy.Row(y));
        const uint8_t* coverage = mask.Row(y);
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t c = coverage[size_t(x) * 4];
            const uint32_t alpha = row[x] >> 24;
            // Blended back over themselves, translucent pixels would darken.
            if (c == 0 && alpha != 0 && alpha != 255) row[x] = 0;
            else blend(row[x], c);
        }
    }
    BlendBack(hdc, rect, copy, width, height);
}

void CVelourUIHelper::LockDrawText(BOOL lock) { g_lockDrawText = lock != FALSE; }
BOOL CVelourUIHelper::IsLockDrawText() { return g_lockDrawText; }
void CVelourUIHelper::OnlyDrawText(BOOL only) { g_onlyDrawText = only != FALSE; }
BOOL CVelourUIHelper::IsOnlyDrawText() { return g_onlyDrawText; }

}  // namespace UI
