// The app box's records: a program's id and fields, adding against the local
// service (already there, refused by the service, without icons), the
// start-up pruning of programs whose file is gone, and the icon upload.
#include "app/AppBox.h"
#include "app/ClientCore.h"
#include "service_fixture.h"

#include "services/api/ApiFrame.h"
#include "services/api/HttpTransfer.h"
#include "services/settings/Globals.h"
#include "velourui/XMLNode.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

namespace {

namespace fs = std::filesystem;

std::string Narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }

class AppBoxTest : public pelmora_test::ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        ASSERT_TRUE(service.Start({}));
        SetKeyValue(L"ResolverListUrl", L"");
        const std::string base = service.HttpBase();
        AddDefaultApiServer(std::wstring(base.begin(), base.end()));
        savedModuleDir_ = g_strModuleDir;
        g_strModuleDir = temp.WFile("program/");
        saved_ = AppBoxIdentity();
        // Icons: a file named after the size, unless the program is marked.
        AppBoxIdentity().extractProgramIcon = [this](const std::wstring& program, const std::wstring& icon, int size) {
            ++extracted[size];
            if (Narrow(program).find("noicon") != std::string::npos) return false;
            pelmora_test::WriteAll(Narrow(icon), std::to_string(size));
            return true;
        };
        AppBoxIdentity().readVersionInfo = nullptr;
    }
    void TearDown() override {
        AppBoxIdentity() = saved_;
        g_strModuleDir = savedModuleDir_;
        ServiceTest::TearDown();
    }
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
    std::vector<AppBoxRecord> Stored() {
        std::vector<AppBoxRecord> records;
        EXPECT_TRUE(LoadAppBoxRecords(records, L""));
        return records;
    }

    pelmora_test::ServiceProcess service;
    std::map<int, int> extracted;
    std::wstring savedModuleDir_;
    AppIdentityServices saved_;
};

TEST(AppRecord, DigestAndNames) {
    pelmora_test::TempFolder temp;
    pelmora_test::WriteAll(temp.File("abc"), "abc");
    EXPECT_EQ(FileMd5Hex(temp.WFile("abc")), L"900150983cd24fb0d6963f7d28e17f72");
    pelmora_test::WriteAll(temp.File("empty"), "");
    EXPECT_EQ(FileMd5Hex(temp.WFile("empty")), L"d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(FileMd5Hex(temp.WFile("missing")), L"");
    EXPECT_EQ(FileMd5Hex(temp.WFile("")), L"");

    AppBoxRecord record;
    ProgramVersionInfo info;
    MakeAppBoxRecord(L"id", L"/opt/tool/editor.bin", info, record);
    EXPECT_EQ(record.fileName, L"editor");
    EXPECT_EQ(record.filePath, L"/opt/tool/editor.bin");
    EXPECT_GT(record.createdTime, 0);
    info.originalFileName = L"Original";
    MakeAppBoxRecord(L"id", L"/opt/tool/editor.bin", info, record);
    EXPECT_EQ(record.fileName, L"Original");
    info.productName = L"Product";
    MakeAppBoxRecord(L"id", L"/opt/tool/editor.bin", info, record);
    EXPECT_EQ(record.fileName, L"Product");
    EXPECT_EQ(record.originalFileName, L"Original");
    EXPECT_EQ(AppIconPath(L"abc", 256).substr(AppIconFolder().size()), L"256abc.ico");
    EXPECT_EQ(AppIconPath(L"abc", 48).substr(AppIconFolder().size()), L"48xabc.ico");
}

TEST_F(AppBoxTest, AddingKeepsSupportedProgramsWithIconsAndUploadsThem) {
    const std::wstring a = Program("one/a.bin", "program a");
    const std::wstring copy = Program("two/a-copy.bin", "program a");
    const std::wstring b = Program("one/b.bin", "program b");
    const std::wstring c = Program("one/noicon.bin", "program c");
    const std::wstring idB = FileMd5Hex(b);
    CheckAppsAnswers(L"<root result=\"0\"><app id=\"" + idB + L"\" status=\"3\"/></root>");

    std::vector<AppBoxRecord> added;
    ASSERT_TRUE(AddApps({a, copy, b, c, temp.WFile("missing")}, added));
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0].id, FileMd5Hex(a));
    EXPECT_EQ(added[0].fileName, L"a");
    ASSERT_EQ(Stored().size(), 1u);
    for (int size : {32, 48, 256}) EXPECT_TRUE(fs::exists(Narrow(AppIconPath(added[0].id, size)))) << size;

    UploadIcons(added);
    UI::CXMLNode request;
    ASSERT_TRUE(service.Last("UploadIcon", request));

    // The same content again, from anywhere, is already in the box.
    std::vector<AppBoxRecord> again;
    EXPECT_FALSE(AddApps({Program("three/other.bin", "program a")}, again));
    EXPECT_EQ(Stored().size(), 1u);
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
    EXPECT_TRUE(extracted.empty());
}

TEST_F(AppBoxTest, StartUpDropsProgramsWhoseFileIsGoneAndRedrawsOnlyMissingIcons) {
    const std::wstring a = Program("a.bin", "program a");
    const std::wstring b = Program("b.bin", "program b");
    std::vector<AppBoxRecord> added;
    ASSERT_TRUE(AddApps({a, b}, added));
    ASSERT_EQ(added.size(), 2u);
    const std::wstring idA = added[0].id, idB = added[1].id;
    fs::remove(Narrow(b));
    fs::remove(Narrow(AppIconPath(idA, 48)));
    extracted.clear();

    std::vector<AppBoxRecord> shown;
    ASSERT_TRUE(LoadAppBoxRecordsChecked(shown));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].id, idA);
    EXPECT_EQ(extracted, (std::map<int, int>{{48, 1}}));
    EXPECT_TRUE(fs::exists(Narrow(AppIconPath(idA, 48))));
    for (int size : {32, 48, 256}) EXPECT_FALSE(fs::exists(Narrow(AppIconPath(idB, size)))) << size;
    EXPECT_EQ(Stored().size(), 1u);
}

}  // namespace
