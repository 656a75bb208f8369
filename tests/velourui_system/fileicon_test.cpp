/*
 * Checks that the helper turns a path, an icon file or an icon bitmap into a PNG file on disk, and
 * that type icons are looked up by extension. FileIconTest makes a GUID-named folder under Root()
 * with a sub folder, and removes it afterwards. ReadPng reads a written file back, checking its
 * header and that both sides equal the expected size. Visible looks for any strongly opaque pixel,
 * so a blank icon fails.
 */
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstring>
#include <memory>

#include "plat/image.h"
#include "plat/text.h"
#include "system_fixture.h"
#include "velourui/FileTypeIcon.h"
#include "velourui/VelourUIHelper.h"

namespace velour_test {
namespace {

using UI::CFileTypeIcon;
using UI::CVelourUIHelper;
namespace fs = std::filesystem;

class FileIconTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_folder = Root() / ("icons-" + plat::WideToUtf8(CVelourUIHelper::CreateGuidString()));
        fs::create_directories(m_folder / "folder");
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(m_folder, ec);
    }
    std::wstring Path(const std::string& name) const { return (m_folder / name).wstring(); }
    // The PNG written, decoded; checks that it is a PNG of the size.
    std::unique_ptr<plat::Image> ReadPng(const std::string& name, int32_t size) {
        const std::string bytes = ReadBytes(m_folder / name);
        EXPECT_EQ(bytes.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8)) << name;
        auto image = plat::Image::FromFile(Path(name));
        EXPECT_EQ(image->GetWidth(), size) << name;
        EXPECT_EQ(image->GetHeight(), size) << name;
        return image;
    }
    // Returns true as soon as any pixel has alpha above 200; a fully transparent image returns
    // false.
    static bool Visible(const plat::Image& image) {
        for (int32_t y = 0; y < image.GetHeight(); ++y)
            for (int32_t x = 0; x < image.GetWidth(); ++x)
                if (image.GetPixel(x, y).GetA() > 200) return true;
        return false;
    }
    fs::path m_folder;
};

// The large flag selects 32 pixels, otherwise 16. Paths that do not exist still give an icon,
// either from their extension or a generic one.
TEST_F(FileIconTest, FoldersFilesAndTypesAllGiveAnIconOfTheSizeAsked) {
    WriteBytes(m_folder / "notes.txt", "text");
    struct Case {
        std::wstring path;
        BOOL large;
        const char* png;
    } cases[] = {
        {Path("folder"), TRUE, "folder.png"},
        {Path("notes.txt"), FALSE, "notes.png"},
        {L"/nowhere/report.pdf", TRUE, "pdf.png"},                // not there: its type
        {L"/nowhere/data.unheard-of-type", FALSE, "unknown.png"},  // no known type
        {L"/nowhere/no-extension", TRUE, "bare.png"},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(CVelourUIHelper::GenFileIcon(c.path, Path(c.png), c.large)) << c.png;
        auto image = ReadPng(c.png, c.large ? 32 : 16);
        EXPECT_TRUE(Visible(*image)) << c.png;
    }
}

TEST_F(FileIconTest, AnIconFileIsItsOwnIcon) {
    // A 16 x 16 icon, opaque red.
    GdkPixbuf* pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 16, 16);
    gdk_pixbuf_fill(pb, 0xFF0000FFu);
    ASSERT_TRUE(gdk_pixbuf_save(pb, (m_folder / "red.ico").c_str(), "ico", nullptr, nullptr));
    g_object_unref(pb);
    // Both sizes read the centre pixel: 8 of 16 and 16 of 32.
    for (BOOL large : {BOOL{FALSE}, BOOL{TRUE}}) {
        ASSERT_TRUE(CVelourUIHelper::GenFileIcon(Path("red.ico"), Path("red.png"), large));
        auto image = ReadPng("red.png", large ? 32 : 16);
        const int32_t mid = large ? 16 : 8;
        EXPECT_EQ(image->GetPixel(mid, mid).GetValue(), plat::Color(255, 255, 0, 0).GetValue());
    }
}

// The left two columns are opaque and the right two half transparent, both blue. Rows are copied
// into the bitmap's bits as 16 bytes each, four pixels of four bytes.
TEST_F(FileIconTest, AlphaOfTheIconSurvivesInThePng) {
    plat::Image source(4, 4);
    {
        plat::Graphics g(&source);
        g.FillRectangle(plat::SolidBrush(plat::Color(255, 0, 0, 255)), plat::Rect{0, 0, 2, 4});
        g.FillRectangle(plat::SolidBrush(plat::Color(128, 0, 0, 255)), plat::Rect{2, 0, 2, 4});
    }
    plat::PixelBuffer pixels;
    ASSERT_TRUE(source.GetPixels(&pixels));
    void* bits = nullptr;
    HBITMAP icon = CVelourUIHelper::CreateCompatibleBitmap(nullptr, 4, 4, &bits);
    ASSERT_NE(icon, nullptr);
    for (int32_t y = 0; y < 4; ++y)
        std::memcpy(static_cast<uint8_t*>(bits) + y * 16, pixels.bits + y * pixels.stride, 16);
    EXPECT_TRUE(CVelourUIHelper::SaveIconAsPng(icon, Path("alpha.png")));
    ::DeleteObject(icon);
    auto image = ReadPng("alpha.png", 4);
    EXPECT_EQ(image->GetPixel(0, 0).GetValue(), plat::Color(255, 0, 0, 255).GetValue());
    // Alpha may round by one. Blue stays at 255, so the partly transparent pixel is not darkened.
    EXPECT_NEAR(image->GetPixel(3, 3).GetA(), 128, 1);
    EXPECT_EQ(image->GetPixel(3, 3).GetB(), 255);

    // A null bitmap fails and leaves no file behind.
    EXPECT_FALSE(CVelourUIHelper::SaveIconAsPng(nullptr, Path("none.png")));
    EXPECT_FALSE(fs::exists(m_folder / "none.png"));
}

TEST_F(FileIconTest, AnUnwritablePngPathFailsAndWritesNothing) {
    WriteBytes(m_folder / "file", "x");
    // file is a regular file, so nothing can be created beneath it; an empty PNG path fails too.
    EXPECT_FALSE(CVelourUIHelper::GenFileIcon(Path("folder"), Path("file/icon.png"), TRUE));
    EXPECT_FALSE(CVelourUIHelper::GenFileIcon(Path("folder"), L"", TRUE));
}

// ExtractFileTypeIcon returns -1 for an empty extension and 0 when it finds an icon, with or
// without a leading dot. The bitmap is 32 or 16 pixels wide according to the large flag.
// GetShellIcon hands back a bitmap that the caller deletes.
TEST_F(FileIconTest, TypeIconsNeedAnExtension) {
    CFileTypeIcon type;
    EXPECT_EQ(type.ExtractFileTypeIcon(L"", TRUE), -1);
    EXPECT_EQ(type.GetIcon(), nullptr);
    EXPECT_EQ(type.ExtractFileTypeIcon(L"txt", TRUE), 0);
    ASSERT_NE(type.GetIcon(), nullptr);
    BITMAP bm;
    ASSERT_EQ(::GetObject(type.GetIcon(), sizeof bm, &bm), static_cast<int32_t>(sizeof bm));
    EXPECT_EQ(bm.bmWidth, 32);
    EXPECT_EQ(type.ExtractFileTypeIcon(L".png", FALSE), 0);
    ASSERT_EQ(::GetObject(type.GetIcon(), sizeof bm, &bm), static_cast<int32_t>(sizeof bm));
    EXPECT_EQ(bm.bmWidth, 16);
    HBITMAP shell = CFileTypeIcon::GetShellIcon(FALSE);
    EXPECT_NE(shell, nullptr);
    ::DeleteObject(shell);
}

}  // namespace
}  // namespace velour_test
