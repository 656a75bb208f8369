#include <gtest/gtest.h>

#include <string>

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
