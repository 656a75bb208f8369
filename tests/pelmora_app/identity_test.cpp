// Program identity and icons of the app box's records.
#include "app/ProgramIdentity.h"

#include "pelmora_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using pelmora_test::ReadAll;
using pelmora_test::TempFolder;
using pelmora_test::WriteAll;

uint32_t Le32(const std::string& bytes, size_t at) {
    return static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8 |
           static_cast<uint8_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 3])) << 24;
}

TEST(ProgramIdentity, DigestOfTheContentInLowerCase) {
    TempFolder temp;
    struct Case {
        std::string content, digest;
    };
    // RFC 1321's test values.
    const Case cases[] = {{"", "d41d8cd98f00b204e9800998ecf8427e"},
                          {"abc", "900150983cd24fb0d6963f7d28e17f72"},
                          {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"}};
    for (const Case& c : cases) {
        WriteAll(temp.File("f"), c.content);
        EXPECT_EQ(FileMd5Hex(temp.WFile("f")), std::wstring(c.digest.begin(), c.digest.end())) << c.content;
    }
    // Two copies in different folders are one program.
    std::filesystem::create_directory(temp.File("a"));
    std::filesystem::create_directory(temp.File("b"));
    WriteAll(temp.File("a/tool"), std::string(200000, 'x'));
    WriteAll(temp.File("b/tool"), std::string(200000, 'x'));
    EXPECT_EQ(FileMd5Hex(temp.WFile("a/tool")), FileMd5Hex(temp.WFile("b/tool")));
    EXPECT_EQ(FileMd5Hex(temp.WFile("a/tool")).size(), 32u);
    // No identity for nothing, a missing file or a folder.
    EXPECT_EQ(FileMd5Hex(L""), L"");
    EXPECT_EQ(FileMd5Hex(temp.WFile("missing")), L"");
    EXPECT_EQ(FileMd5Hex(temp.WFile("a")), L"");
}

TEST(ProgramIdentity, NoVersionResourceLeavesTheFieldsAlone) {
    ProgramVersionInfo info;
    info.productName = L"kept";
    EXPECT_FALSE(ReadVersionInfo(L"/bin/sh", info));
    EXPECT_EQ(info.productName, L"kept");
    EXPECT_EQ(GetFixedFileVersion(L"/bin/sh"), L"");
}

TEST(ProgramIdentity, IconFileLayout) {
    for (int32_t size : {16, 48, 256}) {
        std::vector<uint8_t> pixels(static_cast<size_t>(size) * size * 4, 0);
        // Top-left pixel half-transparent red (premultiplied), the rest clear.
        pixels[2] = 64;
        pixels[3] = 128;
        const std::vector<uint8_t> raw = EncodeIconFile(pixels.data(), size, size, size * 4);
        const std::string ico(raw.begin(), raw.end());
        const uint32_t maskStride = ((size + 31) / 32) * 4;
        ASSERT_EQ(ico.size(), 22u + 40 + size * size * 4 + maskStride * size) << size;
        EXPECT_EQ(ico.substr(0, 6), std::string("\0\0\1\0\1\0", 6));
        EXPECT_EQ(static_cast<uint8_t>(ico[6]), size == 256 ? 0 : size);
        EXPECT_EQ(static_cast<uint8_t>(ico[7]), size == 256 ? 0 : size);
        EXPECT_EQ(Le32(ico, 14), 40 + size * size * 4 + maskStride * size);
        EXPECT_EQ(Le32(ico, 18), 22u);
        EXPECT_EQ(Le32(ico, 22), 40u);
        EXPECT_EQ(Le32(ico, 26), static_cast<uint32_t>(size));
        EXPECT_EQ(Le32(ico, 30), static_cast<uint32_t>(size) * 2);  // doubled for the mask
        // The top row is the last colour row; its first pixel straight red.
        const size_t topRow = 62 + static_cast<size_t>(size - 1) * size * 4;
        EXPECT_EQ(static_cast<uint8_t>(ico[topRow + 2]), 128);
        EXPECT_EQ(static_cast<uint8_t>(ico[topRow + 3]), 128);
        // Mask: the top row's first pixel is opaque, the second transparent.
        const size_t maskTop = 62 + static_cast<size_t>(size) * size * 4 + (size - 1) * maskStride;
        EXPECT_EQ(static_cast<uint8_t>(ico[maskTop]) & 0xC0, 0x40);
    }
    EXPECT_TRUE(EncodeIconFile(nullptr, 16, 16, 64).empty());
}

TEST(ProgramIdentity, ExtractProgramIconChecksItsPaths) {
    TempFolder temp;
    WriteAll(temp.File("prog"), "#!/bin/sh\n");
    EXPECT_TRUE(ExtractProgramIcon(temp.WFile("prog"), temp.WFile("32x.ico"), 32));
    const std::string ico = ReadAll(temp.File("32x.ico"));
    ASSERT_GE(ico.size(), 62u);
    EXPECT_EQ(static_cast<uint8_t>(ico[6]), 32);
    EXPECT_FALSE(std::filesystem::exists(temp.File("32x.ico.part")));

    // The program itself is never overwritten, nor through another spelling.
    EXPECT_FALSE(ExtractProgramIcon(temp.WFile("prog"), temp.WFile("prog"), 32));
    EXPECT_FALSE(ExtractProgramIcon(temp.WFile("prog"), temp.WFile("./prog").replace(0, 0, L""), 32));
    EXPECT_EQ(ReadAll(temp.File("prog")), "#!/bin/sh\n");
    EXPECT_FALSE(ExtractProgramIcon(temp.WFile("prog"), temp.WFile("x.ico"), 24));  // no such list
    EXPECT_FALSE(ExtractProgramIcon(temp.WFile("missing"), temp.WFile("x.ico"), 32));
    EXPECT_FALSE(ExtractProgramIcon(temp.WFile(""), temp.WFile("x.ico"), 32));  // the folder
    EXPECT_FALSE(ExtractProgramIcon(L"", temp.WFile("x.ico"), 32));
    EXPECT_FALSE(std::filesystem::exists(temp.File("x.ico")));
    // A folder that cannot hold the file: false, nothing left behind.
    EXPECT_FALSE(ExtractProgramIcon(temp.WFile("prog"), temp.WFile("no/such/x.ico"), 32));
}

}  // namespace
