/*
 * Tests the package stores of the resource manager against plain folders. Resources written into
 * the library and application folders are packed with the velour_pack tool, then read back from
 * package files and from program resources, and must match what the folders give. Hand-built
 * packages check two rules. The 216-byte header, whose four big-endian words are a magic, the
 * header size, the index length and the data length, must describe the file exactly. Index entries
 * with bad offsets or sizes read as empty. The fixture points the shared manager at a temporary
 * folder and restores the file store and default folder afterwards.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "plat/image.h"
#include "plat/program_resources.h"
#include "plat/text.h"
#include "image_fixture.h"
#include "res_test_support.h"
#include "velourui/ResourceManager.h"

namespace {

using UI::CPackageResourceLoader;
using UI::CResourceManager;
using velour_test::Png;
using velour_test::ReadFile;
using velour_test::ResourceFolders;
using velour_test::TempFolder;
using velour_test::W;
using velour_test::WriteFile;

// Writes the most significant byte first, so 0x01020304 becomes the bytes 01 02 03 04, the order
// every header word uses.
std::string BigEndian(uint32_t v) {
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

// A package made by hand, for headers and indexes the packing tool never writes.
std::string Package(const std::string& index, const std::string& data, uint32_t magic = UI::VELOUR_PACKAGE_MAGIC,
                    uint32_t headerSize = 216) {
    // The header is magic, header size, index length and data length, four bytes each. headerSize
    // changes only the stored word and never the padding, so a header that disagrees with its own
    // size can be built.
    std::string out = BigEndian(magic) + BigEndian(headerSize) + BigEndian(uint32_t(index.size())) +
                      BigEndian(uint32_t(data.size()));
    // Pads the 16 header bytes to 216. For example, a 38-byte index and 2 data bytes give a
    // 256-byte package.
    out.resize(216, '\0');
    return out + index + data;
}

// Runs the packing tool built with the project, with both paths single-quoted for the shell. A
// nonzero exit records a fatal failure showing the command.
void Pack(const std::string& folder, const std::string& output) {
    const std::string command = std::string(VELOUR_BINARY_DIR) + "/bin/velour_pack '" + folder + "' '" + output + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

class PackageTest : public ::testing::Test {
protected:
    // m_tmp is declared before m_res, so it is built first and can be handed to it. The manager is
    // pointed at the temporary res folder before any test body runs.
    PackageTest() : m_res(m_tmp, plat::WideToUtf8(CResourceManager::GetModuleName())) {
        CResourceManager::SetResourceFolder(W(m_tmp / "res"));
    }
    // Puts the shared manager back on the folder store and its default folder, so later tests
    // start from that state.
    ~PackageTest() override {
        CResourceManager::SetResType(UI::ResTypeFile);
        CResourceManager::SetResourceFolder(L"");
    }
    // The application's package sits in the resource folder, named after the module with a .res
    // extension.
    std::string AppPackagePath() const {
        return m_tmp / ("res/" + plat::WideToUtf8(CResourceManager::GetModuleName()) + ".res");
    }
    static std::wstring Text(const std::wstring& id, BOOL library) {
        return CResourceManager::GetInstance()->GetText(id, library);
    }
    // Installs the application's package and reads it through the file store.
    void UseAppPackage(const std::string& bytes) {
        // Each call overwrites the same file, so a loop can try several byte strings against one
        // id.
        WriteFile(AppPackagePath(), bytes);
        CResourceManager::SetResType(UI::ResTypeFilePackage);
    }

    TempFolder m_tmp;
    ResourceFolders m_res;
};

// Reads the same resources from every store: folders, package files and
// packages embedded as program resources.
TEST_F(PackageTest, EveryStoreGivesTheSameResources) {
    // Both sides hold color.xml and both.png, so which side wins can be seen. The application's
    // text starts with a UTF-8 byte order mark and holds one three-byte character.
    WriteFile(m_res.Library("value\\color.xml"), "<C>library</C>");
    WriteFile(m_res.Library("image\\both.png"), Png(3, 2, plat::Color(255, 0, 0)));
    WriteFile(m_res.Library("image\\lib.png"), Png(5, 4, plat::Color(0, 0, 255)));
    WriteFile(m_res.Application("value\\color.xml"), "\xEF\xBB\xBF<C>\xE4\xB8\xAD</C>");
    WriteFile(m_res.Application("image\\both.png"), Png(7, 6, plat::Color(0, 255, 0)));
    // A nested folder whose name holds an ampersand, which must survive packing as part of the id.
    WriteFile(m_res.Application("layout\\a&b\\Main.xml"), "main");
    WriteFile(m_res.Application("image\\broken.png"), "not a picture");

    // What one store returns. A width of -1 marks a null image, so a missing picture differs from
    // one of zero width.
    struct Seen {
        std::wstring libText, appText, nested, missing;
        int32_t both = 0, lib = 0;
        bool broken = false, absent = false;
    };
    auto look = [&]() {
        CResourceManager* rm = CResourceManager::GetInstance();
        Seen s;
        s.libText = rm->GetText(L"value\\color.xml", TRUE);
        s.appText = rm->GetText(L"value\\color.xml", FALSE);
        s.nested = rm->GetText(L"layout\\a&b\\Main.xml", FALSE);
        // The layout exists only on the application side, so the library side must give empty
        // text.
        s.missing = rm->GetText(L"layout\\a&b\\Main.xml", TRUE);
        plat::Image* both = rm->GetImage(L"both.png");
        plat::Image* lib = rm->GetImage(L"lib.png");
        plat::Image* broken = rm->GetImage(L"broken.png");
        s.both = both ? both->GetWidth() : -1;
        s.lib = lib ? lib->GetWidth() : -1;
        // Counts as broken only when an image object comes back but failed to decode.
        s.broken = broken != nullptr && broken->GetLastStatus() != plat::Status::Ok;
        s.absent = rm->GetImage(L"none.png") == nullptr;
        return s;
    };
    // The folder store's answers are the reference that both package stores are compared against.
    const Seen folders = look();
    EXPECT_EQ(folders.libText, L"<C>library</C>");
    EXPECT_EQ(folders.appText, L"\uFEFF<C>\u4E2D</C>");
    EXPECT_EQ(folders.nested, L"main");
    EXPECT_EQ(folders.missing, L"");
    EXPECT_EQ(folders.both, 7);  // the application's side first
    EXPECT_EQ(folders.lib, 5);
    EXPECT_TRUE(folders.broken);
    EXPECT_TRUE(folders.absent);

    const std::string module = plat::WideToUtf8(CResourceManager::GetModuleName());
    std::filesystem::create_directories(m_tmp / "pkg");
    // Packs each side's folder into the pkg folder under the names the manager expects, then
    // switches to the package-file store.
    Pack(m_tmp / "res/VelourUI", m_tmp / "pkg/VelourUI.res");
    Pack(m_tmp / ("res/" + module), m_tmp / ("pkg/" + module + ".res"));
    CResourceManager::SetResourceFolder(W(m_tmp / "pkg"));
    CResourceManager::SetResType(UI::ResTypeFilePackage);
    const Seen files = look();

    const std::string libPackage = ReadFile(m_tmp / "pkg/VelourUI.res");
    const std::string appPackage = ReadFile(m_tmp / ("pkg/" + module + ".res"));
    // Registers the two packages' bytes under the library and application ids. The table points
    // into libPackage and appPackage, so those strings must stay alive while the embedded store is
    // read.
    const plat::ProgramResource table[] = {
        {"VELOUR", UI::IDR_VELOUR_LIBRARY, reinterpret_cast<const unsigned char*>(libPackage.data()), libPackage.size()},
        {"VELOUR", UI::IDR_VELOUR_APPLICATION, reinterpret_cast<const unsigned char*>(appPackage.data()),
         appPackage.size()},
    };
    plat::RegisterProgramResources(table, 2);
    CResourceManager::SetResType(UI::ResTypeRcPackage);
    const Seen embedded = look();
    // Both package stores must match the folder results field by field, including the missing text
    // and the broken image.
    for (const Seen* s : {&files, &embedded}) {
        EXPECT_EQ(s->libText, folders.libText);
        EXPECT_EQ(s->appText, folders.appText);
        EXPECT_EQ(s->nested, folders.nested);
        EXPECT_EQ(s->missing, folders.missing);
        EXPECT_EQ(s->both, folders.both);
        EXPECT_EQ(s->lib, folders.lib);
        EXPECT_EQ(s->broken, folders.broken);
        EXPECT_EQ(s->absent, folders.absent);
    }
    // Switches back to the folder store before the registered pointers are replaced with empty
    // entries.
    CResourceManager::SetResType(UI::ResTypeFile);
    const plat::ProgramResource none[] = {
        {"VELOUR", UI::IDR_VELOUR_LIBRARY, nullptr, 0},
        {"VELOUR", UI::IDR_VELOUR_APPLICATION, nullptr, 0},
    };
    plat::RegisterProgramResources(none, 2);  // the test's buffers go away
}

TEST_F(PackageTest, ImagesAreCachedMissesIncluded) {
    WriteFile(m_res.Library("image\\a.png"), Png(2, 2, plat::Color(1, 2, 3)));
    CResourceManager* rm = CResourceManager::GetInstance();
    plat::Image* first = rm->GetImage(L"a.png");
    ASSERT_NE(first, nullptr);
    std::filesystem::remove(m_res.Library("image\\a.png"));
    EXPECT_EQ(rm->GetImage(L"a.png"), first);
    EXPECT_EQ(rm->GetImage(L"late.png"), nullptr);
    WriteFile(m_res.Application("image\\late.png"), Png(2, 2, plat::Color(1, 2, 3)));
    EXPECT_EQ(rm->GetImage(L"late.png"), nullptr);  // not looked for again
    // An empty name and a name that climbs out of the image folder both give null.
    EXPECT_EQ(rm->GetImage(L""), nullptr);
    EXPECT_EQ(rm->GetImage(L"..\\..\\a.png"), nullptr);
}

// good is the reference package. Each case changes one thing about it, and only good may read back
// as ok.
TEST_F(PackageTest, HeaderMustMatchTheFileExactly) {
    // One entry with id t covering the two data bytes at offset zero.
    const std::string index = "<I><E Id=\"t\" Size=\"2\" Offset=\"0\"/></I>";
    const std::string good = Package(index, "ok");
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"one byte more", good + "x"},
        {"one byte less", good.substr(0, good.size() - 1)},
        {"header size 215", Package(index, "ok", UI::VELOUR_PACKAGE_MAGIC, 215)},
        {"header size 217", Package(index, "ok", UI::VELOUR_PACKAGE_MAGIC, 217)},
        {"wrong magic", Package(index, "ok", 0x21377312)},
        {"empty index", Package("", "ok")},
        {"shorter than a header", good.substr(0, 100)},
        {"empty file", ""},
    };
    // Each case replaces the application package and must read as empty text, with the case's name
    // printed on failure.
    for (const Case& c : cases) {
        UseAppPackage(c.bytes);
        EXPECT_EQ(Text(L"t", FALSE), L"") << c.what;
    }
    UseAppPackage(good);
    EXPECT_EQ(Text(L"t", FALSE), L"ok");
}

// Index and data lengths whose 32-bit sum wraps around to the real size.
TEST_F(PackageTest, LengthsThatWrapAreRejected) {
    const std::string index = "<I><E Id=\"t\" Size=\"2\" Offset=\"0\"/></I>";
    std::string bytes = Package(index, "ok");
    const uint32_t fileSize = uint32_t(bytes.size());
    // dataLength is chosen so that 216 + indexLength + dataLength, taken modulo 2^32, equals the
    // file size. For a 256-byte file that is 256 + 2^32 - 216 - 0xFFFFFF00 = 296.
    const uint32_t indexLength = 0xFFFFFF00u;
    const uint32_t dataLength = uint32_t(uint64_t(fileSize) + (uint64_t(1) << 32) - 216 - indexLength);
    bytes.replace(8, 4, BigEndian(indexLength));
    bytes.replace(12, 4, BigEndian(dataLength));
    // Confirms the wrapped sum really matches, so only a check done without 32-bit wraparound can
    // reject the package.
    ASSERT_EQ(uint32_t(216 + indexLength + dataLength), fileSize);
    // Neither text nor image lookup may read anything from this package.
    UseAppPackage(bytes);
    EXPECT_EQ(Text(L"t", FALSE), L"");
    EXPECT_EQ(CResourceManager::GetInstance()->GetImage(L"t"), nullptr);
}

TEST_F(PackageTest, IndexEntries) {
    const std::string data = "0123456789";
    // Ten data bytes, 0 to 9. Each entry tests one rule for reading Size and Offset.
    const std::string index =
        "<Index>"
        "<E Id=\"dup\" Size=\"1\" Offset=\"0\"/><Other Id=\"dup\" Size=\"3\" Offset=\"4\"/>"
        "<E Id=\"noOffset\" Size=\"2\"/>"
        "<E Id=\"noSize\" Offset=\"5\"/>"
        "<E Id=\"tail\" Size=\"10\" Offset=\"0\"/>"
        "<E Id=\"pastEnd\" Size=\"11\" Offset=\"0\"/>"
        "<E Id=\"offsetPastEnd\" Size=\"1\" Offset=\"10\"/>"
        "<E Id=\"hugeSize\" Size=\"4294967295\" Offset=\"1\"/>"
        "<E Id=\"hugeOffset\" Size=\"2\" Offset=\"4294967295\"/>"
        "<E Id=\"wrapSize\" Size=\"4294967297\" Offset=\"0\"/>"
        "<E Id=\"negative\" Size=\"-1\" Offset=\"0\"/>"
        "<E Id=\"image\\x.png\" Size=\"99\" Offset=\"0\"/>"
        "</Index>";
    UseAppPackage(Package(index, data));
    // Two elements share the id dup, and the later one is expected whatever its tag: three bytes
    // from offset 4 give 456.
    EXPECT_EQ(Text(L"dup", FALSE), L"456");
    // A missing Offset counts as zero, so two bytes from the start give 01.
    EXPECT_EQ(Text(L"noOffset", FALSE), L"01");
    // A missing Size gives empty text, not the rest of the data.
    EXPECT_EQ(Text(L"noSize", FALSE), L"");
    // An entry may end exactly at the end of the data.
    EXPECT_EQ(Text(L"tail", FALSE), L"0123456789");
    // Entries that run past the ten bytes, values beyond 32 bits and negative sizes all read
    // empty. 4294967297 would become 1 if cut to 32 bits.
    for (const wchar_t* id : {L"pastEnd", L"offsetPastEnd", L"hugeSize", L"hugeOffset", L"wrapSize", L"negative"}) {
        EXPECT_EQ(Text(id, FALSE), L"") << plat::WideToUtf8(id);
    }
    EXPECT_EQ(Text(L"DUP", FALSE), L"");  // ids match exactly
    // Only an application package exists, so the library side has nothing.
    EXPECT_EQ(Text(L"dup", TRUE), L"");   // no library package
    // The image entry claims 99 bytes of a 10-byte data block, so no image is returned.
    EXPECT_EQ(CResourceManager::GetInstance()->GetImage(L"x.png"), nullptr);
}

// An entry that cuts a PNG in half still yields an image object, but one with an error status and
// zero width, unlike an out-of-range entry, which yields null.
TEST_F(PackageTest, TruncatedImageEntryIsAnImageInErrorState) {
    const std::string png = Png(4, 4, plat::Color(9, 9, 9));
    const std::string index = "<I><E Id=\"image\\cut.png\" Size=\"" + std::to_string(png.size() / 2) +
                              "\" Offset=\"0\"/></I>";
    UseAppPackage(Package(index, png));
    plat::Image* image = CResourceManager::GetInstance()->GetImage(L"cut.png");
    ASSERT_NE(image, nullptr);
    EXPECT_NE(image->GetLastStatus(), plat::Status::Ok);
    EXPECT_EQ(image->GetWidth(), 0);
}

// The tool's error output is discarded. It must fail and leave no output file behind.
TEST_F(PackageTest, PackingToolRefusesAnEmptyFolder) {
    std::filesystem::create_directories(m_tmp / "empty");
    const std::string command =
        std::string(VELOUR_BINARY_DIR) + "/bin/velour_pack '" + (m_tmp / "empty") + "' '" + (m_tmp / "x.res") + "' 2>/dev/null";
    EXPECT_NE(std::system(command.c_str()), 0);
    EXPECT_FALSE(std::filesystem::exists(m_tmp / "x.res"));
}

}  // namespace
