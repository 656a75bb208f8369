/*
 * Tests the GDI text layer: font records, family lookup, measuring with DrawTextW and DT_CALCRECT,
 * and the pixels DrawTextW leaves on a Canvas. Fonts come from MakeFont and are mostly held by
 * TextCanvas, which selects one into the canvas's DC for its lifetime, then restores the old font
 * and deletes its own. Measuring tests compare the rectangle DT_CALCRECT writes back against a
 * single line's height. Drawing tests scan the canvas words directly or through Ink, which bounds
 * every pixel that differs from the fill.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "gdi_test_util.h"

using namespace gditest;

namespace {

// Sets only height, weight, underline and face. A negative height asks for the em size and a
// positive one for the whole cell, as NegativeHeightIsTheEmPositiveTheCell checks.
HFONT MakeFont(LONG height, LONG weight = FW_NORMAL, const wchar_t* face = L"DejaVu Sans", BYTE underline = 0) {
    LOGFONTW lf;
    lf.lfHeight = height;
    lf.lfWeight = weight;
    lf.lfUnderline = underline;
    // wcsncpy pads a face shorter than LF_FACESIZE - 1 with zeros up to that count, which
    // terminates the name.
    wcsncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
    return CreateFontIndirectW(&lf);
}

// A canvas with a DejaVu Sans font of 20 pixels selected.
struct TextCanvas : Canvas {
    HFONT font;
    // The DC's previous font. The destructor puts it back so that this font is no longer selected
    // when it is deleted.
    HGDIOBJ oldFont;
    TextCanvas(int32_t w, int32_t h, uint32_t fill, LONG height = -20, BYTE underline = 0)
        : Canvas(w, h, fill), font(MakeFont(height, FW_NORMAL, L"DejaVu Sans", underline)) {
        oldFont = SelectObject(dc, font);
        // Transparent mode leaves the fill around the glyphs untouched, so Ink sees only glyph
        // pixels; OpaqueModeFillsTheLineBackground switches it back.
        SetBkMode(dc, TRANSPARENT);
    }
    ~TextCanvas() {
        SelectObject(dc, oldFont);
        DeleteObject(font);
    }
    // Takes r by value, so the caller's rect is unchanged. DT_CALCRECT makes DrawTextW write the
    // text's extent into r instead of drawing. The default rect is wide enough that only explicit
    // breaks end a line, and with its top at 0, bottom is the total height.
    RECT Calc(const wchar_t* text, UINT format, RECT r = {0, 0, 10000, 10000}) {
        DrawTextW(dc, text, -1, &r, format | DT_CALCRECT);
        return r;
    }
    // Bounds of the pixels that differ from `background`; empty if none.
    RECT Ink(uint32_t background) const {
        // Starts inverted (left = w, right = 0), so with no differing pixel left >= right still
        // holds, which the tests read as empty. Right and bottom are exclusive: a lone pixel at
        // (3, 5) gives {3, 5, 4, 6}.
        RECT r{w, h, 0, 0};
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                if (Word(x, y) != background) {
                    r.left = std::min(r.left, x);
                    r.top = std::min(r.top, y);
                    r.right = std::max(r.right, x + 1);
                    r.bottom = std::max(r.bottom, y + 1);
                }
        return r;
    }
};

TEST(Fonts, RecordIsKeptAsGiven) {
    // 1100 lies past FW_HEAVY (900), yet the record must hand it back unchanged.
    HFONT f = MakeFont(-17, 1100);
    ASSERT_NE(f, nullptr);
    LOGFONTW lf;
    ASSERT_EQ(GetObject(f, sizeof lf, &lf), static_cast<int32_t>(sizeof lf));
    EXPECT_EQ(lf.lfHeight, -17);
    EXPECT_EQ(lf.lfWeight, 1100);
    EXPECT_EQ(std::wstring(lf.lfFaceName), L"DejaVu Sans");
    // A 4-byte buffer cannot hold the record, so GetObject must return 0.
    EXPECT_EQ(GetObject(f, 4, &lf), 0);
    DeleteObject(f);
    EXPECT_EQ(CreateFontIndirectW(nullptr), nullptr);
    // The stock GUI font exists and has a face.
    HGDIOBJ gui = GetStockObject(DEFAULT_GUI_FONT);
    ASSERT_NE(gui, nullptr);
    ASSERT_GT(GetObject(gui, sizeof lf, &lf), 0);
    EXPECT_NE(lf.lfFaceName[0], 0);
    // A negative height: the stock font is given by its em size.
    EXPECT_LT(lf.lfHeight, 0);
}

TEST(Fonts, FamilyAvailability) {
    EXPECT_TRUE(plat::IsFontFamilyAvailable(L"DejaVu Sans"));
    // Lookup ignores case, and the empty name matches no family.
    EXPECT_TRUE(plat::IsFontFamilyAvailable(L"dejavu sans"));
    EXPECT_TRUE(plat::IsFontFamilyAvailable(L"WenQuanYi Micro Hei"));
    EXPECT_FALSE(plat::IsFontFamilyAvailable(L"No Such Family 4711"));
    EXPECT_FALSE(plat::IsFontFamilyAvailable(L""));
    auto families = plat::GetFontFamilies();
    EXPECT_NE(std::find(families.begin(), families.end(), L"DejaVu Sans"), families.end());
}

TEST(Fonts, NegativeHeightIsTheEmPositiveTheCell) {
    TextCanvas em(10, 10, 0, -20);
    TextCanvas cell(10, 10, 0, 20);
    SIZE a, b;
    ASSERT_TRUE(GetTextExtentPoint32W(em.dc, L"Mg", -1, &a));
    ASSERT_TRUE(GetTextExtentPoint32W(cell.dc, L"Mg", -1, &b));
    // DejaVu Sans: ascent + descent is about 1.16 em.
    EXPECT_GE(a.cy, 23);
    EXPECT_LE(a.cy, 24);
    // A positive 20 is the whole cell, so the height comes back near 20 and the em is only about
    // 20 / 1.16 ≈ 17, which makes the text narrower.
    EXPECT_GE(b.cy, 19);
    EXPECT_LE(b.cy, 21);
    EXPECT_LT(b.cx, a.cx);
}

TEST(Fonts, HugeHeightsAreCutNotOverflowed) {
    // Heights whose size in Pango units would not fit an int measure like
    // the largest height kept; the record still holds what was asked.
    struct Case {
        // INT32_MIN cannot even be negated in an int. 3000000 at Pango's 1024 units per unit would
        // be about 3.07e9, past INT32_MAX, while 32767 × 1024 ≈ 33.5 million fits. Each case must
        // measure exactly like the clamped height of the same sign.
        LONG height, same;
    } cases[] = {{INT32_MIN, -32767}, {-3000000, -32767}, {INT32_MAX, 32767}, {3000000, 32767}};
    for (const Case& c : cases) {
        // One-pixel canvases, since these are only measured, never drawn on.
        TextCanvas huge(1, 1, 0, c.height);
        TextCanvas cut(1, 1, 0, c.same);
        SIZE a, b;
        ASSERT_TRUE(GetTextExtentPoint32W(huge.dc, L"M", -1, &a)) << c.height;
        ASSERT_TRUE(GetTextExtentPoint32W(cut.dc, L"M", -1, &b)) << c.height;
        EXPECT_EQ(a.cx, b.cx) << c.height;
        EXPECT_EQ(a.cy, b.cy) << c.height;
        // More than 10000 pixels tall shows the clamp lands near 32767, not at a wrapped-around or
        // tiny size.
        EXPECT_GT(a.cy, 10000) << c.height;
        LOGFONTW lf;
        ASSERT_GT(GetObject(huge.font, sizeof lf, &lf), 0);
        // The record keeps the asked height; only measuring uses the clamped one.
        EXPECT_EQ(lf.lfHeight, c.height);
    }
}

TEST(DrawText, CalcRectLinesAndWrapping) {
    TextCanvas c(10, 10, 0);
    RECT one = c.Calc(L"Hello", 0);
    // With the default top of 0, bottom is one line's height; each case below expects an exact
    // multiple of it.
    const int32_t lineH = one.bottom;
    EXPECT_GT(lineH, 0);
    EXPECT_GT(one.right, 0);
    struct Case {
        const wchar_t* text;
        UINT format;
        int32_t lines;
    } cases[] = {
        {L"Hello\nworld", 0, 2},
        {L"Hello\r\nworld", 0, 2},
        {L"Hello\rworld", 0, 2},
        {L"Hello\n\nworld", 0, 3},
        {L"Hello\nworld", DT_SINGLELINE, 1},
        {L"Hello world again and again", 0, 1},
    };
    // \n, \r\n and a lone \r each end one line, and \r\n counts once. An empty line between breaks
    // still counts, and DT_SINGLELINE ignores breaks. Without DT_WORDBREAK even a long text stays
    // on one line.
    for (const Case& k : cases) {
        RECT r = c.Calc(k.text, k.format);
        EXPECT_EQ(r.bottom, lineH * k.lines) << k.format;
    }
    // Word break wraps to the rect's width; the result is the widest line.
    RECT narrow = c.Calc(L"Hello world again", DT_WORDBREAK, RECT{5, 7, 5 + one.right + 10, 100});
    EXPECT_EQ(narrow.left, 5);
    EXPECT_EQ(narrow.top, 7);
    EXPECT_EQ(narrow.bottom - narrow.top, 3 * lineH);
    EXPECT_LE(narrow.right - narrow.left, one.right + 10);
    // A word longer than the width stays whole without DT_EDITCONTROL and is
    // cut with it.
    RECT longWord = c.Calc(L"Incomprehensibilities", DT_WORDBREAK | DT_EDITCONTROL, RECT{0, 0, 40, 100});
    EXPECT_GT(longWord.bottom, lineH);
    EXPECT_LE(longWord.right, 40);
}

// A path in wrapped words goes to the next line whole when it fits on one:
// a line that began inside it would read as a relative path. A longer one
// still wraps within the width, but never right after its first slash.
TEST(DrawText, WrappedWordsKeepAPathWhole) {
    TextCanvas c(10, 10, 0);
    // One line's height; each case's result is compared with two of these.
    const LONG lineH = c.Calc(L"A", 0).bottom;
    struct Case {
        const wchar_t* before;  // what stands before the path
        const wchar_t* path;
        UINT format;
    };
    const Case cases[] = {
        {L"found in none of ", L"/var/cache/apt/archives", DT_WORDBREAK},
        {L"found in none of ", L"/var/cache/apt/archives", DT_WORDBREAK | DT_EDITCONTROL},
        {L"in none of /home/user, ", L"/var/cache/apt/archives.", DT_WORDBREAK | DT_EDITCONTROL | DT_NOPREFIX},
        {L"the folder ", L"(~/Downloads/pelmora-packages)", DT_WORDBREAK | DT_EDITCONTROL},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::wstring(k.before) + k.path);
        const LONG path = c.Calc(k.path, k.format | DT_SINGLELINE).right;
        const LONG before = c.Calc(k.before, k.format | DT_SINGLELINE).right;
        // Room for the words before and the path's first part, not for the
        // whole path after them: the path starts the second line.
        const std::wstring text = std::wstring(k.before) + k.path;
        // Example: with the path 180 wide and the words before 150, the width is 184. Either part
        // fits alone but not both, so the path must fill the second line whole, which is why the
        // right edge reaches the path's width.
        const RECT r = c.Calc(text.c_str(), k.format, RECT{0, 0, std::max(path, before) + 4, 10000});
        EXPECT_EQ(r.bottom, 2 * lineH);
        EXPECT_GE(r.right, path);
    }
    // Longer than the width: it wraps inside, every line within the width.
    const LONG narrow = c.Calc(L"/var/cache", DT_SINGLELINE).right + 4;
    for (UINT format : {UINT{DT_WORDBREAK}, UINT{DT_WORDBREAK | DT_EDITCONTROL}}) {
        const RECT r = c.Calc(L"in /var/cache/apt/archives/partial", format, RECT{0, 0, narrow, 10000});
        EXPECT_LE(r.right, narrow) << format;
        EXPECT_GT(r.bottom, 2 * lineH) << format;
    }
}

TEST(DrawText, PrefixesUnlessNoPrefix) {
    TextCanvas c(10, 10, 0);
    // A single & is a prefix marker, hidden and taking no width. DT_NOPREFIX shows it and adds its
    // width, and && draws one literal &.
    EXPECT_EQ(c.Calc(L"&File", 0).right, c.Calc(L"File", 0).right);
    EXPECT_GT(c.Calc(L"&File", DT_NOPREFIX).right, c.Calc(L"File", 0).right);
    EXPECT_EQ(c.Calc(L"A&&B", 0).right, c.Calc(L"A&B", DT_NOPREFIX).right);
}

TEST(DrawText, AlignmentWithinTheRect) {
    struct Case {
        UINT format;
        int32_t wantCentreX, wantCentreY;  // -1: not checked
    } cases[] = {
        {DT_SINGLELINE | DT_CENTER | DT_VCENTER, 100, 30},
        {DT_SINGLELINE | DT_RIGHT | DT_BOTTOM, -1, -1},
        {DT_CENTER | DT_WORDBREAK, 100, -1},
        {DT_CENTER, 100, -1},
    };
    for (const Case& k : cases) {
        // A fresh canvas for each case, so ink from one case cannot widen the next. The 200 x 60
        // canvas has its centre at (100, 30).
        TextCanvas c(200, 60, 0);
        RECT r{0, 0, 200, 60};
        DrawTextW(c.dc, L"WWW", -1, &r, k.format);
        RECT ink = c.Ink(0);
        ASSERT_LT(ink.left, ink.right) << k.format;
        // Centres come from the ink, not the layout, so the tolerances allow for ink that does not
        // fill the text's cell evenly.
        if (k.wantCentreX >= 0) {
            EXPECT_NEAR((ink.left + ink.right) / 2, k.wantCentreX, 3) << k.format;
        }
        if (k.wantCentreY >= 0) {
            EXPECT_NEAR((ink.top + ink.bottom) / 2, k.wantCentreY, 4) << k.format;
        }
        if (k.format & DT_RIGHT) {
            // Ink must lie within 4 pixels of the right edge and 8 of the bottom. "WWW" has no
            // descender, so its ink ends at the baseline, above the descent left at the bottom.
            EXPECT_GE(ink.right, 196);
            EXPECT_GE(ink.bottom, 52);
        }
    }
    // Left and top by default.
    TextCanvas c(200, 60, 0);
    RECT r{10, 10, 200, 60};
    DrawTextW(c.dc, L"WWW", -1, &r, 0);
    RECT ink = c.Ink(0);
    // Drawn from (10, 10): the left bearing and the line's space above the capitals may shift the
    // ink by up to 2 and 10 pixels.
    EXPECT_LE(ink.left, 12);
    EXPECT_LE(ink.top, 20);
}

TEST(DrawText, KeepsValidAlphaOnTransparentAndTranslucentSurfaces) {
    // Three backgrounds: fully transparent, translucent premultiplied (alpha 0x80, each colour
    // below it) and opaque. The checks read Word as 0xAARRGGBB.
    for (uint32_t bg : {0x00000000u, 0x80402010u, 0xFF204060u}) {
        TextCanvas c(120, 40, bg);
        SetTextColor(c.dc, RGB(255, 200, 0));
        RECT r{0, 0, 120, 40};
        DrawTextW(c.dc, L"Alpha", -1, &r, DT_SINGLELINE);
        int touched = 0;
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) {
                Px p = c.At(x, y);
                // In premultiplied colour no channel can exceed alpha.
                ASSERT_LE(p.r, p.a) << "not premultiplied at " << x << "," << y;
                ASSERT_LE(p.g, p.a);
                ASSERT_LE(p.b, p.a);
                // Text only ever adds coverage: alpha never drops.
                ASSERT_GE(p.a, bg >> 24);
                if (c.Word(x, y) != bg) ++touched;
            }
        EXPECT_GT(touched, 50) << std::hex << bg;
        // Full coverage gives the text colour, opaque.
        bool full = false;
        for (int y = 0; y < c.h && !full; ++y)
            for (int x = 0; x < c.w && !full; ++x) full = c.Word(x, y) == 0xFFFFC800u;
        EXPECT_TRUE(full) << std::hex << bg;
    }
}

TEST(DrawText, WhiteOnBlackGivesGreyCoverage) {
    TextCanvas c(120, 40, 0xFF000000);
    SetTextColor(c.dc, RGB(255, 255, 255));
    RECT r{0, 0, 120, 40};
    DrawTextW(c.dc, L"Coverage", -1, &r, DT_SINGLELINE | DT_NOPREFIX);
    int partial = 0, full = 0;
    // Equal channels mean grey-scale coverage, and alpha stays 255 on the opaque background.
    // Requiring both full and partial pixels shows solid stems with smoothed edges.
    for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x) {
            Px p = c.At(x, y);
            ASSERT_EQ(p.r, p.b) << x << "," << y;  // no subpixel colour fringes
            ASSERT_EQ(p.g, p.b) << x << "," << y;
            ASSERT_EQ(p.a, 255);
            if (p.b == 255) ++full;
            else if (p.b > 0) ++partial;
        }
    EXPECT_GT(full, 10);
    EXPECT_GT(partial, 10);
}

TEST(DrawText, ClippedToTheRectUnlessNoClip) {
    TextCanvas c(200, 40, 0);
    RECT r{10, 5, 40, 35};
    DrawTextW(c.dc, L"A long line of text", -1, &r, DT_SINGLELINE);
    RECT ink = c.Ink(0);
    EXPECT_GE(ink.left, 10);
    EXPECT_LE(ink.right, 40);
    // Clears the canvas so the second draw's ink is measured alone.
    c.Fill(0);
    DrawTextW(c.dc, L"A long line of text", -1, &r, DT_SINGLELINE | DT_NOCLIP);
    // DT_NOCLIP lets the line run past the rect's right edge at 40.
    EXPECT_GT(c.Ink(0).right, 100);
}

TEST(DrawText, EndEllipsisCutsWithDots) {
    TextCanvas c(200, 40, 0);
    const wchar_t* text = L"A long line of text that does not fit";
    RECT r{0, 0, 90, 40};
    DrawTextW(c.dc, text, -1, &r, DT_SINGLELINE | DT_END_ELLIPSIS);
    RECT withDots = c.Ink(0);
    EXPECT_LE(withDots.right, 90);
    // The last columns hold the dots: ink near the baseline only.
    TextCanvas clipped(200, 40, 0);
    DrawTextW(clipped.dc, text, -1, &r, DT_SINGLELINE);
    bool differs = false;
    for (int y = 0; y < 40 && !differs; ++y)
        for (int x = 60; x < 90 && !differs; ++x) differs = c.Word(x, y) != clipped.Word(x, y);
    EXPECT_TRUE(differs);
    // A text that fits is drawn as it is.
    TextCanvas a(200, 40, 0), b(200, 40, 0);
    RECT wide{0, 0, 200, 40};
    DrawTextW(a.dc, L"Fits", -1, &wide, DT_SINGLELINE | DT_END_ELLIPSIS);
    DrawTextW(b.dc, L"Fits", -1, &wide, DT_SINGLELINE);
    // Compares both 200 x 40 canvases at 4 bytes a pixel: the ellipsis flag must change nothing
    // when the text fits.
    EXPECT_EQ(std::memcmp(a.bits, b.bits, 200 * 40 * 4), 0);
}

TEST(DrawText, OpaqueModeFillsTheLineBackground) {
    TextCanvas c(100, 40, 0);
    SetBkMode(c.dc, OPAQUE);
    SetBkColor(c.dc, RGB(0, 0, 255));
    SetTextColor(c.dc, RGB(255, 255, 255));
    RECT r{0, 0, 100, 40};
    // DrawTextW returns the height of the text drawn, used below to find a row under the line.
    int32_t h = DrawTextW(c.dc, L"ii", -1, &r, DT_SINGLELINE);
    EXPECT_GT(h, 0);
    // 0xFF0000FF is the background colour RGB(0, 0, 255), opaque. Opaque mode fills only the
    // line's cell, so the pixel past "ii" and the one below the line keep the 0 fill.
    EXPECT_EQ(c.Word(0, 0), 0xFF0000FFu);   // inside the text's cell
    EXPECT_EQ(c.Word(90, 0), 0u);           // past the text
    EXPECT_EQ(c.Word(0, h + 2), 0u);        // below the line
}

TEST(DrawText, UnderlineAddsInkBelowTheBaseline) {
    TextCanvas plain(100, 40, 0), under(100, 40, 0, -20, 1);
    RECT r{0, 0, 100, 40};
    DrawTextW(plain.dc, L"ooo", -1, &r, DT_SINGLELINE);
    DrawTextW(under.dc, L"ooo", -1, &r, DT_SINGLELINE);
    // "ooo" has no descender, so only the underline can push the ink below where plain "ooo" ends.
    EXPECT_GT(under.Ink(0).bottom, plain.Ink(0).bottom);
}

TEST(DrawText, CjkTextHasInk) {
    LOGFONTW lf;
    lf.lfHeight = -20;
    wcsncpy(lf.lfFaceName, L"WenQuanYi Micro Hei", LF_FACESIZE - 1);
    HFONT f = CreateFontIndirectW(&lf);
    // A plain Canvas: the font is selected by hand and the stock font is put back before the font
    // is deleted.
    Canvas c(100, 40, 0);
    SelectObject(c.dc, f);
    SetBkMode(c.dc, TRANSPARENT);
    RECT r{0, 0, 100, 40};
    DrawTextW(c.dc, L"\u4E2D\u6587", -1, &r, DT_SINGLELINE);
    int ink = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 100; ++x) ink += c.Word(x, y) != 0;
    // More than 40 nonzero pixels shows glyphs were actually drawn, not left blank.
    EXPECT_GT(ink, 40);
    SelectObject(c.dc, GetStockObject(DEFAULT_GUI_FONT));
    DeleteObject(f);
}

// Layouts are kept between draws; a text drawn again in another font, size
// or format must not come out as it was drawn before.
TEST(DrawText, RedrawnTextFollowsFontAndFormat) {
    HFONT base = MakeFont(-20);
    struct Variant {
        const char* name;
        HFONT font;
        UINT format;
        RECT rect;
    };
    const UINT kFormat = DT_SINGLELINE | DT_VCENTER;
    const RECT kRect{0, 0, 200, 40};
    const Variant variants[] = {
        {"bigger", MakeFont(-24), kFormat, kRect},
        {"bold", MakeFont(-20, FW_BOLD), kFormat, kRect},
        {"underlined", MakeFont(-20, FW_NORMAL, L"DejaVu Sans", 1), kFormat, kRect},
        {"centred", base, kFormat | DT_CENTER, kRect},
        {"lower", base, DT_SINGLELINE | DT_BOTTOM, kRect},
        {"cut", base, kFormat | DT_END_ELLIPSIS, RECT{0, 0, 60, 40}},
    };
    // Draws on a fresh opaque white canvas each time and returns a copy of its 200 x 40 words.
    // Selecting the stock font back leaves each font free to delete at the end.
    auto draw = [](HFONT font, UINT format, RECT rect) {
        Canvas c(200, 40, 0xFFFFFFFF);
        SelectObject(c.dc, font);
        SetBkMode(c.dc, TRANSPARENT);
        DrawTextW(c.dc, L"Hello, world", -1, &rect, format);
        std::vector<uint32_t> pixels(c.bits, c.bits + 200 * 40);
        SelectObject(c.dc, GetStockObject(DEFAULT_GUI_FONT));
        return pixels;
    };
    const std::vector<uint32_t> first = draw(base, kFormat, kRect);
    // Two draws of the same thing must match exactly, or the comparisons below would prove
    // nothing.
    EXPECT_EQ(draw(base, kFormat, kRect), first);
    for (const Variant& v : variants) {
        SCOPED_TRACE(v.name);
        const std::vector<uint32_t> once = draw(v.font, v.format, v.rect);
        // Each variant must differ from the base, and its second draw must match its first, which
        // comes from the kept layout.
        EXPECT_NE(once, first);
        EXPECT_EQ(draw(v.font, v.format, v.rect), once);
    }
    // After the variants, the base must still draw as it did first, so no variant's kept layout is
    // reused for it.
    EXPECT_EQ(draw(base, kFormat, kRect), first);
    // Variants built on base share its handle, so only their own fonts are deleted here and base
    // once below.
    for (const Variant& v : variants)
        if (v.font != base) DeleteObject(v.font);
    DeleteObject(base);
}

}  // namespace
