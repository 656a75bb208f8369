// Unpacking real archives written here with minizip's writer, including
// hostile ones (names that climb out, links, lying sizes, bombs).
#include "services/system/Unzipper.h"

#include "pelmora_test_support.h"

#include <gtest/gtest.h>
#include <minizip/zip.h>
#include <zlib.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using pelmora_test::ReadAll;
using pelmora_test::TempFolder;
using pelmora_test::WriteAll;

namespace {

// Builds small ZIP archives on disk with minizip's writer, sometimes patches their header sizes,
// and checks how CUnzipper unpacks them into a folder. Each test describes entries as Entry values
// and passes them to MakeZip. It then calls Unpack, which runs Open before UnzipTo on either a
// fresh unzipper or one the test has configured. Results are checked on the file system: contents,
// times, permissions, refused paths and links, size and count bounds. The tests also check that no
// names starting with ".unzip-" are left behind, which HasTempLeftovers scans for. Every test
// works inside its own TempFolder.
struct Entry {
    std::string name;
    std::string data;
    // Zero stores the data uncompressed, as in the "stored.txt" entry; MakeZip also drops the
    // compression level to 0 in that case.
    int method = Z_DEFLATED;
    uint32_t unixMode = 0;  // nonzero: made on Unix with this st_mode
};

// 2021-03-04 05:06:08 local time, as stored in every entry.
std::tm EntryTime() {
    std::tm tm{};
    tm.tm_year = 121;
    tm.tm_mon = 2;
    tm.tm_mday = 4;
    tm.tm_hour = 5;
    tm.tm_min = 6;
    tm.tm_sec = 8;
    // A value of -1 lets mktime work out daylight saving, so the check on st_mtime compares
    // against the same local conversion.
    tm.tm_isdst = -1;
    return tm;
}

void MakeZip(const std::string& path, const std::vector<Entry>& entries) {
    // APPEND_STATUS_CREATE starts a new file over any existing one, which lets tests rebuild
    // "p.zip" on each loop iteration.
    zipFile zf = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(zf, nullptr);
    for (const Entry& e : entries) {
        zip_fileinfo info{};
        std::tm tm = EntryTime();
        // The writer's date wants the full year, unlike std::tm's offset from 1900; months stay
        // zero-based in both.
        info.tmz_date.tm_year = static_cast<uInt>(tm.tm_year + 1900);
        info.tmz_date.tm_mon = static_cast<uInt>(tm.tm_mon);
        info.tmz_date.tm_mday = static_cast<uInt>(tm.tm_mday);
        info.tmz_date.tm_hour = static_cast<uInt>(tm.tm_hour);
        info.tmz_date.tm_min = static_cast<uInt>(tm.tm_min);
        info.tmz_date.tm_sec = static_cast<uInt>(tm.tm_sec);
        // Version 20 with a zero upper byte marks an entry made on MS-DOS/FAT, so it carries no
        // Unix mode. An upper byte of 3 marks Unix, and the st_mode then sits in the top 16 bits
        // of the external attributes.
        uLong madeBy = 20;
        if (e.unixMode) {
            madeBy = (3u << 8) | 20;
            info.external_fa = static_cast<uLong>(e.unixMode) << 16;
        }
        // Negative window bits request raw deflate, as the ZIP format stores it; madeBy goes into
        // the version-made-by field.
        ASSERT_EQ(zipOpenNewFileInZip4_64(zf, e.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, e.method,
                                          e.method ? Z_DEFAULT_COMPRESSION : 0, 0, -MAX_WBITS, DEF_MEM_LEVEL,
                                          Z_DEFAULT_STRATEGY, nullptr, 0, madeBy, 0, 0),
                  ZIP_OK);
        if (!e.data.empty()) {
            ASSERT_EQ(zipWriteInFileInZip(zf, e.data.data(), static_cast<unsigned>(e.data.size())), ZIP_OK);
        }
        ASSERT_EQ(zipCloseFileInZip(zf), ZIP_OK);
    }
    ASSERT_EQ(zipClose(zf, nullptr), ZIP_OK);
}

// Rewrites the uncompressed size of the first entry in both its headers.
void PatchFirstEntrySize(const std::string& path, uint32_t size) {
    std::string bytes = ReadAll(path);
    // Writes the size little-endian, as ZIP headers store it; for example, 60000 (0xEA60) becomes
    // the bytes 0x60, 0xEA, 0x00, 0x00.
    auto put = [&](size_t at) {
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((size >> (8 * i)) & 0xFF);
    };
    size_t local = bytes.find(std::string("PK\x03\x04", 4));
    size_t central = bytes.find(std::string("PK\x01\x02", 4));
    ASSERT_NE(local, std::string::npos);
    ASSERT_NE(central, std::string::npos);
    // Offset 22 in a local header and offset 24 in a central header hold the uncompressed size.
    // The compressed size and CRC are left alone, so only the declared size disagrees with the
    // data.
    put(local + 22);
    put(central + 24);
    WriteAll(path, bytes);
}

bool HasTempLeftovers(const std::string& folder) {
    // A missing folder counts as having no leftovers, and returning early keeps the iterator from
    // throwing on a path that does not exist.
    if (!fs::exists(folder)) return false;
    for (const auto& item : fs::recursive_directory_iterator(folder))
        if (item.path().filename().string().rfind(".unzip-", 0) == 0) return true;
    return false;
}

bool Unpack(const std::string& zip, const std::string& folder, CUnzipper* unzipper = nullptr) {
    CUnzipper local;
    // Passing an unzipper keeps the limits set on it with SetLimits; otherwise a
    // default-constructed one is used.
    CUnzipper& u = unzipper ? *unzipper : local;
    // UnzipTo runs only if Open succeeded.
    return u.Open(zip) && u.UnzipTo(folder);
}

}  // namespace

TEST(Unzipper, WritesFilesWithParentsContentAndStoredTime) {
    TempFolder tmp;
    std::string big(100000, '\0');
    // For example, i = 1 gives 7919 % 251 = 138, so the entry is not a single repeated byte.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 7919) % 251);
    MakeZip(tmp.File("p.zip"), {{"a/b/c.txt", "hello"}, {"top.bin", big}, {"stored.txt", "plain", 0},
                                {"win\\style\\name.txt", "back"}});
    // The parent folder "out" does not exist yet, so UnzipTo must create the whole chain.
    std::string out = tmp.File("out/deeper");
    ASSERT_TRUE(Unpack(tmp.File("p.zip"), out));
    EXPECT_EQ(ReadAll(out + "/a/b/c.txt"), "hello");
    EXPECT_EQ(ReadAll(out + "/top.bin"), big);
    EXPECT_EQ(ReadAll(out + "/stored.txt"), "plain");
    // The backslashes in the entry name come out as folder separators.
    EXPECT_EQ(ReadAll(out + "/win/style/name.txt"), "back");
    EXPECT_TRUE(fs::is_directory(out + "/a/b"));

    struct stat st {};
    ASSERT_EQ(::stat((out + "/a/b/c.txt").c_str(), &st), 0);
    std::tm tm = EntryTime();
    EXPECT_EQ(st.st_mtime, std::mktime(&tm));
    // Entries without a Unix mode come out as 0644.
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_FALSE(HasTempLeftovers(out));
}

TEST(Unzipper, ReplacesExistingFileAndKeepsUnixExecuteBit) {
    TempFolder tmp;
    fs::create_directories(tmp.File("out"));
    WriteAll(tmp.File("out/tool"), "old content that is longer");
    MakeZip(tmp.File("p.zip"), {{"tool", "#!/bin/sh\n", Z_DEFLATED, S_IFREG | 0775}, {"data", "d", Z_DEFLATED, S_IFREG | 0600}});
    ASSERT_TRUE(Unpack(tmp.File("p.zip"), tmp.File("out")));
    EXPECT_EQ(ReadAll(tmp.File("out/tool")), "#!/bin/sh\n");
    // The archive's 0775 comes out as 0755 and its 0600 as 0644, so only the execute bit is
    // carried over. The longer old content of "tool" is fully replaced.
    EXPECT_EQ(fs::status(tmp.File("out/tool")).permissions() & fs::perms::all, static_cast<fs::perms>(0755));
    EXPECT_EQ(fs::status(tmp.File("out/data")).permissions() & fs::perms::all, static_cast<fs::perms>(0644));
}

TEST(Unzipper, FolderOnlyArchiveCreatesNothingAndSucceeds) {
    TempFolder tmp;
    MakeZip(tmp.File("p.zip"), {{"dir/", ""}, {"dir/sub/", ""}});
    ASSERT_TRUE(Unpack(tmp.File("p.zip"), tmp.File("out")));
    // fs::is_empty throws on a missing path, so this also shows that the destination folder was
    // created while the folder entries made nothing inside it.
    EXPECT_TRUE(fs::is_empty(tmp.File("out")));
}

TEST(Unzipper, EmptyMissingOrDamagedArchivesFail) {
    TempFolder tmp;
    // An archive with zero entries counts as a failure, not as an empty success.
    MakeZip(tmp.File("empty.zip"), {});
    EXPECT_FALSE(Unpack(tmp.File("empty.zip"), tmp.File("out")));
    EXPECT_FALSE(Unpack(tmp.File("missing.zip"), tmp.File("out")));
    WriteAll(tmp.File("junk.zip"), "this is not an archive at all");
    EXPECT_FALSE(Unpack(tmp.File("junk.zip"), tmp.File("out")));

    // UnzipTo fails before any successful Open, and it also fails with an empty destination after
    // one.
    CUnzipper never_opened;
    EXPECT_FALSE(never_opened.UnzipTo(tmp.File("out")));
    MakeZip(tmp.File("p.zip"), {{"x", "y"}});
    CUnzipper u;
    ASSERT_TRUE(u.Open(tmp.File("p.zip")));
    EXPECT_FALSE(u.UnzipTo(""));
}

TEST(Unzipper, OpenDerivesDefaultDestinationFromLastDot) {
    TempFolder tmp;
    fs::create_directories(tmp.File("a.b"));
    MakeZip(tmp.File("a.b/pkg.zip"), {{"x", "y"}});
    MakeZip(tmp.File("a.b/plain"), {{"x", "y"}});
    CUnzipper u;
    ASSERT_TRUE(u.Open(tmp.File("a.b/pkg.zip")));
    // The default destination is the archive path cut at its last dot.
    EXPECT_EQ(u.destination, tmp.File("a.b/pkg"));
    ASSERT_TRUE(u.Open(tmp.File("a.b/plain")));  // the dot of the folder name cuts
    EXPECT_EQ(u.destination, tmp.File("a"));
}

TEST(Unzipper, RefusesNamesThatClimbOutOfTheFolder) {
    TempFolder tmp;
    fs::create_directories(tmp.File("work/out"));
    const std::string outside = tmp.File("work/evil.txt");
    // The names cover forward-slash and backslash parent steps, an absolute path, and folder
    // entries that point outside.
    const std::vector<std::string> names = {"../evil.txt", "a/../../evil.txt", "a\\..\\..\\evil.txt", outside,
                                            "../", "a/../../"};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        MakeZip(tmp.File("p.zip"), {{"first.txt", "ok"}, {name, "pwned"}, {"after.txt", "late"}});
        // work/out is reused across iterations, and first.txt from an earlier pass may remain, so
        // only after.txt is checked.
        EXPECT_FALSE(Unpack(tmp.File("p.zip"), tmp.File("work/out")));
        EXPECT_FALSE(fs::exists(outside));
        EXPECT_FALSE(fs::exists(tmp.File("work/out/after.txt")));  // the walk stops at the hostile entry
        EXPECT_FALSE(HasTempLeftovers(tmp.File("work")));
    }
}

TEST(Unzipper, RefusesSymlinkEntriesAndLinksAlreadyInTheFolder) {
    TempFolder tmp;
    fs::create_directories(tmp.File("out"));
    fs::create_directories(tmp.File("elsewhere"));
    // For a symlink entry, the entry's data is the link target.
    MakeZip(tmp.File("link.zip"), {{"link", tmp.File("elsewhere"), Z_DEFLATED, S_IFLNK | 0777}});
    EXPECT_FALSE(Unpack(tmp.File("link.zip"), tmp.File("out")));
    // symlink_status does not follow links, so this also catches a dangling link.
    EXPECT_FALSE(fs::exists(fs::symlink_status(tmp.File("out/link"))));

    fs::create_directory_symlink(tmp.File("elsewhere"), tmp.File("out/planted"));
    MakeZip(tmp.File("through.zip"), {{"planted/x.txt", "pwned"}});
    // The entry name itself is harmless; it is refused only because of the existing link at
    // out/planted.
    EXPECT_FALSE(Unpack(tmp.File("through.zip"), tmp.File("out")));
    EXPECT_TRUE(fs::is_empty(tmp.File("elsewhere")));
}

TEST(Unzipper, SizesThatLieLeaveNoFile) {
    TempFolder tmp;
    std::string data(50000, 'z');
    // One declared size is smaller and one larger than the real 50000 bytes, and both must fail.
    for (uint32_t declared : {100u, 60000u}) {
        SCOPED_TRACE(declared);
        MakeZip(tmp.File("p.zip"), {{"liar.txt", data}});
        PatchFirstEntrySize(tmp.File("p.zip"), declared);
        EXPECT_FALSE(Unpack(tmp.File("p.zip"), tmp.File("out")));
        EXPECT_FALSE(fs::exists(tmp.File("out/liar.txt")));
        EXPECT_FALSE(HasTempLeftovers(tmp.File("out")));
    }
}

TEST(Unzipper, BombsStopAtTheConfiguredBounds) {
    TempFolder tmp;
    // 4 MiB of zeros compresses to a small entry but inflates past the 1 MiB bound set below. The
    // second SetLimits argument acts in this test as the entry count bound.
    MakeZip(tmp.File("one.zip"), {{"zeros", std::string(4 << 20, '\0')}});
    CUnzipper u;
    u.SetLimits(1 << 20, 100);
    EXPECT_FALSE(Unpack(tmp.File("one.zip"), tmp.File("out1"), &u));
    EXPECT_FALSE(fs::exists(tmp.File("out1/zeros")));

    // The bound is over the whole archive, not per entry.
    MakeZip(tmp.File("two.zip"), {{"a", std::string(600 << 10, '\0')}, {"b", std::string(600 << 10, '\0')}});
    EXPECT_FALSE(Unpack(tmp.File("two.zip"), tmp.File("out2"), &u));
    // 600 KiB + 600 KiB = 1200 KiB passes 1024 KiB only once b is reached, so a stays written
    // while b is never created.
    EXPECT_TRUE(fs::exists(tmp.File("out2/a")));
    EXPECT_FALSE(fs::exists(tmp.File("out2/b")));

    std::vector<Entry> many;
    for (int i = 0; i < 5; ++i) many.push_back({"f" + std::to_string(i), "x"});
    MakeZip(tmp.File("many.zip"), many);
    u.SetLimits(1 << 20, 4);
    // Five entries fail against a bound of 4 and pass against a bound of 5, so the count bound is
    // inclusive.
    EXPECT_FALSE(Unpack(tmp.File("many.zip"), tmp.File("out3"), &u));
    u.SetLimits(1 << 20, 5);
    EXPECT_TRUE(Unpack(tmp.File("many.zip"), tmp.File("out3"), &u));
}

TEST(Unzipper, EntryThatCannotBeWrittenDoesNotStopTheWalk) {
    TempFolder tmp;
    // The inner folder keeps "blocked" non-empty, so the file entry cannot replace it.
    fs::create_directories(tmp.File("out/blocked/inner"));  // a folder where a file should go
    MakeZip(tmp.File("p.zip"), {{"blocked", "x"}, {"fine.txt", "fine"}});
    // An entry that cannot be written still lets the unpack return true overall, unlike a refused
    // name.
    EXPECT_TRUE(Unpack(tmp.File("p.zip"), tmp.File("out")));
    EXPECT_TRUE(fs::is_directory(tmp.File("out/blocked")));
    EXPECT_EQ(ReadAll(tmp.File("out/fine.txt")), "fine");
    EXPECT_FALSE(HasTempLeftovers(tmp.File("out")));
}

TEST(Unzipper, CreateFolderMakesParentsAndRefusesFiles) {
    TempFolder tmp;
    // An empty path fails, and an existing folder succeeds with or without a trailing slash. A
    // path that is a file, or that lies under one, fails.
    EXPECT_FALSE(CUnzipper::CreateFolder(""));
    EXPECT_TRUE(CUnzipper::CreateFolder(tmp.File("x/y/z")));
    EXPECT_TRUE(fs::is_directory(tmp.File("x/y/z")));
    EXPECT_TRUE(CUnzipper::CreateFolder(tmp.File("x/y/")));
    WriteAll(tmp.File("file"), "f");
    EXPECT_FALSE(CUnzipper::CreateFolder(tmp.File("file")));
    EXPECT_FALSE(CUnzipper::CreateFolder(tmp.File("file/sub")));
}
