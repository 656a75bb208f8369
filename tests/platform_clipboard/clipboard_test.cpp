// The clipboard's rules on the headless backend.
#include <gtest/gtest.h>

#include <cstring>

#include "plat/clipboard.h"
#include "plat/clipboard_headless.h"

namespace {

// Two distinct window values. The tests use them only to tell openers and owners apart, and use
// HWND() to mean no window.
const HWND kMain(7);
const HWND kOther(9);

class Clipboard : public testing::Test {
protected:
    void SetUp() override {
        // This stops the suite from running against a real clipboard. The reset gives each test an
        // empty clipboard with no owner, which the first check of the owner test relies on.
        ASSERT_STREQ(plat::GetClipboardBackendName(), "headless");
        plat::headless::ResetClipboard();
    }
    // This closes the clipboard when a failed ASSERT leaves it open. The result is ignored because
    // closing an unopened clipboard returns false.
    void TearDown() override { plat::CloseClipboard(); }
};

// Registering the same name again returns the same number, so later comparisons of Html() or Xml()
// results taken at different times are valid.
UINT Html() { return plat::RegisterClipboardFormat(plat::kHtmlClipboardFormatName); }
UINT Xml() { return plat::RegisterClipboardFormat(L"3B7591AC4A9641888F4DDBCB4A57C07E"); }

TEST_F(Clipboard, TextRoundTrips) {
    struct Case {
        const wchar_t* name;
        std::wstring placed;
        std::wstring read;
    } cases[] = {
        {L"plain", L"hello", L"hello"},
        {L"empty text is still text", L"", L""},
        {L"outside the basic plane", L"a\U0001F600b\u00e9", L"a\U0001F600b\u00e9"},
        {L"ends at its NUL", std::wstring(L"cut\0here", 8), L"cut"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(plat::OpenClipboard(kMain));
        ASSERT_TRUE(plat::EmptyClipboard());
        ASSERT_TRUE(plat::SetClipboardText(CF_UNICODETEXT, c.placed));
        ASSERT_TRUE(plat::CloseClipboard());

        // Placing CF_UNICODETEXT is enough for CF_TEXT to be reported and read back with the same
        // characters.
        EXPECT_TRUE(plat::IsClipboardFormatAvailable(CF_UNICODETEXT));
        EXPECT_TRUE(plat::IsClipboardFormatAvailable(CF_TEXT));
        // Opening with no window is allowed for reading.
        ASSERT_TRUE(plat::OpenClipboard(HWND()));
        EXPECT_EQ(plat::GetClipboardText(CF_UNICODETEXT), c.read);
        EXPECT_EQ(plat::GetClipboardText(CF_TEXT), c.read);
        plat::CloseClipboard();
    }
}

TEST_F(Clipboard, RegisteredTextFormatIsSeparateFromText) {
    ASSERT_TRUE(plat::OpenClipboard(kMain));
    ASSERT_TRUE(plat::EmptyClipboard());
    ASSERT_TRUE(plat::SetClipboardText(Xml(), L"<e>\u4e2d</e>"));
    EXPECT_FALSE(plat::IsClipboardFormatAvailable(CF_UNICODETEXT));
    EXPECT_EQ(plat::GetClipboardText(Xml()), L"<e>\u4e2d</e>");
    // A format that was never placed reads as nullopt, not as empty text.
    EXPECT_EQ(plat::GetClipboardText(CF_UNICODETEXT), std::nullopt);
    // Kept as UTF-8 bytes so that other programs can read it.
    EXPECT_EQ(plat::GetClipboardData(Xml()), (std::vector<uint8_t>{'<', 'e', '>', 0xE4, 0xB8, 0xAD, '<', '/', 'e', '>'}));
}

TEST_F(Clipboard, SettingAddsUnlessEmptiedFirst) {
    ASSERT_TRUE(plat::OpenClipboard(kMain));
    ASSERT_TRUE(plat::EmptyClipboard());
    ASSERT_TRUE(plat::SetClipboardText(CF_UNICODETEXT, L"one"));
    ASSERT_TRUE(plat::CloseClipboard());

    // Without emptying, the XML joins the text.
    ASSERT_TRUE(plat::OpenClipboard(kMain));
    // The clipboard was not emptied after opening, so the earlier text stays in place.
    ASSERT_TRUE(plat::SetClipboardText(Xml(), L"<x/>"));
    // The same format again replaces only itself.
    ASSERT_TRUE(plat::SetClipboardText(CF_TEXT, L"two"));
    ASSERT_TRUE(plat::CloseClipboard());
    // CF_TEXT was stored in the CF_UNICODETEXT slot. The list still holds two entries, in the
    // order first placed, and that slot now reads "two".
    EXPECT_EQ(plat::headless::GetClipboardFormats(), (std::vector<UINT>{CF_UNICODETEXT, Xml()}));
    ASSERT_TRUE(plat::OpenClipboard(kMain));
    EXPECT_EQ(plat::GetClipboardText(CF_UNICODETEXT), L"two");
    EXPECT_EQ(plat::GetClipboardText(Xml()), L"<x/>");

    // Emptying removes everything.
    ASSERT_TRUE(plat::EmptyClipboard());
    // Emptying clears the stored formats at once, even before the clipboard is closed.
    EXPECT_TRUE(plat::headless::GetClipboardFormats().empty());
    EXPECT_FALSE(plat::IsClipboardFormatAvailable(CF_UNICODETEXT));
    EXPECT_EQ(plat::GetClipboardText(CF_UNICODETEXT), std::nullopt);
}

TEST_F(Clipboard, EverythingButAvailabilityNeedsItOpen) {
    // Emptying, setting, placing files and closing all fail while the clipboard is not open.
    EXPECT_FALSE(plat::EmptyClipboard());
    EXPECT_FALSE(plat::SetClipboardText(CF_UNICODETEXT, L"x"));
    EXPECT_FALSE(plat::SetClipboardFiles({L"/tmp/a"}, DROPEFFECT_COPY));
    EXPECT_FALSE(plat::CloseClipboard());

    ASSERT_TRUE(plat::OpenClipboard(kMain));
    ASSERT_TRUE(plat::EmptyClipboard());
    ASSERT_TRUE(plat::SetClipboardText(CF_UNICODETEXT, L"x"));
    ASSERT_TRUE(plat::CloseClipboard());
    // After closing, availability can still be queried, but reads give nullopt or null until it is
    // opened again.
    EXPECT_TRUE(plat::IsClipboardFormatAvailable(CF_UNICODETEXT));
    EXPECT_EQ(plat::GetClipboardText(CF_UNICODETEXT), std::nullopt);
    EXPECT_EQ(plat::GetClipboardBitmap(), nullptr);
}

TEST_F(Clipboard, OneOpenerAtATime) {
    ASSERT_TRUE(plat::OpenClipboard(kMain));
    // A repeated open by the holder succeeds. Another window or no window is refused until the
    // holder closes.
    EXPECT_TRUE(plat::OpenClipboard(kMain)) << "the same window may open it again";
    EXPECT_FALSE(plat::OpenClipboard(kOther));
    EXPECT_FALSE(plat::OpenClipboard(HWND()));
    ASSERT_TRUE(plat::CloseClipboard());
    EXPECT_TRUE(plat::OpenClipboard(kOther));
    ASSERT_TRUE(plat::CloseClipboard());

    // This makes the clipboard look held by another program, which blocks even a window that would
    // otherwise succeed.
    plat::headless::SetClipboardHeldElsewhere(true);
    EXPECT_FALSE(plat::OpenClipboard(kMain));
    plat::headless::SetClipboardHeldElsewhere(false);
    // The clipboard is left open here; TearDown closes it.
    EXPECT_TRUE(plat::OpenClipboard(kMain));
}

TEST_F(Clipboard, EmptyingMakesTheOpenerTheOwner) {
    EXPECT_EQ(plat::GetClipboardOwner(), HWND());
    ASSERT_TRUE(plat::OpenClipboard(kMain));
    // Only emptying makes the opener the owner.
    EXPECT_EQ(plat::GetClipboardOwner(), HWND()) << "opening alone does not take it over";
    ASSERT_TRUE(plat::EmptyClipboard());
    ASSERT_TRUE(plat::CloseClipboard());
    EXPECT_EQ(plat::GetClipboardOwner(), kMain);

    // Adding without emptying leaves the owner.
    ASSERT_TRUE(plat::OpenClipboard(kOther));
    // kOther adds a format without emptying, so ownership stays with kMain.
    ASSERT_TRUE(plat::SetClipboardText(CF_UNICODETEXT, L"added"));
    ASSERT_TRUE(plat::CloseClipboard());
    EXPECT_EQ(plat::GetClipboardOwner(), kMain);

    ASSERT_TRUE(plat::OpenClipboard(HWND()));
    // Emptying while opened with no window leaves the clipboard with no owner.
    ASSERT_TRUE(plat::EmptyClipboard());
    ASSERT_TRUE(plat::CloseClipboard());
    EXPECT_EQ(plat::GetClipboardOwner(), HWND());
}

// A bitmap with opaque, half transparent and transparent pixels.
HBITMAP MakeBitmap(int32_t w, int32_t h, std::vector<uint32_t>* pixels) {
    BITMAPINFO info{};
    info.bmiHeader.biWidth = w;
    // A negative height asks for top-down rows, so row y starts y * bmWidthBytes after bmBits. The
    // loop below writes four bytes per pixel.
    info.bmiHeader.biHeight = -h;
    void* bits = nullptr;
    HBITMAP bmp = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits);
    if (!bmp) return nullptr;
    BITMAP bm;
    // GetObject supplies bmBits and bmWidthBytes, the row stride used for writing.
    GetObject(bmp, sizeof bm, &bm);
    pixels->clear();
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            uint32_t px;
            // (x + y) % 3 cycles through the three kinds along diagonals, so a 5 x 3 bitmap holds
            // all of them. For example, x=3, y=0 gives case 0: 0xFF000000 | 60<<16 | 0<<8 | 0x40 =
            // 0xFF3C0040.
            switch ((x + y) % 3) {
            case 0: px = 0xFF000000u | static_cast<uint32_t>(x * 20) << 16 | static_cast<uint32_t>(y * 30) << 8 | 0x40; break;
            // Each colour byte (0x40, 0x20, 0x10) is at most the alpha 0x80, as premultiplication
            // requires.
            case 1: px = 0x80402010u; break;  // premultiplied, half transparent
            default: px = 0; break;
            }
            // The pixels are recorded in row-major order, the same order PixelsOf returns them.
            pixels->push_back(px);
            std::memcpy(static_cast<uint8_t*>(bm.bmBits) + y * bm.bmWidthBytes + x * 4, &px, 4);
        }
    }
    return bmp;
}

std::vector<uint32_t> PixelsOf(HBITMAP bmp) {
    BITMAP bm;
    // An empty result is returned when GetObject does not fill a whole BITMAP, so a missing bitmap
    // compares unequal to real pixels.
    if (GetObject(bmp, sizeof bm, &bm) != sizeof bm) return {};
    std::vector<uint32_t> out;
    for (int32_t y = 0; y < bm.bmHeight; ++y)
        for (int32_t x = 0; x < bm.bmWidth; ++x) {
            uint32_t px;
            std::memcpy(&px, static_cast<const uint8_t*>(bm.bmBits) + y * bm.bmWidthBytes + x * 4, 4);
            out.push_back(px);
        }
    return out;
}

TEST_F(Clipboard, BitmapRoundTripsAsACopyForTheCaller) {
    std::vector<uint32_t> pixels;
    HBITMAP placed = MakeBitmap(5, 3, &pixels);
    ASSERT_NE(placed, nullptr);
    ASSERT_TRUE(plat::OpenClipboard(kMain));
    ASSERT_TRUE(plat::EmptyClipboard());
    ASSERT_TRUE(plat::SetClipboardBitmap(placed));  // the clipboard has it now
    ASSERT_TRUE(plat::CloseClipboard());
    EXPECT_TRUE(plat::IsClipboardFormatAvailable(CF_BITMAP));
    EXPECT_TRUE(plat::IsClipboardFormatAvailable(CF_DIB));

    ASSERT_TRUE(plat::OpenClipboard(HWND()));
    HBITMAP a = plat::GetClipboardBitmap();
    // Each read hands out a new bitmap, so a and b must differ and the caller deletes each one.
    HBITMAP b = plat::GetClipboardBitmap();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    BITMAP bm;
    ASSERT_EQ(GetObject(a, sizeof bm, &bm), static_cast<int32_t>(sizeof bm));
    EXPECT_EQ(bm.bmWidth, 5);
    EXPECT_EQ(bm.bmHeight, 3);
    EXPECT_EQ(PixelsOf(a), pixels);
    // Changing the caller's copy leaves the clipboard's alone.
    std::memset(bm.bmBits, 0xFF, 4);
    DeleteObject(a);
    EXPECT_EQ(PixelsOf(b), pixels);
    DeleteObject(b);
    HBITMAP c = plat::GetClipboardBitmap();
    EXPECT_EQ(PixelsOf(c), pixels);
    DeleteObject(c);
    // A null bitmap is refused.
    EXPECT_FALSE(plat::SetClipboardBitmap(nullptr));
}

TEST_F(Clipboard, FileListsCarryTheirDropEffect) {
    // The names include a space, CJK characters, '#' and '%', which must survive the round trip
    // unchanged.
    const std::vector<std::wstring> files = {L"/home/u/a b.txt", L"/home/u/\u4e2d\u6587.png", L"/x/#100%.txt"};
    struct Case {
        const char* name;
        DWORD placed;
        std::optional<DWORD> read;
    } cases[] = {
        {"copied", DROPEFFECT_COPY, DROPEFFECT_COPY},
        {"cut", DROPEFFECT_MOVE, DROPEFFECT_MOVE},
        {"no effect given", DROPEFFECT_NONE, std::nullopt},
    };
    const UINT effectFormat = plat::RegisterClipboardFormat(plat::kDropEffectClipboardFormatName);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(plat::OpenClipboard(kMain));
        ASSERT_TRUE(plat::EmptyClipboard());
        ASSERT_TRUE(plat::SetClipboardFiles(files, c.placed));
        ASSERT_TRUE(plat::CloseClipboard());
        EXPECT_TRUE(plat::IsClipboardFormatAvailable(CF_HDROP));
        // Comparing with != 0 turns the availability result into a bool before matching it against
        // has_value().
        EXPECT_EQ(plat::IsClipboardFormatAvailable(effectFormat) != 0, c.read.has_value());
        ASSERT_TRUE(plat::OpenClipboard(HWND()));
        EXPECT_EQ(plat::GetClipboardFiles(), files);
        EXPECT_EQ(plat::GetClipboardDropEffect(), c.read);
        plat::CloseClipboard();
    }
}

TEST_F(Clipboard, FileListsNeedFullPaths) {
    ASSERT_TRUE(plat::OpenClipboard(kMain));
    ASSERT_TRUE(plat::EmptyClipboard());
    // One relative path rejects the whole list, and an empty path is also refused. Nothing is
    // placed, as the next check confirms.
    EXPECT_FALSE(plat::SetClipboardFiles({L"/ok", L"relative.txt"}, DROPEFFECT_COPY));
    EXPECT_FALSE(plat::SetClipboardFiles({L""}, DROPEFFECT_COPY));
    EXPECT_FALSE(plat::IsClipboardFormatAvailable(CF_HDROP));
    // An empty list is accepted and reads back as an empty vector, not nullopt.
    EXPECT_TRUE(plat::SetClipboardFiles({}, DROPEFFECT_COPY)) << "an empty list is a list";
    EXPECT_EQ(plat::GetClipboardFiles(), std::vector<std::wstring>{});
}

TEST_F(Clipboard, RegisteredFormatsCarryBytes) {
    const std::vector<uint8_t> html = {'<', 'b', '>', 0, 1, 2, 0xFF};
    const UINT custom = plat::RegisterClipboardFormat(L"velour test bytes");
    ASSERT_TRUE(plat::OpenClipboard(kMain));
    ASSERT_TRUE(plat::EmptyClipboard());
    // The bytes include NUL and 0xFF and must come back exactly as given.
    ASSERT_TRUE(plat::SetClipboardData(Html(), html.data(), html.size()));
    // A null pointer with size 0 is accepted. It reads back as an empty vector and still counts as
    // available.
    ASSERT_TRUE(plat::SetClipboardData(custom, nullptr, 0));
    EXPECT_EQ(plat::GetClipboardData(Html()), html);
    EXPECT_EQ(plat::GetClipboardData(custom), std::vector<uint8_t>{});
    EXPECT_TRUE(plat::IsClipboardFormatAvailable(custom));

    // Numbers nobody registered, standard formats and a malformed drop
    // effect are refused.
    const uint8_t four[4] = {1, 0, 0, 0};
    // 0xFFFF was never registered.
    EXPECT_FALSE(plat::SetClipboardData(0xFFFF, four, 4));
    // Standard formats cannot be placed as raw bytes through SetClipboardData.
    EXPECT_FALSE(plat::SetClipboardData(CF_UNICODETEXT, four, 4));
    EXPECT_FALSE(plat::SetClipboardData(CF_HDROP, four, 4));
    // A drop effect only 3 bytes long is refused.
    EXPECT_FALSE(plat::SetClipboardData(plat::RegisterClipboardFormat(plat::kDropEffectClipboardFormatName), four, 3));
    EXPECT_FALSE(plat::SetClipboardText(0xFFFF, L"x"));
    // Standard formats cannot be read as raw bytes either.
    EXPECT_EQ(plat::GetClipboardData(CF_UNICODETEXT), std::nullopt);
    // The refused calls added nothing; only the two accepted formats remain, in the order placed.
    EXPECT_EQ(plat::headless::GetClipboardFormats(), (std::vector<UINT>{Html(), custom}));
}

TEST(LocalObjectPayload, ResolvesOnlyWhileKnownAndOnlyHere) {
    int view = 0, other = 0;
    const std::vector<uint8_t> p = plat::MakeLocalObjectPayload(&view);
    EXPECT_EQ(plat::MakeLocalObjectPayload(&view), p) << "one token per object";
    EXPECT_NE(plat::MakeLocalObjectPayload(&other), p);
    EXPECT_EQ(plat::ResolveLocalObjectPayload(p), &view);
    // A null object gets an empty token.
    EXPECT_EQ(plat::MakeLocalObjectPayload(nullptr), std::vector<uint8_t>{});

    // Any change of the token, a wrong size or a bare address resolves to nothing.
    for (size_t i = 0; i < p.size(); ++i) {
        std::vector<uint8_t> bad = p;
        bad[i] ^= 0x80;  // (a low bit of the serial could name another live object)
        EXPECT_EQ(plat::ResolveLocalObjectPayload(bad), nullptr) << "byte " << i;
    }
    // One extra byte, a 4-byte prefix, the raw address bytes, or a null pointer with a size all
    // fail to resolve.
    std::vector<uint8_t> longer = p;
    longer.push_back(0);
    EXPECT_EQ(plat::ResolveLocalObjectPayload(longer), nullptr);
    EXPECT_EQ(plat::ResolveLocalObjectPayload(p.data(), 4), nullptr);
    const void* address = &view;
    EXPECT_EQ(plat::ResolveLocalObjectPayload(&address, sizeof address), nullptr);
    EXPECT_EQ(plat::ResolveLocalObjectPayload(nullptr, 24), nullptr);

    // After forgetting, the old token stops resolving.
    plat::ForgetLocalObject(&view);
    EXPECT_EQ(plat::ResolveLocalObjectPayload(p), nullptr);
    // Known again under a new token; the old one stays dead.
    const std::vector<uint8_t> again = plat::MakeLocalObjectPayload(&view);
    EXPECT_NE(again, p);
    EXPECT_EQ(plat::ResolveLocalObjectPayload(again), &view);
    EXPECT_EQ(plat::ResolveLocalObjectPayload(p), nullptr);
}

TEST(LocalObjectPayload, AnotherProcessCannotResolveIt) {
    int view = 0;
    // The token is made in the parent before the child exists. The child exits with 0 only if it
    // cannot resolve the token.
    const std::vector<uint8_t> p = plat::MakeLocalObjectPayload(&view);
    // A forked child holds the same table and number but another process id.
    EXPECT_EXIT(std::exit(plat::ResolveLocalObjectPayload(p) == nullptr ? 0 : 1), testing::ExitedWithCode(0), "");
}

TEST_F(Clipboard, ViewPayloadTravelsThroughTheClipboard) {
    int view = 0;
    const UINT viewFormat = plat::RegisterClipboardFormat(L"20E4088A92C4421e9F338680C623884D");
    const std::vector<uint8_t> p = plat::MakeLocalObjectPayload(&view);
    ASSERT_TRUE(plat::OpenClipboard(kMain));
    ASSERT_TRUE(plat::EmptyClipboard());
    // The token is placed as raw bytes in a registered format.
    ASSERT_TRUE(plat::SetClipboardData(viewFormat, p.data(), p.size()));
    std::optional<std::vector<uint8_t>> read = plat::GetClipboardData(viewFormat);
    ASSERT_TRUE(read);
    EXPECT_EQ(plat::ResolveLocalObjectPayload(*read), &view);
    // view lives on the stack, so it is forgotten before the test returns. Otherwise the table
    // would keep an entry for an object that no longer exists.
    plat::ForgetLocalObject(&view);
}

}  // namespace
