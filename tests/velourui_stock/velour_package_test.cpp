// Writing and reading velour export files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "plat/text.h"
#include "res_test_support.h"
#include "velourui/VelourPackage.h"

namespace {

namespace fs = std::filesystem;
using velour_test::TempFolder;
using velour_test::W;

// Thirty characters, the length of the id field at offsets 16 to 47. Ids of 5 and 33 characters
// are refused further down.
const std::wstring kId = L"0123456789abcdef0123456789abcdef";

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Makes a repeatable filler with no repeats over a short span. Each byte is seed + 7·i, cut to a
// char, so seed 'a' (97) gives 97, 104, 111, and so on.
std::string Bytes(size_t n, char seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(seed + i * 7);
    return s;
}

// The standard eight-byte PNG signature. The length is passed explicitly because the literal
// contains a zero byte.
const std::string kPngSignature("\x89PNG\r\n\x1a\n", 8);

// n bytes that start as a PNG file.
std::string PngBytes(size_t n, char seed) { return kPngSignature + Bytes(n - kPngSignature.size(), seed); }

// Stores v most significant byte first, the order the header uses. Writing -40 puts FF FF FF D8 at
// offset 48.
void PutU32(std::string& s, size_t at, uint32_t v) {
    s[at] = static_cast<char>(v >> 24);
    s[at + 1] = static_cast<char>(v >> 16);
    s[at + 2] = static_cast<char>(v >> 8);
    s[at + 3] = static_cast<char>(v);
}

class VelourPackageTest : public ::testing::Test {
protected:
    // The velours folder is made before any test runs. That lets Read have an existing root, and
    // lets FilesIn report zero when nothing has been extracted.
    VelourPackageTest() {
        velour_test::WriteFile(m_tmp / "src/thumb.png", m_thumb);
        velour_test::WriteFile(m_tmp / "src/theme.png", m_theme);
        fs::create_directories(m_tmp.Path() / "velours");
    }
    // A package of the two source pictures.
    std::wstring Write(const std::wstring& name = L"", const std::wstring& id = kId) {
        // Every call writes the same out.vlsk, so a second Write in a test replaces the first.
        // Position (-40, 25) and the colour are fixed so the layout test can check their bytes.
        const std::wstring path = W(m_tmp.Path() / "out.vlsk");
        EXPECT_TRUE(UI::VelourPackage_Write(path, name, W(m_tmp.Path() / "src/thumb.png"),
                                            W(m_tmp.Path() / "src/theme.png"), id, -40, 25, 0x80FF2010));
        return path;
    }
    BOOL Read(const std::wstring& path) {
        // The root is passed with a trailing slash. Extracted pictures land in root/<id>/, as
        // VelourDir shows. Outputs go into the m_ fields, which a failed read is expected to leave
        // alone.
        return UI::VelourPackage_Read(path, Velours() + L"/", m_name, m_id, m_x, m_y, m_color);
    }
    BOOL ReadBytes(const std::string& bytes) {
        // Every damaged input is written to the same in.vlsk and read back from disk, so Read sees
        // a real file.
        const std::string path = m_tmp / "in.vlsk";
        velour_test::WriteFile(path, bytes);
        return Read(plat::Utf8ToWide(path));
    }
    std::wstring Velours() const { return W(m_tmp.Path() / "velours"); }
    // The folder where a successful Read is expected to put an id's pictures.
    fs::path VelourDir(const std::wstring& id = kId) const {
        return m_tmp.Path() / "velours" / plat::WideToUtf8(id);
    }
    // Counts regular files at any depth. Passing an error_code makes a missing folder yield the
    // end iterator, so it counts 0 instead of throwing.
    size_t FilesIn(const fs::path& dir) const {
        std::error_code ec;
        size_t n = 0;
        for (auto it = fs::recursive_directory_iterator(dir, ec); it != fs::recursive_directory_iterator(); ++it)
            if (it->is_regular_file()) ++n;
        return n;
    }

    TempFolder m_tmp;
    // The thumbnail is an exact number of copy chunks.
    std::string m_thumb = PngBytes(2048, 'a');
    // 3001 is odd, so unlike the thumbnail it is not a whole number of any even chunk size.
    std::string m_theme = PngBytes(3001, 'q');
    // Outputs of Read. Tests preset some of them to check they are left unchanged.
    std::wstring m_name, m_id;
    int32_t m_x = 0, m_y = 0;
    uint32_t m_color = 0;
};

TEST_F(VelourPackageTest, WrittenFileHasTheLayoutAndReadsBack) {
    const std::wstring path = Write(L"Autumn");
    const std::string file = ReadAll(plat::WideToUtf8(path));
    // A 1100-byte header, then the thumbnail, then the theme: 1100 + 2048 + 3001 = 6149 bytes.
    ASSERT_EQ(file.size(), 1100 + m_thumb.size() + m_theme.size());
    // After four magic bytes come three big-endian fields: header size 0x044C = 1100, total file
    // size 0x1805 = 6149, and version 1.
    EXPECT_EQ(file.substr(0, 16), std::string("\xEB\x3A\x81\x9C\0\0\x04\x4C\0\0\x18\x05\0\0\0\x01", 16));
    // The id is stored as its 32 ASCII bytes, with no terminator.
    EXPECT_EQ(file.substr(16, 32), plat::WideToUtf8(kId));
    // x = -40 in two's complement, y = 0x19 = 25, then the colour 0x80FF2010.
    EXPECT_EQ(file.substr(48, 12), std::string("\xFF\xFF\xFF\xD8\0\0\0\x19\x80\xFF\x20\x10", 12));
    // Offset and length for each picture. Thumbnail: 1100 and 0x800 = 2048. Theme: 0xC4C = 3148
    // (1100 + 2048) and 0xBB9 = 3001.
    EXPECT_EQ(file.substr(60, 16), std::string("\0\0\x04\x4C\0\0\x08\0\0\0\x0C\x4C\0\0\x0B\xB9", 16));
    // The name is stored as UTF-8 from offset 76, ended by a zero byte.
    EXPECT_EQ(file.substr(76, 7), std::string("Autumn\0", 7));
    EXPECT_EQ(file.substr(1100, m_thumb.size()), m_thumb);
    EXPECT_EQ(file.substr(1100 + m_thumb.size()), m_theme);

    ASSERT_TRUE(Read(path));
    EXPECT_EQ(m_id, kId);
    EXPECT_EQ(m_name, L"Autumn");
    EXPECT_EQ(m_x, -40);
    EXPECT_EQ(m_y, 25);
    EXPECT_EQ(m_color, 0x80FF2010u);
    EXPECT_EQ(ReadAll(VelourDir() / "thumb.png"), m_thumb);
    EXPECT_EQ(ReadAll(VelourDir() / "theme.png"), m_theme);
    // Exactly the two pictures are extracted, with nothing else beside them.
    EXPECT_EQ(FilesIn(VelourDir()), 2u);
}

TEST_F(VelourPackageTest, DisplayNameUpTo99Bytes) {
    // 99 bytes plus the terminating zero fill the 100 bytes that start at offset 76.
    const std::wstring longest(99, L'n');
    Write(longest);
    ASSERT_TRUE(Read(W(m_tmp.Path() / "out.vlsk")));
    EXPECT_EQ(m_name, longest);

    // 100 bytes do not fit: the file is written without a name.
    m_name = L"kept";
    Write(std::wstring(100, L'n'));
    const std::string file = ReadAll(m_tmp / "out.vlsk");
    // The whole 100-byte name area stays zero when the name is too long.
    EXPECT_EQ(file.substr(76, 100), std::string(100, '\0'));
    ASSERT_TRUE(Read(W(m_tmp.Path() / "out.vlsk")));
    EXPECT_EQ(m_name, L"kept");
}

TEST_F(VelourPackageTest, WriteRefusesBadInputBeforeMakingTheFile) {
    const std::wstring out = W(m_tmp.Path() / "bad.vlsk");
    const std::wstring thumb = W(m_tmp.Path() / "src/thumb.png");
    const std::wstring theme = W(m_tmp.Path() / "src/theme.png");
    velour_test::WriteFile(m_tmp / "src/empty.png", "");
    // Ids of 5 and 33 characters are refused, as are a missing thumbnail and an empty theme. The
    // check that follows shows none of these creates the output file.
    EXPECT_FALSE(UI::VelourPackage_Write(out, L"", thumb, theme, L"short", 0, 0, 0));
    EXPECT_FALSE(UI::VelourPackage_Write(out, L"", thumb, theme, kId + L"0", 0, 0, 0));
    EXPECT_FALSE(UI::VelourPackage_Write(out, L"", W(m_tmp.Path() / "src/none.png"), theme, kId, 0, 0, 0));
    EXPECT_FALSE(UI::VelourPackage_Write(out, L"", thumb, W(m_tmp.Path() / "src/empty.png"), kId, 0, 0, 0));
    EXPECT_FALSE(fs::exists(m_tmp / "bad.vlsk"));
    // An output path whose folders do not exist is also refused.
    EXPECT_FALSE(UI::VelourPackage_Write(W(m_tmp.Path() / "no/such/dir/x.vlsk"), L"", thumb, theme, kId, 0, 0, 0));
}

TEST_F(VelourPackageTest, AppendCopiesExactlyTheExpectedLength) {
    const std::string target = m_tmp / "append.bin";
    std::FILE* out = std::fopen(target.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    const std::wstring thumb = W(m_tmp.Path() / "src/thumb.png");
    // Succeeds only when the source holds exactly the expected number of bytes. Asking for 2049,
    // or for 1000 out of 2048, fails, and so does a missing source.
    EXPECT_TRUE(UI::VelourPackage_AppendFile(out, thumb, m_thumb.size()));
    EXPECT_FALSE(UI::VelourPackage_AppendFile(out, thumb, m_thumb.size() + 1));
    EXPECT_FALSE(UI::VelourPackage_AppendFile(out, thumb, 1000));
    EXPECT_FALSE(UI::VelourPackage_AppendFile(out, W(m_tmp.Path() / "none"), 0));
    std::fclose(out);
    // Only the first 2048 bytes are compared. What the failing calls left after them is not
    // checked.
    EXPECT_EQ(ReadAll(target).substr(0, m_thumb.size()), m_thumb);
}

TEST_F(VelourPackageTest, DamagedFilesAreRefusedAndWriteNothing) {
    const std::string good = ReadAll(plat::WideToUtf8(Write()));
    // Used to place the theme's bytes, which start at 1100 + thumbLen = 3148.
    const uint32_t thumbLen = static_cast<uint32_t>(m_thumb.size());
    struct Case {
        const char* what;
        std::function<void(std::string&)> damage;
    };
    // Each case breaks one rule. The four magic bytes must match, and the real size must equal the
    // stored total. The id becomes a folder name, so separators, dots, colons, zeros and non-ASCII
    // bytes are refused. Both pictures must be non-empty, lie after the header without
    // overlapping, end inside the file, and start with the PNG signature.
    const Case cases[] = {
        {"magic byte 0", [](std::string& s) { s[0] ^= 1; }},
        {"magic byte 3", [](std::string& s) { s[3] ^= 0x40; }},
        {"one byte appended", [](std::string& s) { s += 'x'; }},
        {"one byte cut", [](std::string& s) { s.pop_back(); }},
        {"shorter than the header", [](std::string& s) { s.resize(1099); }},
        {"backslash in the id", [](std::string& s) { s[20] = '\\'; }},
        {"dot in the id", [](std::string& s) { s[16] = '.'; }},
        {"colon in the id", [](std::string& s) { s[47] = ':'; }},
        {"slash in the id", [](std::string& s) { s[30] = '/'; }},
        {"zero byte in the id", [](std::string& s) { s[40] = '\0'; }},
        {"non-ASCII id", [](std::string& s) { s[16] = '\xC3'; s[17] = '\xA9'; }},
        {"thumbnail inside the header", [](std::string& s) { PutU32(s, 60, 1099); }},
        {"empty thumbnail", [](std::string& s) { PutU32(s, 64, 0); }},
        {"theme overlapping the thumbnail", [thumbLen](std::string& s) { PutU32(s, 68, 1100 + thumbLen - 1); }},
        {"empty theme", [](std::string& s) { PutU32(s, 72, 0); }},
        {"theme past the end", [](std::string& s) { PutU32(s, 72, 5000); }},
        {"thumbnail past the end", [](std::string& s) { PutU32(s, 60, static_cast<uint32_t>(s.size()) - 10); }},
        // 1100 + a length this large wraps in 32 bits.
        {"wrapping thumbnail length", [](std::string& s) { PutU32(s, 64, 0xFFFFFFF0u); PutU32(s, 68, 1100); }},
        {"offset beyond the file", [](std::string& s) { PutU32(s, 68, 0xFFFFFF00u); }},
        // The pictures must be PNG files: a script or an executable under a
        // picture's name is refused before anything is extracted.
        {"thumbnail not PNG", [](std::string& s) { s[1100] = 'G'; }},
        {"theme not PNG", [thumbLen](std::string& s) { s.replace(1100 + thumbLen, 4, "#!/b"); }},
        {"theme shorter than a signature",
         [thumbLen](std::string& s) {
             // Keeps only the first 4 theme bytes. Rewriting the total at offset 8 and the theme
             // length at offset 72 lets the size checks pass, so the failure comes from a theme
             // too short to hold the 8-byte signature.
             s.resize(1100 + thumbLen + 4);
             PutU32(s, 8, static_cast<uint32_t>(s.size()));
             PutU32(s, 72, 4);
         }},
    };
    for (const Case& c : cases) {
        // Each case damages a fresh copy of the good file, so cases do not add up.
        std::string bytes = good;
        c.damage(bytes);
        // A sentinel id shows that a refused read leaves its outputs unchanged.
        m_id = L"untouched";
        EXPECT_FALSE(ReadBytes(bytes)) << c.what;
        EXPECT_EQ(m_id, L"untouched") << c.what;
        // The whole velours folder must stay empty after every case, so a picture extracted before
        // a later check fails would show up here.
        EXPECT_EQ(FilesIn(m_tmp.Path() / "velours"), 0u) << c.what;
    }
    EXPECT_FALSE(Read(W(m_tmp.Path() / "missing.vlsk")));
    // Header size and version are not checked.
    std::string other = good;
    // Setting the header-size field to 1 and the version to 9 still reads successfully.
    PutU32(other, 4, 1);
    PutU32(other, 12, 9);
    EXPECT_TRUE(ReadBytes(other));
}

TEST_F(VelourPackageTest, ReimportKeepsThePicturesThere) {
    const std::wstring path = Write();
    ASSERT_TRUE(Read(path));
    // Overwrites an extracted picture so the second import can be seen to leave it in place.
    velour_test::WriteFile((VelourDir() / "theme.png").string(), "mine");
    ASSERT_TRUE(Read(path));
    // The second Read succeeds but does not replace theme.png, which already exists.
    EXPECT_EQ(ReadAll(VelourDir() / "theme.png"), "mine");
    EXPECT_EQ(ReadAll(VelourDir() / "thumb.png"), m_thumb);
    // No temporary file is left behind.
    EXPECT_EQ(FilesIn(VelourDir()), 2u) << "no temporary file is left";
}

TEST_F(VelourPackageTest, ExtractReportsAFolderItCannotWriteTo) {
    const std::wstring path = Write();
    std::FILE* in = std::fopen(plat::WideToUtf8(path).c_str(), "rb");
    ASSERT_NE(in, nullptr);
    // An entry that runs past the end of the file.
    EXPECT_FALSE(UI::VelourPackage_ExtractEntry(in, 1100, 100000, W(m_tmp.Path() / "x/long.png")));
    EXPECT_EQ(FilesIn(m_tmp.Path() / "x"), 0u);
    // Copies the first 10 thumbnail bytes. The call succeeds although the test itself never made
    // the folder x.
    EXPECT_TRUE(UI::VelourPackage_ExtractEntry(in, 1100, 10, W(m_tmp.Path() / "x/ten.png")));
    EXPECT_EQ(ReadAll(m_tmp.Path() / "x/ten.png"), m_thumb.substr(0, 10));
    // A destination whose folder is a file cannot be made.
    velour_test::WriteFile(m_tmp / "plain", "f");
    // The parent path plain is a regular file, so no folder can be made there.
    EXPECT_FALSE(UI::VelourPackage_ExtractEntry(in, 1100, 10, W(m_tmp.Path() / "plain/p.png")));
    std::fclose(in);
}

}  // namespace
