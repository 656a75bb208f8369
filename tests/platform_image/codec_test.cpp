/*
 * Checks the image codecs end to end. Images built pixel by pixel with the imgtest helpers are
 * saved in each format, sniffed, decoded back and compared channel by channel. Hand-made or
 * damaged byte streams check that every failed decode yields an empty image that neither draws nor
 * saves. GIF tests build frames with MakeGif and Solid, then step through SelectActiveFrame to see
 * disposal, transparency and interlacing composed into each frame. Other tests cover icons,
 * orientation, whole-file replacement under a size limit, and copying from a DIB section. Pixels
 * are compared as the 32-bit words Word returns, with alpha in the top byte and colours
 * premultiplied.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <cerrno>

#include "file_size_limit.h"
#include "image_test_util.h"

using namespace imgtest;
using plat::Image;
using plat::ImageFormat;
using plat::Status;

namespace {

// A 4 x 3 pattern whose entries 8 and 9 are fully transparent, at (0,2) and (1,2). It is shared by
// the round trip, file and corruption tests.
std::unique_ptr<Image> Pattern() {
    auto img = std::make_unique<Image>(4, 3);
    const uint32_t px[12] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF, 0xFF000000, 0xFF123456,
                             0xFF808080, 0xFFFFFF00, 0x00000000, 0x00000000, 0xFF00FFFF, 0xFFFF00FF};
    // Entry i lands at column i % 4 and row i / 4, so entry 5 (0xFF123456) is at (1,1).
    for (int i = 0; i < 12; ++i) Put(*img, i % 4, i / 4, px[i]);
    return img;
}

// Returns the largest per-byte difference between two words, alpha included. For example,
// 0xFFC03020 against 0xFFC83020 gives 8.
int MaxChannelDiff(uint32_t a, uint32_t b) {
    int m = 0;
    for (int s = 0; s < 32; s += 8) m = std::max(m, std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)));
    return m;
}

TEST(Codecs, RoundTripsThroughEveryEncoder) {
    struct Case {
        ImageFormat format;
        bool keepsAlpha;
        int tolerance;
    } cases[] = {
        {ImageFormat::Png, true, 0},
        {ImageFormat::Gif, true, 0},
        {ImageFormat::Bmp, false, 0},
    };
    auto src = Pattern();
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes;
        // The format number is streamed on failure so the message shows which case broke.
        ASSERT_EQ(src->SaveToMemory(c.format, &bytes), Status::Ok) << int(c.format);
        EXPECT_EQ(plat::SniffImageFormat(bytes.data(), bytes.size()), c.format);
        auto back = Image::FromMemory(bytes.data(), bytes.size());
        ASSERT_EQ(back->GetLastStatus(), Status::Ok) << int(c.format);
        EXPECT_EQ(back->GetRawFormat(), c.format);
        ASSERT_EQ(back->GetWidth(), 4);
        ASSERT_EQ(back->GetHeight(), 3);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x) {
                uint32_t want = Word(*src, x, y);
                // A format that drops alpha leaves no defined colour for the two transparent
                // entries. Those pixels are skipped rather than compared.
                if (!c.keepsAlpha && (want >> 24) == 0) continue;  // dropped alpha: colour undefined
                EXPECT_LE(MaxChannelDiff(Word(*back, x, y), want), c.tolerance)
                    << int(c.format) << " at " << x << "," << y << std::hex << " got " << Word(*back, x, y)
                    << " want " << want;
            }
    }
}

TEST(Codecs, JpegKeepsColoursApproximately) {
    // Each half is one flat colour, so JPEG blocks away from the seam at x = 16 should decode
    // close to the original.
    Image img(32, 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) Put(img, x, y, x < 16 ? 0xFFC03020 : 0xFF2040C0);
    std::vector<uint8_t> bytes;
    ASSERT_EQ(img.SaveToMemory(ImageFormat::Jpeg, &bytes), Status::Ok);
    auto back = Image::FromMemory(bytes.data(), bytes.size());
    ASSERT_EQ(back->GetLastStatus(), Status::Ok);
    EXPECT_EQ(back->GetRawFormat(), ImageFormat::Jpeg);
    // Samples at (4,4) and (28,28) sit well inside each half, away from the colour edge where
    // compression ringing is largest.
    EXPECT_LE(MaxChannelDiff(Word(*back, 4, 4), 0xFFC03020), 8);
    EXPECT_LE(MaxChannelDiff(Word(*back, 28, 28), 0xFF2040C0), 8);
}

TEST(Codecs, GifWithManyColoursUsesANearbyPalette) {
    Image img(32, 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) Put(img, x, y, 0xFF000000u | (x * 8) << 16 | (y * 8) << 8 | 0x40);
    // A word of 0 is fully transparent and must come back exactly 0, not as a nearby palette
    // colour.
    Put(img, 0, 0, 0);  // one transparent pixel
    std::vector<uint8_t> bytes;
    ASSERT_EQ(img.SaveToMemory(ImageFormat::Gif, &bytes), Status::Ok);
    auto back = Image::FromMemory(bytes.data(), bytes.size());
    ASSERT_EQ(back->GetLastStatus(), Status::Ok);
    EXPECT_EQ(back->GetFrameCount(), 1u);
    EXPECT_EQ(Word(*back, 0, 0), 0u);
    // Checks the diagonal at i = 1, 8, 15, 22, 29 against a quantisation tolerance of 26 per
    // channel.
    for (int i = 1; i < 32; i += 7) EXPECT_LE(MaxChannelDiff(Word(*back, i, i), Word(img, i, i)), 26) << i;
}

TEST(Codecs, SavesToFilesAndLoadsThem) {
    TempDir dir;
    auto src = Pattern();
    for (auto [name, format] : {std::pair{"a.png", ImageFormat::Png}, std::pair{"a.gif", ImageFormat::Gif},
                                std::pair{"a.bmp", ImageFormat::Bmp}, std::pair{"a.jpg", ImageFormat::Jpeg}}) {
        ASSERT_EQ(src->Save(dir.File(name), format), Status::Ok) << name;
        auto back = Image::FromFile(dir.File(name));
        EXPECT_EQ(back->GetLastStatus(), Status::Ok) << name;
        EXPECT_EQ(back->GetRawFormat(), format) << name;
        EXPECT_EQ(back->GetWidth(), 4);
    }
    // The nested folder does not exist, so the save must report a failure instead of creating it.
    EXPECT_NE(src->Save(dir.File("missing/folder/a.png"), ImageFormat::Png), Status::Ok);
    EXPECT_EQ(Image::FromFile(dir.File("none.png"))->GetLastStatus(), Status::FileNotFound);
    Image empty(0, 0);
    // A 0 x 0 image has nothing to encode, and saving it must fail.
    EXPECT_NE(empty.Save(dir.File("e.png"), ImageFormat::Png), Status::Ok);
}

// A save replaces the file whole: a write that fails part way (a full disk)
// leaves the file it would replace as it was, with no partial file beside
// it, and says why; a save that succeeds keeps the replaced file's mode.
TEST(Codecs, ASaveReplacesTheFileWholeOrNotAtAll) {
    TempDir dir;
    const std::string kept = "the picture saved before";
    const std::filesystem::path target = dir.path / "a.bmp";
    {
        // The inner block closes the stream, so the bytes are on disk before the permissions are
        // changed.
        std::ofstream(target, std::ios::binary) << kept;
    }
    ::chmod(target.c_str(), 0640);
    // A 300 x 300 BMP far exceeds the 4096-byte limit set below, so the write is certain to fail
    // part way.
    Image big(300, 300);
    int error = -1;
    {
        velour_test::FileSizeLimit full(4096);
        // The limit applies only inside this block, so the second save below runs without it.
        EXPECT_NE(big.Save(target.wstring(), ImageFormat::Bmp, &error), Status::Ok);
    }
    // The third argument of Save receives the errno of the failed write. A write past the file
    // size limit gives EFBIG.
    EXPECT_EQ(error, EFBIG);
    std::ifstream in(target, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), kept);
    // Counting directory entries catches any temporary or partial file left beside the target.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 1) << "a partial file was left";

    ASSERT_EQ(big.Save(target.wstring(), ImageFormat::Bmp, &error), Status::Ok);
    // A successful save resets the reported error to 0.
    EXPECT_EQ(error, 0);
    EXPECT_EQ(Image::FromFile(target.wstring())->GetWidth(), 300);
    EXPECT_EQ(std::filesystem::status(target).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                  std::filesystem::perms::group_read);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 1);

    // A folder that is not there: nothing is made, and the reason is given.
    EXPECT_NE(big.Save((dir.path / "a.bmp" / "b.png").wstring(), ImageFormat::Png, &error), Status::Ok);
    // The path runs through a.bmp, which is a file and not a folder, hence ENOTDIR.
    EXPECT_EQ(error, ENOTDIR);
}

TEST(Codecs, CorruptAndTruncatedFilesGiveEmptyImages) {
    auto src = Pattern();
    std::vector<uint8_t> png, gif, bmp;
    src->SaveToMemory(ImageFormat::Png, &png);
    src->SaveToMemory(ImageFormat::Bmp, &bmp);
    // Two 8 x 8 frames give a valid GIF to truncate and patch below.
    gif = MakeGif(8, 8, {Solid(0, 0, 8, 8, 0, 5), Solid(0, 0, 8, 8, 1, 5)});
    std::vector<std::pair<const char*, std::vector<uint8_t>>> cases = {
        {"empty", {}},
        {"noise", std::vector<uint8_t>(300, 0x5A)},
        {"png header only", std::vector<uint8_t>(png.begin(), png.begin() + 8)},
        {"png cut in half", std::vector<uint8_t>(png.begin(), png.begin() + png.size() / 2)},
        {"png all but its last byte", std::vector<uint8_t>(png.begin(), png.end() - 1)},
        {"png without its end chunk", std::vector<uint8_t>(png.begin(), png.end() - 12)},
        {"png cut inside its pixel data", std::vector<uint8_t>(png.begin(), png.end() - 20)},
        {"gif cut in half", std::vector<uint8_t>(gif.begin(), gif.begin() + gif.size() / 2)},
        {"gif header only", std::vector<uint8_t>(gif.begin(), gif.begin() + 13)},
        {"bmp cut", std::vector<uint8_t>(bmp.begin(), bmp.begin() + 30)},
    };
    // A PNG whose pixel data is damaged (its checksums no longer match).
    std::vector<uint8_t> damaged = png;
    // XOR with 0xA5 flips bits from byte 40 up to the last 12, damaging chunk contents while
    // leaving the end chunk alone. Stored checksums then no longer match.
    for (size_t i = 40; i < damaged.size() - 12; ++i) damaged[i] ^= 0xA5;
    cases.push_back({"png damaged", damaged});
    // A GIF whose frame claims a size far past the screen and its data.
    std::vector<uint8_t> huge = gif;
    // In the GIF format, bytes 6 to 9 are the little-endian logical screen width and height, so
    // each becomes 65535.
    huge[6] = huge[7] = huge[8] = huge[9] = 0xFF;
    cases.push_back({"gif huge screen", huge});
    // A frame that claims to be far larger than the screen and its data.
    std::vector<uint8_t> bigFrame = gif;
    // The assert guards the offsets below: if MakeGif's layout changes, the patch would hit the
    // wrong bytes.
    ASSERT_EQ(bigFrame[33], 0x2C);  // the first image descriptor
    // An image descriptor holds left and top at bytes 34 to 37 and width and height at 38 to 41,
    // little-endian. Low byte 0x60 with high byte 0xEA gives 0xEA60, which is 60000.
    bigFrame[38] = bigFrame[40] = 0x60;
    bigFrame[39] = bigFrame[41] = 0xEA;
    cases.push_back({"gif frame claiming 60000 square", bigFrame});
    // A few bytes that claim gigabytes are refused before anything is
    // allocated for them.
    cases.push_back({"png claiming 30000 square", PngClaiming(30000)});
    std::vector<uint8_t> bigBmp = bmp;
    // In the BITMAPINFOHEADER that follows the 14-byte file header, width is at bytes 18 to 21 and
    // height at 22 to 25. Low 0x30 with high 0x75 gives 0x7530, which is 30000.
    bigBmp[18] = bigBmp[22] = 0x30;
    bigBmp[19] = bigBmp[23] = 0x75;  // 30000 x 30000
    cases.push_back({"bmp claiming 30000 square", bigBmp});
    // Every failure must give the same empty image. It has a failing status, no frames, width 0, a
    // zero pixel, and it refuses both drawing and saving.
    for (auto& [name, bytes] : cases) {
        auto img = Image::FromMemory(bytes.data(), bytes.size());
        EXPECT_NE(img->GetLastStatus(), Status::Ok) << name;
        EXPECT_EQ(img->GetFrameCount(), 0u) << name;
        EXPECT_EQ(img->GetWidth(), 0) << name;
        EXPECT_EQ(img->GetPixel(0, 0).GetValue(), 0u) << name;
        Image target(4, 4);
        plat::Graphics g(&target);
        EXPECT_NE(g.DrawImage(img.get(), plat::Rect{0, 0, 4, 4}), Status::Ok) << name;
        std::vector<uint8_t> out;
        EXPECT_NE(img->SaveToMemory(ImageFormat::Png, &out), Status::Ok) << name;
    }
    // A null buffer with a nonzero length must be refused, not read.
    EXPECT_NE(Image::FromMemory(nullptr, 10)->GetLastStatus(), Status::Ok);
}

TEST(Gif, FramesAndTheirOwnDelays) {
    // Frame 0: red, 50 ms. Frame 1: a green 2x2 patch at (1,1) drawn over
    // frame 0, no delay given. Frame 2: blue patch at (0,0) after frame 1's
    // patch was cleared back to the background.
    std::vector<GifFrame> frames = {Solid(0, 0, 4, 4, 0, 5), Solid(1, 1, 2, 2, 1, 0, DISPOSE_BACKGROUND),
                                    Solid(0, 0, 1, 1, 2, 12)};
    // Delays are in GIF hundredths of a second, so 5 is the 50 ms of frame 0.
    auto bytes = MakeGif(4, 4, frames);
    auto img = Image::FromMemory(bytes.data(), bytes.size());
    ASSERT_EQ(img->GetLastStatus(), Status::Ok);
    EXPECT_EQ(img->GetRawFormat(), ImageFormat::Gif);
    ASSERT_EQ(img->GetFrameCount(), 3u);
    // Delays are returned in their stored units, and frame 1's missing delay comes back as 0.
    EXPECT_EQ(img->GetFrameDelays(), (std::vector<uint32_t>{5, 0, 12}));
    // A freshly decoded image shows frame 0.
    EXPECT_EQ(img->GetActiveFrame(), 0u);
    EXPECT_EQ(img->GetPixel(1, 1), plat::Color(255, 0, 0));

    ASSERT_EQ(img->SelectActiveFrame(1), Status::Ok);
    EXPECT_EQ(img->GetPixel(1, 1), plat::Color(0, 255, 0));
    // Frame 1 covers only (1,1) to (2,2), so its composed picture keeps frame 0's red elsewhere.
    EXPECT_EQ(img->GetPixel(0, 0), plat::Color(255, 0, 0));  // frame 0 shows through

    ASSERT_EQ(img->SelectActiveFrame(2), Status::Ok);
    EXPECT_EQ(img->GetPixel(0, 0), plat::Color(0, 0, 255));
    // Frame 1 asked to be disposed to the background, so its patch is cleared before frame 2 is
    // drawn.
    EXPECT_EQ(img->GetPixel(1, 1).GetValue(), 0u);                  // disposed to the background
    EXPECT_EQ(img->GetPixel(3, 3), plat::Color(255, 0, 0));

    // Index 3 is one past the last frame. It is rejected and leaves the active frame at 2.
    EXPECT_EQ(img->SelectActiveFrame(3), Status::InvalidParameter);
    EXPECT_EQ(img->GetActiveFrame(), 2u);
    // Clones keep frames, delays and the active frame.
    auto copy = img->Clone();
    EXPECT_EQ(copy->GetFrameCount(), 3u);
    EXPECT_EQ(copy->GetFrameDelays(), img->GetFrameDelays());
    EXPECT_EQ(copy->GetPixel(0, 0), plat::Color(0, 0, 255));
}

TEST(Gif, InterlacedRowsLandInPlace) {
    GifFrame f = Solid(0, 0, 1, 11, 0, 0);
    // Each row takes palette index y % 4, so any misplaced row shows the wrong colour.
    for (int y = 0; y < 11; ++y) f.indexes[y] = uint8_t(y % 4);
    f.interlaced = true;
    // An interlaced GIF stores rows in four passes: every 8th row from 0, every 8th from 4, every
    // 4th from 2, then every 2nd from 1. For 11 rows the stored order is 0, 8, 4, 2, 6, 10, 1, 3,
    // 5, 7, 9, and the decoder must put each back in place.
    auto bytes = MakeGif(1, 11, {f});
    auto img = Image::FromMemory(bytes.data(), bytes.size());
    ASSERT_EQ(img->GetLastStatus(), Status::Ok);
    const plat::Color palette[4] = {plat::Color(255, 0, 0), plat::Color(0, 255, 0), plat::Color(0, 0, 255),
                                    plat::Color(255, 255, 255)};
    for (int y = 0; y < 11; ++y) EXPECT_EQ(img->GetPixel(0, y), palette[y % 4]) << y;
}

TEST(Gif, TransparencyRestorePreviousAndMissingControlBlocks) {
    GifFrame holey = Solid(0, 0, 2, 1, 1, 3, DISPOSE_PREVIOUS);
    // The second pixel uses index 3, which is marked transparent just below.
    holey.indexes = {1, 3};
    holey.transparent = 3;
    auto bytes = MakeGif(2, 1, {Solid(0, 0, 2, 1, 0, 3), holey, Solid(0, 0, 1, 1, 2, 3)});
    auto img = Image::FromMemory(bytes.data(), bytes.size());
    ASSERT_EQ(img->GetFrameCount(), 3u);
    img->SelectActiveFrame(1);
    EXPECT_EQ(img->GetPixel(0, 0), plat::Color(0, 255, 0));
    // Frame 1 draws green at (0,0), and its transparent pixel leaves frame 0's red at (1,0).
    EXPECT_EQ(img->GetPixel(1, 0), plat::Color(255, 0, 0));  // transparent index shows frame 0
    img->SelectActiveFrame(2);
    EXPECT_EQ(img->GetPixel(0, 0), plat::Color(0, 0, 255));
    // With restore-to-previous disposal, frame 1 is undone before frame 2. Frame 2 covers only
    // (0,0), so (1,0) is back to frame 0's red.
    EXPECT_EQ(img->GetPixel(1, 0), plat::Color(255, 0, 0));  // frame 1 undone

    // The final false builds frames without control blocks, so no delay is stored for either
    // frame.
    auto plain = MakeGif(2, 2, {Solid(0, 0, 2, 2, 0, 0), Solid(0, 0, 2, 2, 1, 0)}, false);
    auto noGce = Image::FromMemory(plain.data(), plain.size());
    ASSERT_EQ(noGce->GetFrameCount(), 2u);
    EXPECT_EQ(noGce->GetFrameDelays(), (std::vector<uint32_t>{0, 0}));

    auto still = MakeGif(2, 2, {Solid(0, 0, 2, 2, 3, 7)});
    auto one = Image::FromMemory(still.data(), still.size());
    EXPECT_EQ(one->GetFrameCount(), 1u);
    // A single-frame GIF reports no delays at all, even though its frame was given a delay of 7.
    EXPECT_TRUE(one->GetFrameDelays().empty());
}

// A 2 x 2 icon: one 32-bit entry stored as a bottom-up DIB with its mask.
std::vector<uint8_t> MakeIco() {
    std::vector<uint8_t> b;
    auto u16 = [&](uint16_t v) { b.push_back(v & 0xFF); b.push_back(v >> 8); };
    auto u32 = [&](uint32_t v) { u16(v & 0xFFFF); u16(v >> 16); };
    // ICONDIR: reserved 0, type 1 for an icon, and one entry.
    u16(0); u16(1); u16(1);                       // header: icon, one entry
    // Entry width 2 and height 2, then a colour count of 0 and a reserved byte.
    b.push_back(2); b.push_back(2); b.push_back(0); b.push_back(0);
    // Planes 1 and 32 bits per pixel.
    u16(1); u16(32);
    const uint32_t dibSize = 40 + 16 + 8;
    // Byte size of the DIB, then its offset 22: the 6-byte header plus one 16-byte entry.
    u32(dibSize); u32(22);
    // A 40-byte BITMAPINFOHEADER with height 4, twice the icon's 2, because icon DIBs count the
    // colour rows and the mask rows together.
    u32(40); u32(2); u32(4); u16(1); u16(32); u32(0); u32(0); u32(0); u32(0); u32(0); u32(0);
    // Rows bottom-up: bottom row blue, green; top row red, transparent.
    for (uint32_t px : {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0x00000000u}) u32(px);
    // A zero AND mask hides nothing, so only the alpha in the pixel words decides transparency.
    for (int i = 0; i < 8; ++i) b.push_back(0);    // AND mask, 2 rows of 4 bytes
    return b;
}

TEST(Codecs, DecodesIcons) {
    auto bytes = MakeIco();
    auto img = Image::FromMemory(bytes.data(), bytes.size());
    ASSERT_EQ(img->GetLastStatus(), Status::Ok);
    EXPECT_EQ(img->GetRawFormat(), ImageFormat::Ico);
    ASSERT_EQ(img->GetWidth(), 2);
    EXPECT_EQ(img->GetPixel(0, 0), plat::Color(255, 0, 0));
    EXPECT_EQ(img->GetPixel(1, 0).GetA(), 0);
    // Rows are stored bottom-up, so the first stored pixel, blue, lands at (0,1).
    EXPECT_EQ(img->GetPixel(0, 1), plat::Color(0, 0, 255));
}

TEST(Orientation, ReadFromExifAndTurnedOnRequest) {
    Image img(16, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) Put(img, x, y, x < 8 ? 0xFFFF0000 : 0xFF0000FF);
    std::vector<uint8_t> jpeg;
    ASSERT_EQ(img.SaveToMemory(ImageFormat::Jpeg, &jpeg), Status::Ok);
    // A JPEG saved without an orientation tag reports orientation 0.
    EXPECT_EQ(Image::FromMemory(jpeg.data(), jpeg.size())->GetOrientation(), 0);
    // The EXIF tags 3, 6 and 8 are the rotations 180, 90 clockwise and 270 clockwise.
    for (uint16_t o : {3, 6, 8}) {
        auto tagged = WithOrientation(jpeg, o);
        auto back = Image::FromMemory(tagged.data(), tagged.size());
        ASSERT_EQ(back->GetLastStatus(), Status::Ok);
        EXPECT_EQ(back->GetOrientation(), o);
        // Decoding leaves the pixels as stored.
        EXPECT_EQ(back->GetWidth(), 16);
    }
    struct Case {
        plat::RotateType r;
        int w, h;
        // The expected corners trace rotation on the 16 x 8 image. Rotate90 sends (x,y) to (7 - y,
        // x), so (0,0) goes to (7,0). Rotate180 sends it to (15,7), and Rotate270 sends (x,y) to
        // (y, 15 - x), giving (0,15).
        int redX, redY;  // where the left half's corner (0,0) goes
    } cases[] = {
        {plat::RotateType::Rotate90, 8, 16, 7, 0},
        {plat::RotateType::Rotate180, 16, 8, 15, 7},
        {plat::RotateType::Rotate270, 8, 16, 0, 15},
    };
    for (const Case& c : cases) {
        // Each case rotates a fresh clone, so the rotations do not accumulate on img.
        auto turned = img.Clone();
        ASSERT_EQ(turned->RotateFlip(c.r), Status::Ok);
        ASSERT_EQ(turned->GetWidth(), c.w);
        ASSERT_EQ(turned->GetHeight(), c.h);
        EXPECT_EQ(Word(*turned, c.redX, c.redY), 0xFFFF0000u) << int(c.r);
        // The opposite corner must hold the blue right half, which confirms the whole picture
        // turned and not only one corner.
        EXPECT_EQ(Word(*turned, c.w - 1 - c.redX, c.h - 1 - c.redY), 0xFF0000FFu) << int(c.r);
    }
}

TEST(Images, FromHBitmapCopiesPixels) {
    BITMAPINFO bi{};
    bi.bmiHeader.biWidth = 3;
    // A negative height makes the section top-down, so word k is pixel (k % 3, k / 3) and word 5
    // is (2,1).
    bi.bmiHeader.biHeight = -2;
    void* bits = nullptr;
    HBITMAP bmp = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    static_cast<uint32_t*>(bits)[0] = 0xFFFF0000;
    static_cast<uint32_t*>(bits)[5] = 0x80000080;
    auto img = Image::FromHBITMAP(bmp);
    DeleteObject(bmp);
    ASSERT_EQ(img->GetLastStatus(), Status::Ok);
    EXPECT_EQ(img->GetWidth(), 3);
    EXPECT_EQ(Word(*img, 0, 0), 0xFFFF0000u);
    EXPECT_EQ(Word(*img, 2, 1), 0x80000080u);
    // The stored word 0x80000080 is premultiplied half-alpha blue. GetPixel un-premultiplies it to
    // alpha 128 with blue 255.
    EXPECT_EQ(img->GetPixel(2, 1), plat::Color(128, 0, 0, 255));
    // A null bitmap handle must yield a failing status.
    EXPECT_NE(Image::FromHBITMAP(nullptr)->GetLastStatus(), Status::Ok);
}

}  // namespace
