#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "plat/color.h"
#include "plat/gdi.h"
#include "velourui/FontManager.h"
#include "velourui/VelourUIHelper.h"

namespace {

using UI::CFontManager;
using UI::CSize;
using UI::CVelourUIHelper;

const std::wstring kFont = L"Size|13;Family|DejaVu Sans";
const std::wstring kBig = L"Size|40;Family|DejaVu Sans";
const wchar_t kBlock[] = L"\u2588";  // a glyph that covers its cell

TEST(Measure, OneLineOrWrapped) {
    const RECT wide{0, 0, 2000, 50};
    const CSize line = CVelourUIHelper::MesureSize(wide, L"Hello", kFont, FALSE);
    EXPECT_EQ(line, CFontManager::GetInstance()->MeasureText(nullptr, L"Hello", kFont));
    const CSize two = CVelourUIHelper::MesureSize(wide, L"Hello\nHello", kFont, TRUE);
    EXPECT_EQ(two.cx, line.cx);
    EXPECT_GE(two.cy, line.cy * 2 - 2);
    // Wrapped to the rect's width, words cut when they must be.
    const RECT narrow{10, 10, 10 + line.cx, 20};
    const CSize wrapped = CVelourUIHelper::MesureSize(narrow, L"Hello Hello HelloHelloHello", kFont, TRUE);
    EXPECT_LE(wrapped.cx, line.cx);
    EXPECT_GE(wrapped.cy, line.cy * 3);
}

TEST(Measure, EllipsisKeepsTheLongestStartThatFits) {
    const std::wstring text = L"The quick brown fox jumps over the lazy dog";
    const CSize full = CVelourUIHelper::MesureSize(RECT{0, 0, 10000, 100}, text, kFont, FALSE);
    EXPECT_EQ(CVelourUIHelper::MesureText(RECT{0, 0, 0, 20}, text, kFont, FALSE, 0), L"");
    EXPECT_EQ(CVelourUIHelper::MesureText(RECT{0, 0, full.cx, 20}, text, kFont, FALSE, 0), text);

    const RECT rect{0, 0, full.cx - 1, 20};
    const std::wstring cut = CVelourUIHelper::MesureText(rect, text, kFont, FALSE, 0);
    ASSERT_GE(cut.size(), 3u);
    ASSERT_EQ(cut.substr(cut.size() - 3), L"...");
    const size_t n = cut.size() - 3;
    EXPECT_EQ(cut.substr(0, n), text.substr(0, n));
    auto width = [&](const std::wstring& s) { return CVelourUIHelper::MesureSize(rect, s, kFont, FALSE).cx; };
    EXPECT_LE(width(cut), rect.right);
    EXPECT_GT(width(text.substr(0, n + 1) + L"..."), rect.right);

    const std::wstring name = L"a very long file name indeed.docx";
    const std::wstring kept = CVelourUIHelper::MesureText(RECT{0, 0, 90, 20}, name, kFont, FALSE, 5);
    EXPECT_EQ(kept.substr(kept.size() - 8), L"....docx");
    EXPECT_LT(kept.size(), name.size());
    // Nothing fits: the ellipsis and the tail.
    EXPECT_EQ(CVelourUIHelper::MesureText(RECT{0, 0, 1, 20}, name, kFont, FALSE, 4), L"...docx");
    // A tail longer than the text ends.
    EXPECT_EQ(CVelourUIHelper::MesureText(RECT{0, 0, 1, 20}, L"abc", kFont, FALSE, 10), L"...abc");
    // Several lines: cut by height.
    const std::wstring lines = L"one\ntwo\nthree\nfour";
    const CSize oneLine = CVelourUIHelper::MesureSize(RECT{0, 0, 500, 100}, L"one", kFont, TRUE);
    const std::wstring twoLines =
        CVelourUIHelper::MesureText(RECT{0, 0, 500, oneLine.cy * 2}, lines, kFont, TRUE, 0);
    EXPECT_EQ(twoLines.substr(0, 4), L"one\n");
    EXPECT_EQ(twoLines.substr(twoLines.size() - 3), L"...");
}

// A 60 x 60 surface, cleared to the colour (premultiplied BGRA bytes).
struct Target {
    HDC dc = CreateCompatibleDC(nullptr);
    void* bits = nullptr;
    HBITMAP bitmap;
    HGDIOBJ old;
    explicit Target(uint32_t bgra) : bitmap(CVelourUIHelper::CreateCompatibleBitmap(dc, 60, 60, &bits)) {
        old = SelectObject(dc, bitmap);
        for (int i = 0; i < 60 * 60; ++i) static_cast<uint32_t*>(bits)[i] = bgra;
        plat::MarkDirty(dc);
    }
    ~Target() {
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    uint32_t At(int x, int y) {
        plat::PixelBuffer p;
        plat::GetDCPixels(dc, &p);
        return *reinterpret_cast<uint32_t*>(p.bits + y * p.stride + x * 4);
    }
};

TEST(DrawText, CoverageMaskText) {
    Target t(0x80000080);  // half-transparent blue
    CVelourUIHelper::DrawAlphaText(t.dc, RECT{0, 0, 60, 60}, kBlock, kBig, plat::Color(255, 0, 0),
                                   DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    EXPECT_EQ(t.At(30, 30), 0xFFFE0000u);  // red 255 * 255 >> 8, alpha 255
    EXPECT_EQ(t.At(0, 0), 0x80000080u);    // no coverage: unchanged
}

TEST(DrawText, OpaqueTextOverTheBackground) {
    Target t(0x00000000);
    CVelourUIHelper::DrawOpaqueText(t.dc, RECT{0, 0, 60, 60}, kBlock, kBig, plat::Color(0, 0, 255),
                                    DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    EXPECT_EQ(t.At(30, 30), 0xFF0000FFu);
    EXPECT_EQ(t.At(0, 0), 0xFF000000u);  // transparent pixels become opaque

    Target grey(0xFF404040);
    CVelourUIHelper::DrawOpaqueText(grey.dc, RECT{0, 0, 60, 60}, kBlock, kBig, plat::Color(0, 0, 255),
                                    DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    EXPECT_EQ(grey.At(0, 0), 0xFF404040u);
    EXPECT_EQ(grey.At(30, 30), 0xFF0000FFu);
}

// Pixels of a varied opaque background, with a translucent and a
// transparent band unless `opaque`: premultiplied BGRA words.
uint32_t Background(int x, int y, bool opaque = false) {
    if (y < 4 && !opaque) return 0x80402010u;    // translucent
    if (y >= 56 && !opaque) return 0x00102030u;  // transparent, colour bytes left over
    return 0xFF000000u | uint32_t(x * 4) << 16 | uint32_t(y * 4) << 8 | uint32_t((x + y) * 2);
}

// Whether two opaque pixels differ by at most a step in each colour byte.
bool StepApart(uint32_t a, uint32_t b) {
    for (int i = 0; i < 4; ++i) {
        const int d = int((a >> (8 * i)) & 0xFF) - int((b >> (8 * i)) & 0xFF);
        if (i == 3 ? d != 0 : d < -1 || d > 1) return false;
    }
    return true;
}

// What opaque text makes of a background pixel where the text covers c of
// it: the colour's part and the pixel's, each rounded.
uint32_t Expected(uint32_t bg, uint32_t c, const plat::Color& color) {
    const uint32_t alpha = bg >> 24;
    if (c == 0) return alpha == 0 ? bg | 0xFF000000u : bg;
    const uint32_t rgb[3] = {color.GetB(), color.GetG(), color.GetR()};
    uint32_t out = 0xFF000000u;
    auto times = [](uint32_t a, uint32_t b) { return uint32_t(std::lround(a * b / 255.0)); };
    for (int i = 0; i < 3; ++i) out |= (times(rgb[i], c) + times((bg >> (8 * i)) & 0xFF, 255 - c)) << (8 * i);
    return out;
}

const std::wstring kMid = L"Size|24;Family|DejaVu Sans";
const wchar_t kSample[] = L"Wg&y";  // the y underlined
// Glyphs apart, without an underline: nothing is covered twice.
const wchar_t kApart[] = L"W g y";
constexpr UINT kCentred = DT_CENTER | DT_VCENTER | DT_SINGLELINE;
const plat::Color kInk(200, 30, 90);

// How much a sample covers each pixel of a 60 x 60 rect: drawn as
// translucent text onto nothing, its alpha is the coverage.
std::vector<uint32_t> SampleCoverage(const wchar_t* sample) {
    Target clear(0);
    CVelourUIHelper::DrawAlphaText(clear.dc, RECT{0, 0, 60, 60}, sample, kMid, kInk, kCentred);
    std::vector<uint32_t> coverage(60 * 60);
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 60; ++x) coverage[size_t(y * 60 + x)] = clear.At(x, y) >> 24;
    return coverage;
}

TEST(DrawText, OpaqueTextBlendsEachPixelByItsCoverage) {
    for (const wchar_t* sample : {kSample, kApart}) {
        int partial = 0;
        for (uint32_t c : SampleCoverage(sample)) partial += c > 0 && c < 255;
        ASSERT_GT(partial, 20);  // antialiased edges to check
    }

    // Moved by the viewport and cut by a clip; the rect sticks out of the
    // surface at the bottom. Texts drawn before, over other parts of a
    // rect, leave nothing behind. A background opaque throughout takes the
    // text drawn straight, by the same rule to the last bit; only where
    // glyphs or an underline overlap, each is blended in turn, as text is
    // drawn glyph by glyph, and a pixel may be a step apart.
    struct Case {
        const char* name;
        POINT origin;
        RECT clip;  // logical; empty = no clip
        const wchar_t* before;  // drawn first elsewhere, or null
        UINT beforeFormat;
        bool opaque = false;
        const wchar_t* sample = kSample;
    };
    const Case cases[] = {
        {"plain", {0, 0}, {}, nullptr, 0},
        {"moved", {-7, 5}, {}, nullptr, 0},
        {"clipped", {3, -2}, {10, 8, 37, 70}, nullptr, 0},
        {"after a text filling the rect", {0, 0}, {}, L"MWMW MWMW MWMW MWMW", DT_WORDBREAK},
        {"after a text in a corner", {0, 0}, {}, L"Q", DT_RIGHT | DT_BOTTOM | DT_SINGLELINE},
        {"opaque", {0, 0}, {}, nullptr, 0, true, kApart},
        {"opaque, moved and clipped", {3, -2}, {10, 8, 37, 70}, nullptr, 0, true, kApart},
        {"opaque, after a text filling the rect", {0, 0}, {}, L"MWMW MWMW MWMW MWMW", DT_WORDBREAK, true, kApart},
        {"opaque, underlined", {0, 0}, {}, nullptr, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint32_t> coverage = SampleCoverage(c.sample);
        const bool overlaps = c.opaque && c.sample == kSample;
        if (c.before) {
            Target elsewhere(0xFF000000u);
            CVelourUIHelper::DrawOpaqueText(elsewhere.dc, RECT{0, 0, 60, 60}, c.before, kMid, kInk, c.beforeFormat);
        }
        Target t(0);
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 60; ++x) static_cast<uint32_t*>(t.bits)[y * 60 + x] = Background(x, y, c.opaque);
        plat::MarkDirty(t.dc);
        SetViewportOrgEx(t.dc, c.origin.x, c.origin.y, nullptr);
        if (c.clip.right > c.clip.left) IntersectClipRect(t.dc, c.clip.left, c.clip.top, c.clip.right, c.clip.bottom);
        CVelourUIHelper::DrawOpaqueText(t.dc, RECT{0, 0, 60, 60}, c.sample, kMid, kInk, kCentred);
        int wrong = 0, near = 0;
        for (int y = 0; y < 60; ++y) {
            for (int x = 0; x < 60; ++x) {
                const int lx = x - c.origin.x, ly = y - c.origin.y;  // logical
                const bool inRect = lx >= 0 && ly >= 0 && lx < 60 && ly < 60;
                const bool inClip = c.clip.right <= c.clip.left ||
                                    (lx >= c.clip.left && lx < c.clip.right && ly >= c.clip.top && ly < c.clip.bottom);
                const uint32_t bg = Background(x, y, c.opaque);
                const uint32_t want = inRect && inClip ? Expected(bg, coverage[size_t(ly * 60 + lx)], kInk) : bg;
                const uint32_t got = t.At(x, y);
                if (got != want && overlaps && StepApart(got, want)) {
                    ++near;
                } else if (got != want && ++wrong <= 5) {
                    ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << got << " want " << want;
                }
            }
        }
        EXPECT_EQ(wrong, 0);
        EXPECT_LE(near, 40);  // the underline's width under the y, at most
    }
}

// Text over opaque pixels stays within its rect even when asked not to be
// clipped, and leaves the DC's colour and mode as they were.
TEST(DrawText, OpaqueTextOverOpaquePixelsStaysInItsRect) {
    Target t(0xFF404040);
    SetTextColor(t.dc, RGB(1, 2, 3));
    SetBkMode(t.dc, OPAQUE);
    CVelourUIHelper::DrawOpaqueText(t.dc, RECT{20, 20, 30, 30}, kBlock, kBig, plat::Color(0, 0, 255),
                                    DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOCLIP);
    EXPECT_EQ(t.At(25, 25), 0xFF0000FFu);
    for (POINT p : {POINT{19, 25}, POINT{30, 25}, POINT{25, 19}, POINT{25, 30}}) EXPECT_EQ(t.At(p.x, p.y), 0xFF404040u);
    EXPECT_EQ(GetTextColor(t.dc), RGB(1, 2, 3));
    EXPECT_EQ(GetBkMode(t.dc), OPAQUE);
}

// A surface whose pixels are not at hand takes the text through a copy; the
// result is the same as drawing in place.
TEST(DrawText, OpaqueTextIsTheSameWithoutDirectPixels) {
    auto paint = [](cairo_surface_t* s) {
        cairo_t* cr = cairo_create(s);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        for (int y = 0; y < 60; ++y) {
            for (int x = 0; x < 60; ++x) {
                const uint32_t p = Background(x, y);
                const double a = (p >> 24) / 255.0;
                if (a == 0) continue;  // a recording keeps no colour under zero alpha
                cairo_set_source_rgba(cr, ((p >> 16) & 0xFF) / 255.0 / a, ((p >> 8) & 0xFF) / 255.0 / a,
                                      (p & 0xFF) / 255.0 / a, a);
                cairo_rectangle(cr, x, y, 1, 1);
                cairo_fill(cr);
            }
        }
        cairo_destroy(cr);
    };
    auto draw = [](cairo_surface_t* s) {
        HDC dc = plat::CreateSurfaceDC(s);
        CVelourUIHelper::DrawOpaqueText(dc, RECT{0, 0, 60, 60}, kSample, kMid, kInk, kCentred);
        DeleteDC(dc);
    };
    cairo_surface_t* direct = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 60, 60);
    paint(direct);
    draw(direct);
    const cairo_rectangle_t extent{0, 0, 60, 60};
    cairo_surface_t* recording = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, &extent);
    paint(recording);
    {
        HDC dc = plat::CreateSurfaceDC(recording);
        plat::PixelBuffer none;
        EXPECT_FALSE(plat::GetDCPixels(dc, &none));
        DeleteDC(dc);
    }
    draw(recording);
    cairo_surface_t* replayed = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 60, 60);
    cairo_t* cr = cairo_create(replayed);
    cairo_set_source_surface(cr, recording, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(direct);
    cairo_surface_flush(replayed);
    int wrong = 0;
    for (int y = 0; y < 60; ++y) {
        const auto* a = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(direct) +
                                                          y * cairo_image_surface_get_stride(direct));
        const auto* b = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(replayed) +
                                                          y * cairo_image_surface_get_stride(replayed));
        for (int x = 0; x < 60; ++x)
            if (a[x] != b[x] && ++wrong <= 5)
                ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << b[x] << " want " << a[x];
    }
    EXPECT_EQ(wrong, 0);
    // The translucent band keeps its pixels: blending them back over
    // themselves would make them more opaque.
    cairo_surface_t* untouched = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 60, 60);
    paint(untouched);
    cairo_surface_flush(untouched);
    const auto* top = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(replayed));
    const auto* before = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(untouched));
    EXPECT_EQ(top[0] >> 24, 0x80u);
    EXPECT_EQ(top[0], before[0]);
    EXPECT_EQ(top[59], before[59]);
    cairo_surface_destroy(untouched);
    cairo_surface_destroy(replayed);
    cairo_surface_destroy(recording);
    cairo_surface_destroy(direct);
}

TEST(DrawText, SwitchesStartOffAndToggle) {
    EXPECT_FALSE(CVelourUIHelper::IsLockDrawText());
    EXPECT_FALSE(CVelourUIHelper::IsOnlyDrawText());
    CVelourUIHelper::LockDrawText(TRUE);
    CVelourUIHelper::OnlyDrawText(7);
    EXPECT_TRUE(CVelourUIHelper::IsLockDrawText());
    EXPECT_TRUE(CVelourUIHelper::IsOnlyDrawText());
    CVelourUIHelper::LockDrawText(FALSE);
    CVelourUIHelper::OnlyDrawText(FALSE);
    EXPECT_FALSE(CVelourUIHelper::IsLockDrawText());
}

}  // namespace
