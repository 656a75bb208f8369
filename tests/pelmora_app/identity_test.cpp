// Program identity and icons of the app box's records.
#include "app/dialogs/SmallDialogs.h"
#include "app/flow/ProgramIdentity.h"
#include "services/settings/Globals.h"
#include "services/system/UpgradePackage.h"

#include "pelmora_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "plat/text.h"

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

// The output of a program run with an argument vector.
std::string Output(const std::vector<std::string>& argv) {
    int fds[2];
    if (::pipe(fds) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[1], 1);
        ::close(fds[0]);
        ::close(fds[1]);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    std::string out;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof(buffer))) > 0;) out.append(buffer, static_cast<size_t>(n));
    ::close(fds[0]);
    ::waitpid(pid, nullptr, 0);
    return out;
}

TEST(ProgramIdentity, AnInstalledDebianProgramHasItsPackagesVersion) {
    const std::string version = Output({"dpkg-query", "-W", "-f=${Version}", "coreutils"});
    ASSERT_FALSE(version.empty());
    // Recorded as /bin/ls; found also through the merged /usr.
    for (const wchar_t* path : {L"/bin/ls", L"/usr/bin/ls"}) {
        ProgramVersionInfo info;
        ASSERT_TRUE(ReadVersionInfo(path, info)) << plat::WideToUtf8(path);
        EXPECT_EQ(plat::WideToUtf8(info.internalName), "coreutils");
        EXPECT_EQ(plat::WideToUtf8(info.productVersion), version);
        EXPECT_EQ(plat::WideToUtf8(GetFixedFileVersion(path)), version);
        EXPECT_FALSE(info.companyName.empty());      // the maintainer
        EXPECT_FALSE(info.fileDescription.empty());  // the summary
        // The tile keeps the program's own name.
        EXPECT_TRUE(info.productName.empty());
    }
}

// The engines beside the client are the client package's links: each is
// attributed to the package that owns the file it leads to, never to the
// client's package that ships the link, and to no package when no package
// owns that file (ss-local here).
TEST(ProgramIdentity, EngineLinksAreAttributedToTheirTargetsPackage) {
    TempFolder temp;
    const std::string client = temp.File("client/"), bin = temp.File("bin/");
    std::filesystem::create_directories(client + "obscure");
    std::filesystem::create_directories(client + "proxy");
    std::filesystem::create_directories(bin);
    std::filesystem::create_directories(temp.File("dpkg/info"));
    for (const char* program : {"ss-local", "obfs-local", "privoxy"}) {
        WriteAll(bin + program, "#!/bin/sh\n");
        std::filesystem::create_symlink(bin + program, client + (program == std::string("privoxy") ? "proxy/" : "obscure/") + program);
    }
    // The client's package lists its links; dpkg lists each file once.
    WriteAll(temp.File("dpkg/info/pelmora.list"),
             client + "obscure/ss-local\n" + client + "obscure/obfs-local\n" + client + "proxy/privoxy\n");
    WriteAll(temp.File("dpkg/info/simple-obfs.list"), bin + "obfs-local\n");
    WriteAll(temp.File("dpkg/info/privoxy.list"), bin + "privoxy\n");
    const std::string stanza = "Architecture: amd64\nMaintainer: M <m@example.org>\nDescription: d\n";
    WriteAll(temp.File("dpkg/status"),
             "Package: pelmora\nStatus: install ok installed\nVersion: 2.1~beta\n" + stanza + "\n" +
             "Package: simple-obfs\nStatus: install ok installed\nVersion: 0.0.5-6\n" + stanza + "\n" +
             "Package: privoxy\nStatus: install ok installed\nVersion: 3.0.34-1\n" + stanza);
    SetDpkgAdminDir(temp.File("dpkg"));
    const std::vector<EngineVersion> engines = EngineVersions(plat::Utf8ToWide(client));
    const std::wstring text = EngineVersionsText(plat::Utf8ToWide(client));
    SetDpkgAdminDir("");
    ASSERT_EQ(engines.size(), 3u);
    EXPECT_EQ(engines[0].program, L"obscure/ss-local");
    EXPECT_EQ(engines[0].package, L"");
    EXPECT_EQ(engines[1].package, L"simple-obfs");
    EXPECT_EQ(engines[1].version, L"0.0.5-6");
    EXPECT_EQ(engines[2].package, L"privoxy");
    EXPECT_EQ(engines[2].version, L"3.0.34-1");
    EXPECT_EQ(text, L"ss-local from no installed package, simple-obfs 0.0.5-6, privoxy 3.0.34-1");
    // A program that is not there.
    std::filesystem::remove(bin + "obfs-local");
    EXPECT_NE(EngineVersionsText(plat::Utf8ToWide(client)).find(L"obfs-local missing"), std::wstring::npos);
}

TEST(ProgramIdentity, TheClientItselfAnswersWithItsBuildsVersion) {
    TempFolder temp;
    WriteAll(temp.File("Pelmora"), "client");
    const std::wstring saved = g_strModuleDir;
    g_strModuleDir = temp.WFile("");
    ProgramVersionInfo info;
    EXPECT_TRUE(ReadVersionInfo(temp.WFile("Pelmora"), info));
    const std::wstring fixed = GetFixedFileVersion(temp.WFile("Pelmora"));
    g_strModuleDir = saved;
    EXPECT_EQ(info.productName, L"Pelmora");
    EXPECT_EQ(info.productVersion, kProgramVersion);  // as the about box shows it
    EXPECT_EQ(info.fileVersion, L"" PELMORA_VERSION);
    EXPECT_EQ(fixed, L"" PELMORA_VERSION);
}

TEST(ProgramIdentity, AnUnknownFileLeavesTheFieldsAlone) {
    TempFolder temp;
    WriteAll(temp.File("tool"), "#!/bin/sh\n");
    for (const std::wstring& path : {temp.WFile("tool"), temp.WFile("missing"), std::wstring()}) {
        ProgramVersionInfo info;
        info.productName = L"kept";
        EXPECT_FALSE(ReadVersionInfo(path, info));
        EXPECT_EQ(info.productName, L"kept");
        EXPECT_TRUE(info.fileVersion.empty());
        EXPECT_EQ(GetFixedFileVersion(path), L"");
    }
}

// A desktop entry names its program (found on the path or absolute, after
// "env" settings), its texts and its icon.
TEST(ProgramIdentity, ADesktopEntryNamesItsProgramTextsAndIcon) {
    TempFolder temp;
    WriteAll(temp.File("tool"), "#!/bin/sh\n");
    ::chmod(temp.File("tool").c_str(), 0755);
    // A pure red 64-pixel picture as the entry's icon.
    GdkPixbuf* red = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 64, 64);
    gdk_pixbuf_fill(red, 0xFF0000FF);
    ASSERT_TRUE(gdk_pixbuf_save(red, temp.File("red.png").c_str(), "png", nullptr, nullptr));
    g_object_unref(red);
    WriteAll(temp.File("tool.desktop"), "[Desktop Entry]\nType=Application\nName=Tool\nGenericName=Editor\n"
                                        "Comment=Edits things\nExec=env LANG=C " + temp.File("tool") +
                                        " %U\nIcon=" + temp.File("red.png") + "\n");
    WriteAll(temp.File("ls.desktop"), "[Desktop Entry]\nType=Application\nName=Lister\nExec=ls -l\n");
    WriteAll(temp.File("gone.desktop"), "[Desktop Entry]\nType=Application\nName=Gone\nExec=/no/such/program\n");

    EXPECT_TRUE(IsDesktopEntry(temp.WFile("tool.desktop")));
    EXPECT_FALSE(IsDesktopEntry(temp.WFile("tool")));
    EXPECT_EQ(DesktopEntryProgram(temp.WFile("tool.desktop")), temp.WFile("tool"));
    EXPECT_EQ(DesktopEntryProgram(temp.WFile("ls.desktop")), L"/usr/bin/ls");
    EXPECT_EQ(DesktopEntryProgram(temp.WFile("gone.desktop")), L"");
    EXPECT_EQ(DesktopEntryProgram(temp.WFile("tool")), L"");

    ProgramVersionInfo info;
    ASSERT_TRUE(ReadVersionInfo(temp.WFile("tool.desktop"), info));
    EXPECT_EQ(info.productName, L"Tool");
    EXPECT_EQ(info.fileDescription, L"Editor");
    EXPECT_EQ(info.comments, L"Edits things");
    EXPECT_EQ(info.originalFileName, L"tool");
    EXPECT_TRUE(info.fileVersion.empty());  // not from a package
    // An entry of a packaged program has the package's version.
    ProgramVersionInfo lister;
    ASSERT_TRUE(ReadVersionInfo(temp.WFile("ls.desktop"), lister));
    EXPECT_EQ(lister.productName, L"Lister");
    EXPECT_EQ(plat::WideToUtf8(lister.internalName), "coreutils");
    EXPECT_FALSE(lister.fileVersion.empty());

    // The entry's icon, not the generic one of its file type.
    ASSERT_TRUE(ExtractProgramIcon(temp.WFile("tool.desktop"), temp.WFile("48x.ico"), 48));
    const std::string ico = ReadAll(temp.File("48x.ico"));
    ASSERT_GE(ico.size(), 62u + 48 * 48 * 4);
    const size_t middle = 62 + (24 * 48 + 24) * 4;  // BGRA
    EXPECT_EQ(static_cast<uint8_t>(ico[middle + 2]), 255);
    EXPECT_EQ(static_cast<uint8_t>(ico[middle + 1]), 0);
    EXPECT_EQ(static_cast<uint8_t>(ico[middle + 0]), 0);
    EXPECT_EQ(static_cast<uint8_t>(ico[middle + 3]), 255);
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
