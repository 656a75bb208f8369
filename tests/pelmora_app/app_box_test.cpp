// The app box's records: a program's id and fields, adding against the local
// service (already there, refused by the service, without icons), the
// start-up pruning of programs whose file is gone, and the icon upload.
#include "app/dialogs/AppBoxViews.h"
#include "app/flow/AppBox.h"
#include "app/flow/ClientCore.h"
#include "app/flow/HelperThreads.h"
#include "client_state.h"
#include "service_fixture.h"

#include "services/api/ApiFrame.h"
#include "services/api/HttpTransfer.h"
#include "services/settings/Globals.h"
#include "plat/image.h"
#include "plat/shell.h"
#include "plat/text.h"
#include "velourui/ResourceManager.h"
#include "velourui/VelourUI.h"
#include "velourui/XMLNode.h"

#include <gio/gio.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <unistd.h>
#include <map>

namespace {

namespace fs = std::filesystem;

// Drops each wide character to one byte, which holds only for the ASCII paths and XML used here.
std::string Narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }

// Fixture that points the client's program and data folders at a temp folder. It swaps the
// identity services for a counting icon fake and no version reader, and TearDown puts all of it
// back.
class AppBoxTest : public pelmora_app_test::ClientServiceTest {
protected:
    void SetUp() override {
        ClientServiceTest::SetUp();
        ASSERT_TRUE(service.Start({}));
        SetKeyValue(L"ResolverListUrl", L"");
        const std::string base = service.HttpBase();
        AddDefaultApiServer(std::wstring(base.begin(), base.end()));
        savedModuleDir_ = g_strModuleDir;
        savedDataDir_ = g_strDataDir;
        g_strModuleDir = temp.WFile("program/");
        g_strDataDir = temp.WFile("data/");
        // A copy of the real services, restored in TearDown so later tests see them.
        saved_ = AppBoxIdentity();
        // Icons: a file named after the size, unless the program is marked.
        AppBoxIdentity().extractProgramIcon = [this](const std::wstring& program, const std::wstring& icon, int size) {
            // Counted before the noicon check, so refused extractions count too; the map holds,
            // for each size, how often it was asked for.
            ++extracted[size];
            if (Narrow(program).find("noicon") != std::string::npos) return false;
            // The icon's content is its size as text, enough for the tests to see the file exist.
            pelmora_test::WriteAll(Narrow(icon), std::to_string(size));
            return true;
        };
        // Without a version reader, names come from the file stem, as a and editor show below.
        AppBoxIdentity().readVersionInfo = nullptr;
    }
    void TearDown() override {
        AppBoxIdentity() = saved_;
        g_strModuleDir = savedModuleDir_;
        g_strDataDir = savedDataDir_;
        ServiceTest::TearDown();
    }
    // Files with the same bytes share an id whatever their path, since the id is the digest of the
    // content.
    std::wstring Program(const std::string& name, const std::string& bytes) {
        fs::create_directories(fs::path(temp.File(name)).parent_path());
        pelmora_test::WriteAll(temp.File(name), bytes);
        return temp.WFile(name);
    }
    void CheckAppsAnswers(const std::wstring& xml) {
        const std::wstring escaped = EncodeQueryValue(xml);
        std::string body;
        ASSERT_EQ(HttpRequest(service.HttpBase() + "/_test/reply?name=CheckApps&xml=" + Narrow(escaped), body,
                              HTTP_MODE_POST_QUERY, 10),
                  200);
    }
    // Reads back what the adds saved; a failed load is a test failure, and the list returned is
    // then empty.
    std::vector<AppBoxRecord> Stored() {
        std::vector<AppBoxRecord> records;
        EXPECT_TRUE(LoadAppBoxRecords(records, L""));
        return records;
    }

    pelmora_test::ServiceProcess service;
    std::map<int, int> extracted;
    std::wstring savedModuleDir_, savedDataDir_;
    AppIdentityServices saved_;
};

TEST(AppRecord, DigestAndNames) {
    pelmora_test::TempFolder temp;
    pelmora_test::WriteAll(temp.File("abc"), "abc");
    // These are the MD5 digests of abc and of empty content, so the id is the plain digest of the
    // file bytes. A missing file or an empty path gives an empty string, not the empty-content
    // digest.
    EXPECT_EQ(FileMd5Hex(temp.WFile("abc")), L"900150983cd24fb0d6963f7d28e17f72");
    pelmora_test::WriteAll(temp.File("empty"), "");
    EXPECT_EQ(FileMd5Hex(temp.WFile("empty")), L"d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(FileMd5Hex(temp.WFile("missing")), L"");
    EXPECT_EQ(FileMd5Hex(temp.WFile("")), L"");

    AppBoxRecord record;
    ProgramVersionInfo info;
    // With no version info the name is the stem: /opt/tool/editor.bin gives editor.
    MakeAppBoxRecord(L"id", L"/opt/tool/editor.bin", info, record);
    EXPECT_EQ(record.fileName, L"editor");
    EXPECT_EQ(record.filePath, L"/opt/tool/editor.bin");
    EXPECT_GT(record.createdTime, 0);
    // The same record is reused. originalFileName replaces the stem, productName then wins over
    // both, and originalFileName is still kept in its own field.
    info.originalFileName = L"Original";
    MakeAppBoxRecord(L"id", L"/opt/tool/editor.bin", info, record);
    EXPECT_EQ(record.fileName, L"Original");
    info.productName = L"Product";
    MakeAppBoxRecord(L"id", L"/opt/tool/editor.bin", info, record);
    EXPECT_EQ(record.fileName, L"Product");
    EXPECT_EQ(record.originalFileName, L"Original");
    // Size 256 is named 256<id>.ico and other sizes <size>x<id>.ico, for example 48xabc.ico.
    EXPECT_EQ(AppIconPath(L"abc", 256).substr(AppIconFolder().size()), L"256abc.ico");
    EXPECT_EQ(AppIconPath(L"abc", 48).substr(AppIconFolder().size()), L"48xabc.ico");
}

TEST_F(AppBoxTest, AddingKeepsSupportedProgramsWithIconsAndUploadsThem) {
    const std::wstring a = Program("one/a.bin", "program a");
    const std::wstring copy = Program("two/a-copy.bin", "program a");
    const std::wstring b = Program("one/b.bin", "program b");
    const std::wstring c = Program("one/noicon.bin", "program c");
    const std::wstring idB = FileMd5Hex(b);
    // The service's answer lists b's id with status 3, and b is then left out of the add.
    CheckAppsAnswers(L"<root result=\"0\"><app id=\"" + idB + L"\" status=\"3\"/></root>");

    std::vector<AppBoxRecord> added;
    // Five choices give one record. copy has a's bytes and so a's id, b is marked by the service,
    // the noicon program gets no icon from the fake, and the missing file has no digest.
    ASSERT_TRUE(AddApps({a, copy, b, c, temp.WFile("missing")}, added));
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0].id, FileMd5Hex(a));
    EXPECT_EQ(added[0].fileName, L"a");
    ASSERT_EQ(Stored().size(), 1u);
    // All three icon sizes must exist on disk for the added program.
    for (int size : {32, 48, 256}) EXPECT_TRUE(fs::exists(Narrow(AppIconPath(added[0].id, size)))) << size;

    UploadIcons(added);
    UI::CXMLNode request;
    ASSERT_TRUE(service.Last("UploadIcon", request));

    // The same content again, from anywhere, is already in the box.
    std::vector<AppBoxRecord> again;
    // New path, same bytes: the id is already stored, so nothing is added and the call fails.
    EXPECT_FALSE(AddApps({Program("three/other.bin", "program a")}, again));
    EXPECT_EQ(Stored().size(), 1u);
}

// The program ends while the service holds an add's check: the add is cut,
// its thread is joined before the end returns (nothing of it runs once the
// libraries go), and no helper starts afterwards.
TEST_F(AppBoxTest, AnEndDuringAHeldCheckCutsTheAddAndJoinsItsThread) {
    // Set before the add starts; the end must still return within the five seconds checked below.
    SetKeyValue(ConfigKey::HttpLowSpeedTime, L"120");
    const std::wstring a = Program("one/a.bin", "program a");
    // The service keeps the CheckApps request open until it is released.
    ASSERT_TRUE(service.Control("hold=CheckApps"));
    HelperThreads threads;
    // Atomic because the helper thread writes it while the test reads it.
    std::atomic<int> stage = 0;  // 1 adding, 2 returned, 3 uploaded
    ASSERT_TRUE(threads.Start([&] {
        stage = 1;
        std::vector<AppBoxRecord> added;
        const bool ok = AddApps({a}, added);
        stage = 2;
        if (ok && !threads.Ending()) {
            UploadIcons(added);
            stage = 3;
        }
    }));
    UI::CXMLNode request;
    // Waits up to 1000 × 10 ms = 10 s for the service to record the held request.
    for (int i = 0; i < 1000 && !service.Last("CheckApps", request); ++i) ::usleep(10000);
    ASSERT_EQ(stage.load(), 1);
    const auto asked = std::chrono::steady_clock::now();
    threads.EndAndJoin();
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(5));
    // AddApps returned, and the Ending check kept the upload from starting.
    EXPECT_EQ(stage.load(), 2);
    // Once ended, the helpers refuse new threads.
    EXPECT_FALSE(threads.Start([] {}));
    // Releases the held request so the service is not left waiting on it.
    ASSERT_TRUE(service.Control("release=CheckApps"));
    EXPECT_TRUE(Stored().empty());
    EXPECT_FALSE(service.Last("UploadIcon", request));
}

TEST_F(AppBoxTest, AFailedCheckLeavesTheWholeChoiceOut) {
    const std::wstring a = Program("a.bin", "program a");
    std::vector<AppBoxRecord> added;
    CheckAppsAnswers(L"<root result=\"1\"/>");
    EXPECT_FALSE(AddApps({a}, added));
    CheckAppsAnswers(L"");
    ASSERT_TRUE(service.Control("behaviour=fail"));
    EXPECT_FALSE(AddApps({a}, added));
    ASSERT_TRUE(service.Control("behaviour=normal&reply=notxml"));
    EXPECT_FALSE(AddApps({a}, added));
    EXPECT_TRUE(Stored().empty());
    // No icons were drawn, so extraction happens only after a successful check.
    EXPECT_TRUE(extracted.empty());
}

TEST_F(AppBoxTest, StartUpDropsProgramsWhoseFileIsGoneAndRedrawsOnlyMissingIcons) {
    const std::wstring a = Program("a.bin", "program a");
    const std::wstring b = Program("b.bin", "program b");
    std::vector<AppBoxRecord> added;
    ASSERT_TRUE(AddApps({a, b}, added));
    ASSERT_EQ(added.size(), 2u);
    const std::wstring idA = added[0].id, idB = added[1].id;
    // b loses its file and a loses only its 48 icon before the start-up load.
    fs::remove(Narrow(b));
    fs::remove(Narrow(AppIconPath(idA, 48)));
    extracted.clear();

    std::vector<AppBoxRecord> shown;
    // The checked load drops b, deletes its icons and rewrites the store. It extracts again only
    // the one icon a is missing.
    ASSERT_TRUE(LoadAppBoxRecordsChecked(shown));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].id, idA);
    // Exactly one extraction, at size 48; a's other icons were still there.
    EXPECT_EQ(extracted, (std::map<int, int>{{48, 1}}));
    EXPECT_TRUE(fs::exists(Narrow(AppIconPath(idA, 48))));
    for (int size : {32, 48, 256}) EXPECT_FALSE(fs::exists(Narrow(AppIconPath(idB, size)))) << size;
    EXPECT_EQ(Stored().size(), 1u);
}

// The chooser offers what a user runs here: programs, compiled or scripts,
// and desktop entries; not any file.
class RecordingDialogs : public plat::DialogProvider {
public:
    // Records the request and answers as a cancelled dialog, so the button adds nothing.
    std::optional<std::vector<std::wstring>> OpenFiles(const plat::OpenFileDialogRequest& request) override {
        requests.push_back(request);
        return std::nullopt;
    }
    std::optional<plat::SaveFileDialogResult> SaveFile(const plat::SaveFileDialogRequest&) override { return {}; }
    std::optional<std::wstring> BrowseFolder(const plat::FolderDialogRequest&) override { return {}; }
    std::optional<COLORREF> ChooseColor(const plat::ColorDialogRequest&) override { return {}; }
    std::vector<plat::OpenFileDialogRequest> requests;
};

// The desktop's content type of a file, as the chooser sees it.
std::string ContentType(const std::string& path) {
    // A GIO content-type query. An unknown file gives an empty string, and both objects are
    // unreferenced before returning.
    GFile* file = g_file_new_for_path(path.c_str());
    GFileInfo* info = g_file_query_info(file, G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE, G_FILE_QUERY_INFO_NONE, nullptr,
                                        nullptr);
    std::string type = info && g_file_info_get_content_type(info) ? g_file_info_get_content_type(info) : "";
    if (info) g_object_unref(info);
    g_object_unref(file);
    return type;
}

TEST(AppChooser, OffersProgramsAndDesktopEntries) {
    RecordingDialogs dialogs;
    plat::SetDialogProvider(&dialogs);
    {
        // The button is destroyed inside this scope, before the provider is cleared.
        CAppAddButton add(nullptr);
        add.OnAddClicked();
    }
    plat::SetDialogProvider(nullptr);
    ASSERT_EQ(dialogs.requests.size(), 1u);
    ASSERT_EQ(dialogs.requests[0].filters.size(), 1u);
    const std::wstring pattern = dialogs.requests[0].filters[0].pattern;
    EXPECT_EQ(pattern.find(L"*.exe"), std::wstring::npos);
    std::vector<std::string> types;
    // Splits the filter on ; and keeps the items with a slash as content types, so *.desktop;x/y
    // yields only x/y. The <= bound lets the last item, which has no ; after it, be read.
    for (size_t start = 0; start <= pattern.size();) {
        size_t end = pattern.find(L';', start);
        if (end == std::wstring::npos) end = pattern.size();
        const std::wstring item = pattern.substr(start, end - start);
        if (item.find(L'/') != std::wstring::npos) types.push_back(plat::WideToUtf8(item));
        start = end + 1;
    }
    EXPECT_NE(pattern.find(L"*.desktop"), std::wstring::npos);
    // g_content_type_is_a also accepts subtypes, so a file whose type derives from an offered type
    // counts as offered.
    auto offered = [&](const std::string& path) {
        const std::string type = ContentType(path);
        for (const std::string& t : types)
            if (g_content_type_is_a(type.c_str(), t.c_str())) return true;
        return false;
    };
    pelmora_test::TempFolder temp;
    pelmora_test::WriteAll(temp.File("script"), "#!/bin/sh\necho hi\n");
    pelmora_test::WriteAll(temp.File("tool.py"), "#!/usr/bin/python3\nprint(1)\n");
    pelmora_test::WriteAll(temp.File("entry.desktop"), "[Desktop Entry]\nType=Application\nName=T\nExec=ls\n");
    pelmora_test::WriteAll(temp.File("notes.txt"), "just text\n");
    pelmora_test::WriteAll(temp.File("picture.png"), "\x89PNG\r\n\x1a\n");
    EXPECT_TRUE(offered("/usr/bin/ls")) << ContentType("/usr/bin/ls");
    // The running test binary must count as a program too.
    EXPECT_TRUE(offered("/proc/self/exe")) << ContentType("/proc/self/exe");
    EXPECT_TRUE(offered(temp.File("script"))) << ContentType(temp.File("script"));
    EXPECT_TRUE(offered(temp.File("tool.py"))) << ContentType(temp.File("tool.py"));
    EXPECT_TRUE(offered(temp.File("entry.desktop"))) << ContentType(temp.File("entry.desktop"));
    EXPECT_FALSE(offered(temp.File("notes.txt"))) << ContentType(temp.File("notes.txt"));
    EXPECT_FALSE(offered(temp.File("picture.png"))) << ContentType(temp.File("picture.png"));
}

// Installed, the program's folder is read-only: the icons go to the user's
// data folder, where the tiles' images are found.
TEST_F(AppBoxTest, IconsGoToTheUsersDataFolderNotTheProgramFolder) {
    // The program folders are made read-only, as when installed, so any icon written there would
    // fail.
    fs::create_directories(temp.File("program/res"));
    ::chmod(temp.File("program/res").c_str(), 0555);
    ::chmod(temp.File("program").c_str(), 0555);
    // The real extractor replaces the fixture's fake.
    AppBoxIdentity().extractProgramIcon = &ExtractProgramIcon;
    UI::CResourceManager::SetUserImageFolder(g_strDataDir + L"image/");
    const std::wstring a = Program("one/a.sh", "#!/bin/sh\n");
    std::vector<AppBoxRecord> added;
    ASSERT_TRUE(AddApps({a}, added));
    ASSERT_EQ(added.size(), 1u);
    const std::wstring id = added[0].id;
    for (int size : {32, 48, 256}) {
        const std::string icon = Narrow(AppIconPath(id, size));
        // Every icon path must start inside the data folder's image/icon/ folder.
        EXPECT_EQ(icon.rfind(temp.File("data/image/icon/"), 0), 0u) << icon;
        EXPECT_TRUE(fs::exists(icon)) << icon;
    }
    std::vector<std::string> inProgramFolder;
    for (const auto& entry : fs::recursive_directory_iterator(temp.File("program")))
        inProgramFolder.push_back(entry.path().string());
    // Only the res folder created above is in the program folder, so nothing was written there.
    EXPECT_EQ(inProgramFolder, std::vector<std::string>{temp.File("program/res")});
    // The tile's and the brief panel's images.
    for (const std::wstring& image : {L"icon\\48x" + id + L".ico", L"icon\\32x" + id + L".ico"}) {
        // The backslash path is looked up against the user image folder set above, as the tiles
        // look up their images.
        plat::Image* picture = UI::VelourUI::GetImage(image);
        ASSERT_NE(picture, nullptr) << Narrow(image);
        EXPECT_EQ(picture->GetWidth(), image.find(L"48x") != std::wstring::npos ? 48 : 32);
    }
    // Clears the image folder and restores write access, so the temp folder can be changed again
    // after the test.
    UI::CResourceManager::SetUserImageFolder(L"");
    ::chmod(temp.File("program").c_str(), 0755);
    ::chmod(temp.File("program/res").c_str(), 0755);
}

// A desktop entry is the program it starts: its id is the program's, its
// name the entry's.
TEST_F(AppBoxTest, ADesktopEntryAddsTheProgramItStarts) {
    // Made executable, as a program that an entry starts.
    const std::wstring program = Program("bin/tool", "#!/bin/sh\necho tool\n");
    ::chmod(Narrow(program).c_str(), 0755);
    Program("apps/tool.desktop",
            "[Desktop Entry]\nType=Application\nName=Handy Tool\nComment=Does things\nExec=" + Narrow(program) +
                " %F\n");
    AppBoxIdentity().readVersionInfo = &ReadVersionInfo;
    std::vector<AppBoxRecord> added;
    ASSERT_TRUE(AddApps({temp.WFile("apps/tool.desktop")}, added));
    ASSERT_EQ(added.size(), 1u);
    // The entry's id is the digest of the program it starts, its name is the entry's Name, and its
    // path stays the entry's.
    EXPECT_EQ(added[0].id, FileMd5Hex(program));
    EXPECT_EQ(added[0].fileName, L"Handy Tool");
    EXPECT_EQ(added[0].filePath, temp.WFile("apps/tool.desktop"));
    // The program chosen directly is the same one.
    std::vector<AppBoxRecord> again;
    // The program itself has the same id, so it is already in the box.
    EXPECT_FALSE(AddApps({program}, again));
    // An entry whose program is not installed is left out.
    Program("apps/gone.desktop", "[Desktop Entry]\nType=Application\nName=Gone\nExec=/no/such/tool\n");
    // An Exec naming no existing file gives no record.
    EXPECT_FALSE(AddApps({temp.WFile("apps/gone.desktop")}, again));
}

}  // namespace
