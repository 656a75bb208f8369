/*
 * Checks the image helpers of CVelourUIHelper. They create cleared 32-bit bitmaps, convert between
 * HBITMAP and plat::Image, and decode packed DIB blocks that the tests build byte by byte. They
 * also fit images into a box, average colours, and read alpha and lightness from a DC. Finally
 * they detect, rotate, save and load image files and program resources. Packed blocks come from
 * InfoHeader plus raw palette and row bytes, and PixelOf reads pixels back as BGRA through
 * plat::GetBitmapPixels.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "image_fixture.h"
#include "plat/gdi.h"
#include "plat/image.h"
#include "plat/program_resources.h"
#include "res_test_support.h"
#include "velourui/VelourUIHelper.h"

namespace {

using plat::Color;
using UI::CSize;
using UI::CVelourUIHelper;
using velour_test::Bands;
using velour_test::Gif;
using velour_test::Png;
using velour_test::ReadFile;
using velour_test::TempFolder;
using velour_test::W;
using velour_test::WriteFile;

const Color kRed(255, 0, 0), kGreen(0, 255, 0), kBlue(0, 0, 255);

TEST(Bitmaps, CompatibleBitmapIsClearedAndTopDown) {
    // A positive and a negative height both give a bitmap 20 rows tall; the first pixel's blue and
    // alpha bytes are checked to be zero.
    for (int32_t height : {20, -20}) {
        void* bits = nullptr;
        HBITMAP bitmap = CVelourUIHelper::CreateCompatibleBitmap(nullptr, 10, height, &bits);
        ASSERT_NE(bitmap, nullptr);
        ASSERT_NE(bits, nullptr);
        plat::PixelBuffer pixels;
        ASSERT_TRUE(plat::GetBitmapPixels(bitmap, &pixels));
        EXPECT_EQ(pixels.width, 10);
        EXPECT_EQ(pixels.height, 20);
        EXPECT_EQ(pixels.bits[0] | pixels.bits[3], 0);
        DeleteObject(bitmap);
    }
    // A zero width gives null, and so does INT_MIN, which has no positive counterpart.
    EXPECT_EQ(CVelourUIHelper::CreateCompatibleBitmap(nullptr, 0, 5), nullptr);
    EXPECT_EQ(CVelourUIHelper::CreateCompatibleBitmap(nullptr, 5, INT_MIN), nullptr);
}

TEST(Bitmaps, BitmapHandleToImage) {
    void* bits = nullptr;
    HBITMAP bitmap = CVelourUIHelper::CreateCompatibleBitmap(nullptr, 3, 2, &bits);
    auto* px = static_cast<uint8_t*>(bits);
    // The bytes are stored B, G, R, A, so 0,0,255,255 is opaque red; the pixel left untouched
    // keeps alpha 0 from the cleared bitmap.
    px[0] = 0, px[1] = 0, px[2] = 255, px[3] = 255;  // top-left red
    std::unique_ptr<plat::Image> image(CVelourUIHelper::CreateBitmapFromHBITMAP(bitmap));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->GetPixel(0, 0), kRed);
    EXPECT_EQ(image->GetPixel(1, 1).GetA(), 0);
    DeleteObject(bitmap);
    EXPECT_EQ(CVelourUIHelper::CreateBitmapFromHBITMAP(nullptr), nullptr);
}

// Little-endian byte strings for the header fields.
std::string Le32(uint32_t v) { return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }
std::string Le16(uint16_t v) { return {char(v), char(v >> 8)}; }
// Lays out the 40-byte info header in order: header size, width, height, one plane, bit count,
// compression, image size, two resolutions, colours used and colours important.
std::string InfoHeader(int32_t width, int32_t height, uint16_t bits, uint32_t used = 0, uint32_t compression = 0) {
    return Le32(40) + Le32(uint32_t(width)) + Le32(uint32_t(height)) + Le16(1) + Le16(bits) + Le32(compression) +
           Le32(0) + Le32(0) + Le32(0) + Le32(used) + Le32(0);
}

// Each pixel sits at y * stride + x * 4; the four-argument Color takes alpha first, so the BGRA
// bytes are passed in reverse.
Color PixelOf(HBITMAP bitmap, int32_t x, int32_t y) {
    plat::PixelBuffer p;
    EXPECT_TRUE(plat::GetBitmapPixels(bitmap, &p));
    const uint8_t* q = p.bits + y * p.stride + x * 4;
    return Color(q[3], q[2], q[1], q[0]);
}

TEST(PackedDib, DecodesCommonForms) {
    // 24 bits, 2 x 2, bottom-up: rows are padded to 4 bytes.
    std::string dib24 = InfoHeader(2, 2, 24) + std::string("\x00\x00\xff\x00\xff\x00\x00\x00", 8) +
                        std::string("\xff\x00\x00\xff\xff\xff\x00\x00", 8);
    // Each 24-bit row holds 2 pixels in 6 bytes, padded to 8. The positive height makes it
    // bottom-up, so the first stored row becomes y = 1.
    HBITMAP b = CVelourUIHelper::DIBToBitmap(dib24.data(), dib24.size());
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(PixelOf(b, 0, 1), kRed);    // first stored row is the bottom one
    EXPECT_EQ(PixelOf(b, 1, 1), kGreen);
    EXPECT_EQ(PixelOf(b, 0, 0), kBlue);
    EXPECT_EQ(PixelOf(b, 1, 0), Color(255, 255, 255));
    DeleteObject(b);

    // 8 bits with two used colours, top-down.
    std::string dib8 = InfoHeader(3, -1, 8, 2) + std::string("\x00\x00\xff\x00\x00\xff\x00\x00", 8) +
                       std::string("\x00\x01\x00\x00", 4);
    // Two used colours give a palette of two 4-byte entries, red then green. The single row holds
    // the indices 0, 1, 0 padded to 4 bytes, and the negative height makes it top-down.
    b = CVelourUIHelper::DIBToBitmap(dib8.data(), dib8.size());
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(PixelOf(b, 0, 0), kRed);
    EXPECT_EQ(PixelOf(b, 1, 0), kGreen);
    DeleteObject(b);

    // A core header with a 1-bit palette of 3-byte entries.
    std::string core = Le32(12) + Le16(8) + Le16(1) + Le16(1) + Le16(1) + std::string("\x00\x00\x00\xff\xff\xff", 6) +
                       std::string("\x80\x00\x00\x00", 4);
    // The 12-byte core header holds width 8, height 1, one plane and one bit per pixel. Its
    // palette has 3-byte entries, black then white. The row byte 0x80 sets only the first pixel,
    // to white.
    b = CVelourUIHelper::DIBToBitmap(core.data(), core.size());
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(PixelOf(b, 0, 0), Color(255, 255, 255));
    EXPECT_EQ(PixelOf(b, 1, 0), Color(0, 0, 0));
    DeleteObject(b);
}

TEST(PackedDib, MalformedBlocksGiveNull) {
    // Each malformed case gets 16 zero row bytes. For the 2 x 3 24-bit case that is short of the 3
    // rows of 8 bytes it needs.
    const std::string rows(16, '\0');
    struct Case {
        const char* what;
        std::string dib;
    } cases[] = {
        {"rows past the block", InfoHeader(2, 3, 24) + rows},
        {"colour count above the bit depth", InfoHeader(1, 1, 8, 257) + std::string(257 * 4 + 4, '\0')},
        {"huge colour count", InfoHeader(1, 1, 8, 0xFFFFFFFF) + rows},
        {"width times bits overflows", InfoHeader(INT_MAX, 1, 32) + rows},
        {"most negative height", InfoHeader(1, INT_MIN, 32) + rows},
        {"zero height", InfoHeader(1, 0, 32) + rows},
        {"negative width", InfoHeader(-1, 1, 32) + rows},
        {"compressed", InfoHeader(1, 1, 8, 0, 1) + std::string(1024 + 16, '\0')},
        {"header larger than the block", Le32(4000) + rows},
        {"too short", std::string("\x28\x00", 2)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CVelourUIHelper::DIBToBitmap(c.dib.data(), c.dib.size()), nullptr) << c.what;
    }
    // A null pointer with a non-zero size must also give null.
    EXPECT_EQ(CVelourUIHelper::DIBToBitmap(nullptr, 100), nullptr);
}

TEST(Zoom, FitsOrCropsByAspect) {
    CSize out;
    std::unique_ptr<plat::Image> source(new plat::Image(300, 200));
    // 300 x 200 into 100 x 100 scales by a third, giving 100 x 66 once 200/3 is truncated.
    std::unique_ptr<plat::Image> z(CVelourUIHelper::ZoomImage(source.get(), CSize(100, 100), out));
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(out, CSize(100, 66));
    EXPECT_EQ(z->GetWidth(), 100);
    EXPECT_EQ(z->GetHeight(), 66);

    // With no width limit, the height limit of 100 halves the image, to 150 x 100.
    z.reset(CVelourUIHelper::ZoomImage(source.get(), CSize(0, 100), out));  // no limit on the width
    EXPECT_EQ(out, CSize(150, 100));

    source.reset(new plat::Image(50, 50));
    // An image that already fits gives no new image, but the out size is still set to the source
    // size.
    EXPECT_EQ(CVelourUIHelper::ZoomImage(source.get(), CSize(100, 100), out), nullptr);
    EXPECT_EQ(out, CSize(50, 50));

    // 1000 x 50 into 200 x 200: a centre part at full scale, from x 400.
    source.reset(Bands(1000, 50, {400, 600, 1000}, {kRed, kGreen, kBlue}));
    // The height already fits, so a 200-wide centre piece is cut at full scale starting at x =
    // (1000 - 200) / 2 = 400, which lies inside the green band.
    z.reset(CVelourUIHelper::ZoomImage(source.get(), CSize(200, 200), out));
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(out, CSize(200, 50));
    EXPECT_EQ(z->GetPixel(0, 25), kGreen);
    EXPECT_EQ(z->GetPixel(199, 25), kGreen);

    // 6000 x 1000 into 200 x 100: the region x 2000, width 2000, scaled.
    source.reset(Bands(6000, 1000, {2000, 4000, 6000}, {kRed, kGreen, kBlue}));
    // The box has a 2:1 aspect, so the full 1000-pixel height takes a 2000-wide region centred at
    // x 2000. That is the green band, scaled down by 10.
    z.reset(CVelourUIHelper::ZoomImage(source.get(), CSize(200, 100), out));
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(out, CSize(200, 100));
    EXPECT_EQ(z->GetPixel(0, 50), kGreen);
    EXPECT_EQ(z->GetPixel(199, 50), kGreen);
}

TEST(AverageColour, OfImages) {
    // A null image gives red.
    EXPECT_EQ(CVelourUIHelper::GetColorFromBitmap(nullptr), kRed);
    std::unique_ptr<plat::Image> image(Bands(80, 80, {40, 80}, {Color(200, 0, 100), Color(0, 100, 50)}));
    // Two equal halves average out: (200+0)/2, (0+100)/2 and (100+50)/2 give (100,50,75).
    EXPECT_EQ(CVelourUIHelper::GetColorFromBitmap(image.get()), Color(100, 50, 75));
    // The large image is reduced before averaging, so the channels are only checked to within 3.
    image.reset(Bands(1000, 500, {500, 1000}, {Color(200, 0, 100), Color(0, 100, 50)}));  // reduced first
    const Color reduced = CVelourUIHelper::GetColorFromBitmap(image.get());
    EXPECT_NEAR(reduced.GetR(), 100, 3);
    EXPECT_NEAR(reduced.GetG(), 50, 3);
    // Reducing this strip would leave a side of 0; the single colour must still come back.
    image.reset(Bands(2000, 20, {2000}, {Color(10, 20, 30)}));  // a reduced side of 0
    EXPECT_EQ(CVelourUIHelper::GetColorFromBitmap(image.get()), Color(10, 20, 30));
}

TEST(DeviceContextPixels, AlphaAndLightness) {
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CVelourUIHelper::CreateCompatibleBitmap(dc, 20, 10);
    HGDIOBJ old = SelectObject(dc, bitmap);
    plat::Graphics g(dc);
    // The left square is opaque white and the right one is black at alpha 128. The third
    // IsLightArea case has zero width and gives false.
    g.FillRectangle(plat::SolidBrush(Color(255, 255, 255)), plat::Rect{0, 0, 10, 10});
    g.FillRectangle(plat::SolidBrush(Color(128, 0, 0, 0)), plat::Rect{10, 0, 10, 10});
    EXPECT_EQ(CVelourUIHelper::GetPixelAlpha(2, 2, dc), 255);
    EXPECT_EQ(CVelourUIHelper::GetPixelAlpha(12, 2, dc), 128);
    EXPECT_TRUE(CVelourUIHelper::IsLightArea(RECT{0, 0, 10, 10}, dc));
    EXPECT_FALSE(CVelourUIHelper::IsLightArea(RECT{10, 0, 20, 10}, dc));
    EXPECT_FALSE(CVelourUIHelper::IsLightArea(RECT{5, 5, 5, 9}, dc));
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
}

TEST(ImageFiles, TestsAndSaving) {
    TempFolder tmp;
    WriteFile(tmp / "still.png", Png(4, 3, kRed));
    WriteFile(tmp / "anim.gif", Gif(2, {5, 0}));
    WriteFile(tmp / "text.png", "hello");
    // The contents decide, not the extension: text.png is rejected.
    EXPECT_TRUE(CVelourUIHelper::IsImage(W(tmp / "still.png")));
    EXPECT_FALSE(CVelourUIHelper::IsImage(W(tmp / "text.png")));
    EXPECT_FALSE(CVelourUIHelper::IsImage(W(tmp / "none.png")));
    EXPECT_TRUE(CVelourUIHelper::IsGifImage(W(tmp / "anim.gif")));
    EXPECT_FALSE(CVelourUIHelper::IsGifImage(W(tmp / "still.png")));

    std::unique_ptr<plat::Image> still(plat::Image::FromFile(W(tmp / "still.png")).release());
    CVelourUIHelper::RotateImageByExif(still.get());  // no EXIF: unchanged
    EXPECT_EQ(still->GetWidth(), 4);
    EXPECT_FALSE(CVelourUIHelper::SaveImage(nullptr, W(tmp / "x.png")));
    // The uppercase extension still yields a PNG signature, while d.jpg below yields the JPEG
    // start marker.
    EXPECT_TRUE(CVelourUIHelper::SaveImage(still.get(), W(tmp / "caps.JPG")));
    EXPECT_EQ(ReadFile(tmp / "caps.JPG").substr(1, 3), "PNG");
    // Missing folders on the path are created before saving.
    EXPECT_TRUE(CVelourUIHelper::SaveImage(still.get(), W(tmp / "a/b/c.bmp")));
    EXPECT_EQ(ReadFile(tmp / "a/b/c.bmp").substr(0, 2), "BM");
    EXPECT_TRUE(CVelourUIHelper::SaveImage(still.get(), W(tmp / "d.jpg")));
    EXPECT_EQ(ReadFile(tmp / "d.jpg").substr(0, 2), "\xFF\xD8");
    // The dot in the folder name is not taken as an extension, so the file is saved as PNG.
    EXPECT_TRUE(CVelourUIHelper::SaveImage(still.get(), W(tmp / "dir.v2/readme")));  // a dot in a folder
    EXPECT_EQ(ReadFile(tmp / "dir.v2/readme").substr(1, 3), "PNG");

    // Saving a GIF to a .gif name gives a byte-for-byte copy; a .png name re-encodes it, and a
    // source that is not an image fails.
    EXPECT_TRUE(CVelourUIHelper::SaveAsImage(W(tmp / "anim.gif"), W(tmp / "copy.gif")));
    EXPECT_EQ(ReadFile(tmp / "copy.gif"), ReadFile(tmp / "anim.gif"));
    EXPECT_TRUE(CVelourUIHelper::SaveAsImage(W(tmp / "anim.gif"), W(tmp / "first.png")));
    EXPECT_EQ(ReadFile(tmp / "first.png").substr(1, 3), "PNG");
    EXPECT_FALSE(CVelourUIHelper::SaveAsImage(W(tmp / "text.png"), W(tmp / "x.png")));
}

TEST(ImageFiles, ProgramResourceImages) {
    static const std::string png = Png(6, 5, kBlue);
    static const plat::ProgramResource table[] = {
        {"IMAGE", 501, reinterpret_cast<const unsigned char*>(png.data()), png.size()},
    };
    // Registers one IMAGE resource with id 501; LoadImageResource finds it by id, and the
    // unregistered 502 gives null.
    plat::RegisterProgramResources(table, 1);
    std::unique_ptr<plat::Image> image(CVelourUIHelper::LoadImageResource(501));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->GetWidth(), 6);
    EXPECT_EQ(CVelourUIHelper::LoadImageResource(502), nullptr);
}

}  // namespace
