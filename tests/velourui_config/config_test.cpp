/*
 * Tests the configuration manager singleton, which reads system settings once from the
 * application-side value\config.xml and keeps application settings in a map that can be bound to a
 * file. The fixture builds a temporary resource tree and points the resource manager at it. Each
 * test writes its XML before calling Fresh, so the new instance reads what the test just wrote.
 * Typed reads go through the GetSysConfig and GetAppConfig overloads, which return false and leave
 * the output untouched on a miss. The destructor deletes the singleton and resets the resource
 * folder, so no state carries over into the next test.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "plat/text.h"
#include "res_test_support.h"
#include "velourui/ConfigManager.h"
#include "velourui/ResourceManager.h"
#include "velourui/XMLHelper.h"

namespace {

using UI::CConfigManager;
using UI::CResourceManager;
using UI::CXMLHelper;
using UI::CXMLNode;
using velour_test::ReadFile;
using velour_test::ResourceFolders;
using velour_test::TempFolder;
using velour_test::W;
using velour_test::WriteFile;

class ConfigTest : public ::testing::Test {
protected:
    // The resource folders are built under the temporary folder for this module's name, and the
    // resource manager is pointed at their res subfolder before any manager exists.
    ConfigTest() : m_res(m_tmp, plat::WideToUtf8(CResourceManager::GetModuleName())) {
        CResourceManager::SetResourceFolder(W(m_tmp / "res"));
    }
    ~ConfigTest() override {
        // The singleton is deleted before the resource folder is reset, so the next test's Fresh
        // cannot reuse a manager that read this test's files.
        delete CConfigManager::GetInstance();
        CResourceManager::SetResourceFolder(L"");
    }
    // A fresh manager that reads the system configuration now.
    static CConfigManager* Fresh() {
        // The old instance must go first: the system configuration is read when an instance is
        // made, so files written after the last GetInstance would otherwise be unseen.
        delete CConfigManager::GetInstance();
        return CConfigManager::GetInstance();
    }

    TempFolder m_tmp;
    ResourceFolders m_res;
};

TEST_F(ConfigTest, SystemConfigComesFromApplicationSideOnly) {
    // A key present only on the library side is never found. The application file's root may have
    // any name, and an attribute on an element does not stop its text being read.
    WriteFile(m_res.Library("value\\config.xml"), "<Config><OnlyLibrary>x</OnlyLibrary><A>library</A></Config>");
    WriteFile(m_res.Application("value\\config.xml"),
              "<Anything><A>first</A><DialogTitleHeight attr=\"ignored\">40</DialogTitleHeight><A>app</A></Anything>");
    CConfigManager* config = Fresh();
    std::wstring text = L"default";
    EXPECT_FALSE(config->GetSysConfig(L"OnlyLibrary", text));
    EXPECT_EQ(text, L"default");
    EXPECT_TRUE(config->GetSysConfig(L"A", text));
    EXPECT_EQ(text, L"app");  // a later element replaces an earlier one
    int32_t height = 30;
    EXPECT_TRUE(config->GetSysConfig(L"DialogTitleHeight", height));
    EXPECT_EQ(height, 40);
}

TEST_F(ConfigTest, MissingOrMalformedSystemConfigIsEmpty) {
    // There are three cases: no file (nullptr, left deleted by the remove), an element that is
    // never closed, and an empty file. Each is expected to yield no keys, so the default of 7
    // survives.
    for (const char* content : {static_cast<const char*>(nullptr), "<Config><A>1</Config>", ""}) {
        std::filesystem::remove(m_res.Application("value\\config.xml"));
        if (content != nullptr) WriteFile(m_res.Application("value\\config.xml"), content);
        CConfigManager* config = Fresh();
        int32_t value = 7;
        EXPECT_FALSE(config->GetSysConfig(L"A", value));
        EXPECT_EQ(value, 7);
    }
}

TEST_F(ConfigTest, TypedReads) {
    // Only the exact text true reads as true. An integer read takes the leading digits and stops
    // at other text, so 12abc gives 12. For int32 a value above its range is clamped, so
    // 99999999999 gives INT32_MAX.
    WriteFile(m_res.Application("value\\config.xml"),
              "<C><Upper>True</Upper><Yes>true</Yes><Num>12abc</Num><Big>4294967295</Big><Neg>-5</Neg>"
              "<Huge>99999999999</Huge></C>");
    CConfigManager* config = Fresh();
    bool b = true;
    EXPECT_TRUE(config->GetSysConfig(L"Upper", b));
    EXPECT_FALSE(b);  // only "true" is true
    EXPECT_TRUE(config->GetSysConfig(L"Yes", b));
    EXPECT_TRUE(b);
    int32_t i = 0;
    EXPECT_TRUE(config->GetSysConfig(L"Num", i));
    EXPECT_EQ(i, 12);
    EXPECT_TRUE(config->GetSysConfig(L"Huge", i));
    EXPECT_EQ(i, INT32_MAX);
    uint32_t u = 0;
    EXPECT_TRUE(config->GetSysConfig(L"Big", u));
    EXPECT_EQ(u, 4294967295u);
    // Negative text read as unsigned wraps: -5 becomes 2^32 - 5 = 4294967291 = 0xFFFFFFFB.
    EXPECT_TRUE(config->GetSysConfig(L"Neg", u));
    EXPECT_EQ(u, 0xFFFFFFFBu);
    uint64_t w = 0;
    EXPECT_TRUE(config->GetSysConfig(L"Huge", w));
    EXPECT_EQ(w, 99999999999u);
}

TEST_F(ConfigTest, AbsentApplicationKeyKeepsDefault) {
    CConfigManager* config = Fresh();
    std::wstring text = L"zh-CN";
    // A fresh manager with no file loaded holds no application keys, so both reads miss.
    EXPECT_FALSE(config->GetAppConfig(L"StringLanguage", text));
    EXPECT_EQ(text, L"zh-CN");
    uint32_t alpha = 255;
    EXPECT_FALSE(config->GetAppConfig(L"WindowAlpha", alpha));
    EXPECT_EQ(alpha, 255u);
}

TEST_F(ConfigTest, ValuesRoundTripThroughTheirText) {
    CConfigManager* config = Fresh();
    config->SetAppConfig(L"Text", L"literal");  // a literal stays text
    config->SetAppConfig(L"Flag", true);
    config->SetAppConfig(L"Alpha", 4294967295u);
    config->SetAppConfig(L"Change", int32_t{-2});
    config->SetAppConfig(L"Wide", UINT64_MAX);
    struct Expect {
        const wchar_t* key;
        const wchar_t* text;
    };
    // Each typed setter stores text. UINT64_MAX is written as -1, and reading it back as uint64_t
    // wraps -1 to 2^64 - 1, which restores UINT64_MAX.
    for (const Expect& e : {Expect{L"Text", L"literal"}, Expect{L"Flag", L"true"}, Expect{L"Alpha", L"4294967295"},
                            Expect{L"Change", L"-2"}, Expect{L"Wide", L"-1"}}) {
        std::wstring text;
        EXPECT_TRUE(config->GetAppConfig(e.key, text));
        EXPECT_EQ(text, e.text);
    }
    bool flag = false;
    uint32_t alpha = 0;
    int32_t change = 0;
    uint64_t wide = 0;
    EXPECT_TRUE(config->GetAppConfig(L"Flag", flag));
    EXPECT_TRUE(config->GetAppConfig(L"Alpha", alpha));
    EXPECT_TRUE(config->GetAppConfig(L"Change", change));
    EXPECT_TRUE(config->GetAppConfig(L"Wide", wide));
    EXPECT_TRUE(flag);
    EXPECT_EQ(alpha, 4294967295u);
    EXPECT_EQ(change, -2);
    EXPECT_EQ(wide, UINT64_MAX);
}

TEST_F(ConfigTest, NamedFileIsRewrittenSortedOnEveryChange) {
    const std::string path = m_tmp / "data/app.xml";  // the folder does not exist yet
    CConfigManager* config = Fresh();
    config->LoadAppConfig(W(path));  // missing: empty map
    config->SetAppConfig(L"WindowAlpha", 200u);
    config->SetAppConfig(L"CurVelour", L"default");
    config->SetAppConfig(L"OpenAreo", false);
    // Each Set rewrites the whole file, creating the missing data folder as needed. Keys come out
    // in name order (CurVelour, OpenAreo, WindowAlpha), not in the order they were set: the header
    // line ends in CRLF, and each element is indented by four spaces and ends in LF.
    const std::string bytes = ReadFile(path);
    const std::string expected =
        "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
        "<AppConfig>\n"
        "    <CurVelour>default</CurVelour>\n"
        "    <OpenAreo>false</OpenAreo>\n"
        "    <WindowAlpha>200</WindowAlpha>\n"
        "</AppConfig>\n";
    EXPECT_EQ(bytes, expected);

    // A new manager reads it back.
    config = Fresh();
    std::wstring velour;
    // Application settings are not loaded on their own; a new instance sees the file only after
    // LoadAppConfig.
    EXPECT_FALSE(config->GetAppConfig(L"CurVelour", velour));
    config->LoadAppConfig(W(path));
    EXPECT_TRUE(config->GetAppConfig(L"CurVelour", velour));
    EXPECT_EQ(velour, L"default");
}

TEST_F(ConfigTest, LoadingMissingOrMalformedFileEmptiesMap) {
    WriteFile(m_tmp / "bad.xml", "<AppConfig><A>1</AppConfig>");
    CConfigManager* config = Fresh();
    for (const std::string& path : {m_tmp / "missing.xml", m_tmp / "bad.xml"}) {
        // Setting A before each load puts a key in the map, so a miss afterwards shows that the
        // load cleared the map rather than kept it.
        config->SetAppConfig(L"A", L"1");
        config->LoadAppConfig(W(path));
        std::wstring a;
        EXPECT_FALSE(config->GetAppConfig(L"A", a)) << path;
    }
    EXPECT_EQ(ReadFile(m_tmp / "bad.xml"), "<AppConfig><A>1</AppConfig>");  // loading writes nothing
}

TEST_F(ConfigTest, WithoutFileNothingIsWritten) {
    CConfigManager* config = Fresh();
    config->SetAppConfig(L"K", L"v");
    std::wstring v;
    EXPECT_TRUE(config->GetAppConfig(L"K", v));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_tmp.Path()), {}), 1);  // only res/
}

TEST_F(ConfigTest, FailedWriteKeepsOldFileAndChangesMap) {
    const std::string path = m_tmp / "app.xml";
    CConfigManager* config = Fresh();
    config->LoadAppConfig(W(path));
    // Loading the missing app.xml binds the path, so this Set creates the file that before
    // captures.
    config->SetAppConfig(L"Good", L"1");
    const std::string before = ReadFile(path);
    // A key that XML cannot hold as an element name would make the file
    // unreadable: it is not written, and the old file stays.
    config->SetAppConfig(L"bad key", L"2");
    EXPECT_EQ(ReadFile(path), before);
    std::wstring v;
    EXPECT_TRUE(config->GetAppConfig(L"bad key", v));
    EXPECT_EQ(v, L"2");
    CXMLNode node;
    // The file on disk still parses, because the write with the bad key never replaced it.
    EXPECT_TRUE(CXMLHelper::FileToNode(node, W(path)));
}

}  // namespace
