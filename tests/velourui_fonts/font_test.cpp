/*
 * Checks how CFontManager builds LOGFONT records and HFONT handles from the library and
 * application value\font.xml files, with the configured FontSizeChange applied to the sizes. Each
 * test writes its XML into a temporary resource folder through the fixture. The fixture also
 * discards the config and font singletons, so the first Fonts() call reads the fresh files.
 * Lookups go through GetLogFont, GetFont and MeasureText. ChangeFontSize rebuilds the records and
 * drops measured sizes, while Reload leaves the measurements cached.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "plat/gdi.h"
#include "plat/text.h"
#include "res_test_support.h"
#include "velourui/ConfigManager.h"
#include "velourui/FontManager.h"
#include "velourui/ResourceManager.h"

namespace {

using UI::CConfigManager;
using UI::CFontManager;
using UI::CResourceManager;
using UI::CSize;
using velour_test::ResourceFolders;
using velour_test::TempFolder;
using velour_test::W;
using velour_test::WriteFile;

// Expected to be installed on the test machine; it follows a family that does not exist, so the
// tests check that the first installed candidate is picked.
const char kInstalled[] = "DejaVu Sans";

class FontTest : public ::testing::Test {
protected:
    // Dropping both singletons before the test starts makes the next GetInstance calls read from
    // the new temporary folder rather than keep state from an earlier test.
    FontTest() : m_res(m_tmp, plat::WideToUtf8(CResourceManager::GetModuleName())) {
        CResourceManager::SetResourceFolder(W(m_tmp / "res"));
        delete CConfigManager::GetInstance();
        CFontManager::ReleaseInstance();
    }
    // Resets the folder to empty so that later tests do not read this test's temporary files.
    ~FontTest() override {
        CFontManager::ReleaseInstance();
        delete CConfigManager::GetInstance();
        CResourceManager::SetResourceFolder(L"");
    }
    void Library(const std::string& xml) { WriteFile(m_res.Library("value\\font.xml"), xml); }
    // The ID_BOTH case shows that an entry written here wins over the library entry with the same
    // Id.
    void Application(const std::string& xml) { WriteFile(m_res.Application("value\\font.xml"), xml); }
    // The change is used when records are built, so tests set it before the first Fonts() call or
    // call ChangeFontSize afterwards.
    static void SetChange(int32_t change) { CConfigManager::GetInstance()->SetAppConfig(L"FontSizeChange", change); }
    static CFontManager* Fonts() { return CFontManager::GetInstance(); }
    static std::wstring Face(const LOGFONTW& lf) { return lf.lfFaceName; }
    // Weights are compared with the default GUI font's weight: a plain entry keeps it, and Bold
    // adds 700 on top.
    static LONG StockWeight() {
        LOGFONTW lf;
        GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof(lf), &lf);
        return lf.lfWeight;
    }

    TempFolder m_tmp;
    ResourceFolders m_res;
};

TEST_F(FontTest, FontsOfTheValueFiles) {
    // With a change of 2, ID_NORMAL's 12 becomes 14 (-17). FixedSize keeps ID_FIXED at 12 (-15).
    // The entries without a Size start from 10, so ID_BOLD also reaches 12.
    SetChange(2);
    Library(std::string("<Font><Familys><F>No Such Family 1</F><F>") + kInstalled +
            "</F></Familys><Fonts>"
            "<F Id=\"ID_NORMAL\" Size=\"12\"/>"
            "<F Id=\"ID_FIXED\" Size=\"12\" FixedSize=\"true\"/>"
            "<F Id=\"ID_BOLD\" Bold=\"true\" Italic=\"true\" Underline=\"true\" Strikeout=\"true\"/>"
            "<F Id=\"ID_LOOSE\" Bold=\"True\" Italic=\"1\"/>"
            "<F Id=\"ID_FAMILY\" Family=\"No Such Family 2\"/>"
            "<F Id=\"ID_BOTH\" Size=\"8\"/>"
            "<F Size=\"30\"/>"
            "</Fonts></Font>");
    // Only ID_BOTH is overridden: 20 plus the change gives -25, not the -13 that the library's 8
    // would give.
    Application("<X><Fonts><F Id=\"ID_BOTH\" Size=\"20\"/></Fonts></X>");

    EXPECT_EQ(plat::WideToUtf8(Fonts()->GetFontFamily()), kInstalled);
    const LOGFONTW normal = Fonts()->GetLogFont(L"ID_NORMAL");
    EXPECT_NE(Fonts()->GetFont(L"ID_NORMAL"), nullptr);
    EXPECT_EQ(normal.lfHeight, -17);
    EXPECT_EQ(plat::WideToUtf8(Face(normal)), kInstalled);
    EXPECT_EQ(normal.lfWeight, StockWeight());
    EXPECT_EQ(normal.lfCharSet, DEFAULT_CHARSET);
    EXPECT_EQ(Fonts()->GetLogFont(L"ID_FIXED").lfHeight, -15);

    const LOGFONTW bold = Fonts()->GetLogFont(L"ID_BOLD");
    EXPECT_EQ(bold.lfHeight, -15);  // size 10
    EXPECT_EQ(bold.lfWeight, StockWeight() + 700);
    EXPECT_EQ(bold.lfItalic, 1);
    EXPECT_EQ(bold.lfUnderline, 1);
    EXPECT_EQ(bold.lfStrikeOut, 1);
    // Only the lowercase "true" turns a flag on; "True" and "1" leave the weight and italic at
    // their defaults.
    const LOGFONTW loose = Fonts()->GetLogFont(L"ID_LOOSE");
    EXPECT_EQ(loose.lfWeight, StockWeight());
    EXPECT_EQ(loose.lfItalic, 0);
    // An uninstalled Family attribute falls back to the family that was chosen from the candidate
    // list.
    EXPECT_EQ(plat::WideToUtf8(Face(Fonts()->GetLogFont(L"ID_FAMILY"))), kInstalled);
    EXPECT_EQ(Fonts()->GetLogFont(L"ID_BOTH").lfHeight, -25);
}

TEST_F(FontTest, NoInstalledCandidateGivesTheIconTitleFace) {
    Library("<Font><Familys><F>No Such Family 1</F><F>No Such Family 2</F></Familys></Font>");
    EXPECT_EQ(Fonts()->GetFontFamily(), std::wstring(plat::GetIconTitleLogFont().lfFaceName));
}

TEST_F(FontTest, DescriptionsAreCreatedAndRemadeOnSizeChange) {
    Library(std::string("<Font><Familys><F>") + kInstalled + "</F></Familys></Font>");
    const std::wstring id = L"Size|14;Bold|true";
    // Asking for the record alone builds nothing. GetFont parses the description and creates the
    // font, and the same handle comes back on the next call.
    EXPECT_EQ(Fonts()->GetLogFont(id).lfHeight, 0);  // not created by asking for its record
    HFONT font = Fonts()->GetFont(id);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(Fonts()->GetFont(id), font);
    EXPECT_EQ(Fonts()->GetLogFont(id).lfHeight, -17);
    EXPECT_EQ(Fonts()->GetLogFont(id).lfWeight, StockWeight() + 700);
    // A string that is not a description still gets a font, at the default size 10 and in the
    // chosen family, once GetFont is called.
    EXPECT_EQ(Fonts()->GetLogFont(L"not a description").lfHeight, 0);
    EXPECT_NE(Fonts()->GetFont(L"not a description"), nullptr);
    EXPECT_EQ(Fonts()->GetLogFont(L"not a description").lfHeight, -13);  // size 10
    EXPECT_EQ(plat::WideToUtf8(Face(Fonts()->GetLogFont(L"not a description"))), kInstalled);

    // The change of -3 is applied to the cached descriptions when ChangeFontSize rebuilds them: 14
    // becomes 11 (-14), and the default 10 becomes 7 (-10).
    SetChange(-3);
    Fonts()->ChangeFontSize();
    EXPECT_EQ(Fonts()->GetLogFont(id).lfHeight, -14);
    EXPECT_EQ(Fonts()->GetLogFont(L"not a description").lfHeight, -10);
}

TEST_F(FontTest, UnknownRecordIsAllZero) {
    const LOGFONTW lf = Fonts()->GetLogFont(L"ID_NONE");
    LOGFONTW zero;
    // The test record is cleared byte for byte, padding included, so that memcmp compares the
    // whole structure.
    std::memset(static_cast<void*>(&zero), 0, sizeof(zero));
    EXPECT_EQ(std::memcmp(&lf, &zero, sizeof(lf)), 0);
}

TEST_F(FontTest, MeasuredSizesAreCachedUntilTheSizeChanges) {
    Library(std::string("<Font><Familys><F>") + kInstalled + "</F></Familys><Fonts><F Id=\"ID_F\"/></Fonts></Font>");
    const CSize one = Fonts()->MeasureText(nullptr, L"Hello", L"ID_F");
    EXPECT_GT(one.cx, 0);
    EXPECT_GT(one.cy, 0);
    const CSize two = Fonts()->MeasureText(nullptr, L"Hello\nHello", L"ID_F");
    EXPECT_EQ(two.cx, one.cx);
    EXPECT_GT(two.cy, one.cy * 3 / 2);  // line breaks make lines

    SetChange(10);
    // Measuring with a different DC after Reload still returns the first size. Only ChangeFontSize
    // throws the cached measurements away.
    Fonts()->Reload();  // the fonts grow, the cache stays
    HDC other = CreateCompatibleDC(nullptr);
    EXPECT_EQ(Fonts()->MeasureText(other, L"Hello", L"ID_F"), one);
    DeleteDC(other);
    Fonts()->ChangeFontSize();
    const CSize bigger = Fonts()->MeasureText(nullptr, L"Hello", L"ID_F");
    EXPECT_GT(bigger.cx, one.cx);
    EXPECT_GT(bigger.cy, one.cy);
}

TEST_F(FontTest, ExtremeSizesDoNotOverflow) {
    // The sizes at the limits of int32, plus a change of 100, must clamp to ±32767 rather than
    // wrap around.
    Library("<Font><Fonts><F Id=\"ID_HUGE\" Size=\"2147483647\"/><F Id=\"ID_NEG\" Size=\"-2147483648\"/></Fonts></Font>");
    SetChange(100);
    EXPECT_EQ(Fonts()->GetLogFont(L"ID_HUGE").lfHeight, -32767);
    EXPECT_EQ(Fonts()->GetLogFont(L"ID_NEG").lfHeight, 32767);
}

}  // namespace
