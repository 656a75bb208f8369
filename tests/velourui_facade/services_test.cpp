// The facade's services: what they add of their own (velour folder
// normalisation, font-size change, formatting, the animation switch) and
// that the forwarders reach their bodies.
#include <gtest/gtest.h>
#include <unistd.h>

#include <list>
#include <vector>

#include "facade_support.h"
#include "plat/ipc.h"
#include "plat/user.h"
#include "plat/user_headless.h"
#include "velourui/ColorManager.h"
#include "velourui/ConfigManager.h"
#include "velourui/CopyDataPacket.h"
#include "velourui/FontManager.h"
#include "velourui/MapFileManager.h"
#include "velourui/MonitorManager.h"
#include "velourui/VelourManager.h"
#include "velourui/VelourUI.h"

namespace {

using facade_test::FacadeTest;
using UI::VelourUI;
using velour_test::W;

// Fixture that points the velour root into the test's temporary folder. It resets the headless
// monitors and the monitor, velour and colour singletons before and after each test, so no test
// sees velours loaded by another.
class VelourFacadeTest : public FacadeTest {
protected:
    VelourFacadeTest() {
        UI::CVelourManager::SetVelourRoot(W(m_tmp / "velour"));
        plat::headless::ResetMonitors();
        ReleaseVelours();
    }
    ~VelourFacadeTest() override {
        ReleaseVelours();
        UI::CVelourManager::SetVelourRoot(L"");
    }
    static void ReleaseVelours() {
        UI::CMonitorManager::ReleaseInstance();
        UI::CVelourManager::ReleaseInstance();
        UI::CColorManager::ReleaseInstance();
    }
    // Writes velour.xml under velour/<current module name>/ and wraps the given entries in a
    // Velours element.
    void List(const std::string& entries) {
        velour_test::WriteFile(m_tmp / ("velour/" + plat::WideToUtf8(VelourUI::GetModuleName()) + "/velour.xml"),
                               "<Velours>" + entries + "</Velours>");
    }
};

TEST_F(VelourFacadeTest, LoadVelourEndsTheFolderInOneSeparator) {
    const std::wstring folder = W(m_tmp / "user");
    // Covers no separator, one slash, several slashes and doubled backslashes; each must end as
    // exactly one trailing '/'.
    for (const std::wstring& given : {folder, folder + L"/", folder + L"///", folder + L"\\\\"}) {
        VelourUI::LoadVelour(given);
        EXPECT_EQ(UI::CVelourManager::GetInstance()->GetUserVelourDir(), folder + L"/") << plat::WideToUtf8(given);
    }
}

TEST_F(VelourFacadeTest, ChangeVelourSwitchesWithoutStoringTheChoice) {
    // The two entries differ only in colour, so the theme colour shows which one is active.
    List("<V Name=\"default\" Color=\"255,0,0,200\"/><V Name=\"green\" Color=\"255,0,200,0\"/>");
    VelourUI::ChangeVelour(L"green");
    EXPECT_EQ(UI::CVelourManager::GetInstance()->GetThemeColor(), plat::Color(255, 0, 200, 0));
    std::wstring stored;
    // The switch is not written to the application configuration, so no CurVelour value is found.
    EXPECT_FALSE(VelourUI::GetAppConfig(L"CurVelour", stored));
}

TEST_F(FacadeTest, ChangeFontSizeStoresTheChangeAndRebuildsTheFonts) {
    const std::wstring id = L"Size|12";
    UI::CFontManager* fonts = UI::CFontManager::GetInstance();
    // The font is made before any change, so the later checks see an existing font rebuilt.
    fonts->GetFont(id);
    const LONG normal = fonts->GetLogFont(id).lfHeight;

    VelourUI::ChangeFontSize(2);
    EXPECT_EQ(VelourUI::GetFontSizeChange(), 2);
    const LONG bigger = fonts->GetLogFont(id).lfHeight;
    // lfHeight is negative here, so a larger font shows up as a smaller value.
    EXPECT_LT(bigger, normal);

    // Applied even when the stored value does not change: fonts made while
    // the map said something else are made again.
    UI::CConfigManager::GetInstance()->SetAppConfig(L"FontSizeChange", int32_t{0});
    // Writing the setting directly and rebuilding brings the height back to normal before the
    // negative case.
    fonts->ChangeFontSize();
    ASSERT_EQ(fonts->GetLogFont(id).lfHeight, normal);
    UI::CConfigManager::GetInstance()->SetAppConfig(L"FontSizeChange", int32_t{-2});
    // The stored value is already -2 when this runs, which checks that ChangeFontSize still
    // rebuilds the fonts.
    VelourUI::ChangeFontSize(-2);
    EXPECT_GT(fonts->GetLogFont(id).lfHeight, normal);
    EXPECT_EQ(VelourUI::GetFontSizeChange(), -2);
}

TEST(FacadeServices, StringFormat) {
    // A null or an empty format gives an empty string.
    EXPECT_EQ(VelourUI::StringFormat(nullptr), L"");
    EXPECT_EQ(VelourUI::StringFormat(L""), L"");
    EXPECT_EQ(VelourUI::StringFormat(L"%s", L""), L"");
    // %I64d takes a 64-bit argument: 1 << 40 = 1099511627776. Non-ASCII %s and %c arguments pass
    // through intact.
    EXPECT_EQ(VelourUI::StringFormat(L"%s=%d (%c) %I64d", L"größe", -5, L'€', int64_t{1} << 40),
              L"größe=-5 (€) 1099511627776");
}

TEST(FacadeServices, IntToStringPrintsTheBitsAsASignedNumber) {
    // The 64-bit value is printed as signed. 4294967295 is below the sign bit and prints as is,
    // while all 64 bits set prints -1.
    EXPECT_EQ(VelourUI::IntToString(4294967295u), L"4294967295");
    EXPECT_EQ(VelourUI::IntToString(static_cast<ULONGLONG>(-1)), L"-1");
    EXPECT_EQ(VelourUI::IntToString(0), L"0");
}

TEST(FacadeServices, AnimationSwitchIsOnAtStart) {
    EXPECT_TRUE(VelourUI::IsAnimationOpen());
    VelourUI::OpenAnimation(FALSE);
    EXPECT_FALSE(VelourUI::IsAnimationOpen());
    // Any nonzero value turns animation on, and the query answers exactly TRUE rather than 7.
    VelourUI::OpenAnimation(7);
    EXPECT_EQ(VelourUI::IsAnimationOpen(), TRUE);
}

TEST(FacadeServices, StringAndValueForwarders) {
    std::wstring text = L"--aXb--";
    // Only the leading and trailing '-' go, giving aXb. The replace then gives ayyb, and
    // upper-casing gives AYYB.
    VelourUI::StringTrim(text, L'-');
    VelourUI::StringReplace(text, L"X", L"yy");
    VelourUI::StringMakeUpper(text);
    EXPECT_EQ(text, L"AYYB");
    std::vector<std::wstring> parts;
    // The empty piece between the two adjacent separators is dropped.
    VelourUI::StringSplit(L"a;;b", L";", parts);
    EXPECT_EQ(parts, (std::vector<std::wstring>{L"a", L"b"}));
    // Start 2 is zero-based and 2 is the count, so "cd" is taken.
    EXPECT_EQ(VelourUI::StringMid(L"abcdef", 2, 2), L"cd");
    EXPECT_EQ(VelourUI::StringFindNoCase(L"abcDEF", L"def"), 3);
    // The text form is left,top,width,height: (1,2,11,22) becomes 1,2,10,20, and parsing adds
    // width and height back.
    EXPECT_EQ(VelourUI::RectToString(UI::CRect(1, 2, 11, 22)), L"1,2,10,20");
    EXPECT_EQ(VelourUI::StringToRect(L"1,2,10,20"), UI::CRect(1, 2, 11, 22));
    EXPECT_EQ(VelourUI::BoolToString(2), L"true");
    // BoolToString writes true for any nonzero value such as 2, but parsing "True" gives FALSE.
    EXPECT_EQ(VelourUI::StringToBool(L"True"), FALSE);
    // Both a two-byte UTF-8 character and one outside the Basic Multilingual Plane survive the
    // round trip.
    EXPECT_EQ(VelourUI::UTF8ToUnicode(VelourUI::UnicodeToUTF8(L"ü𝄞")), L"ü𝄞");
}

TEST(FacadeServices, MonitorForwarders) {
    plat::headless::ResetMonitors();
    UI::CMonitorManager::ReleaseInstance();
    // After the reset, the single headless monitor is 1920 by 1080, with a work area 40 pixels
    // shorter.
    EXPECT_EQ(VelourUI::GetFullScreenRect(), UI::CRect(0, 0, 1920, 1080));
    EXPECT_EQ(VelourUI::MonitorFromPoint(UI::CPoint(5, 5)).rcWork, UI::CRect(0, 0, 1920, 1040));
}

// A window of this process that keeps what WM_COPYDATA brought.
struct Received {
    // wParam starts at 99, so a delivered 0 can be told apart from no delivery.
    DWORD_PTR code = 0;
    WPARAM wParam = 99;
    std::vector<uint8_t> bytes;
};
Received g_received;

// Copies the COPYDATASTRUCT contents into g_received, because the data is only valid during the
// call. It returns 42 so the sender's result can be checked.
LRESULT CopyDataProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COPYDATA) {
        const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        g_received.code = data->dwData;
        g_received.wParam = wParam;
        const auto* p = static_cast<const uint8_t*>(data->lpData);
        g_received.bytes.assign(p, p + data->cbData);
        return 42;
    }
    return ::DefWindowProc(hwnd, message, wParam, lParam);
}

TEST(FacadeServices, SendCopyDataMessageHandsThePacketToTheWindow) {
    WNDCLASSEX cls;
    cls.lpfnWndProc = &CopyDataProc;
    cls.lpszClassName = L"FacadeCopyDataTarget";
    ASSERT_NE(::RegisterClassEx(&cls), 0);
    HWND target = ::CreateWindowEx(0, L"FacadeCopyDataTarget", L"", WS_POPUP, 0, 0, 10, 10, HWND());
    ASSERT_TRUE(target);

    // The packet holds an int and a wide string. Its raw bytes are kept to compare with what the
    // window received.
    UI::CCopyDataPacketOut packet;
    packet.WriteInt(7);
    packet.WriteString(std::wstring(L"é"));
    const std::vector<uint8_t> sent(static_cast<const uint8_t*>(packet.GetData()),
                                    static_cast<const uint8_t*>(packet.GetData()) + packet.GetSize());
    // The window procedure's return value comes back to the caller, and the message carries wParam
    // 0.
    EXPECT_EQ(VelourUI::SendCopyDataMessage(target, UI::COPYDATA_SPY_INFO, packet), 42);
    EXPECT_EQ(g_received.code, UI::COPYDATA_SPY_INFO);
    EXPECT_EQ(g_received.wParam, 0u);
    EXPECT_EQ(g_received.bytes, sent);
    ::DestroyWindow(target);
    // A window that is gone answers nothing.
    EXPECT_EQ(VelourUI::SendCopyDataMessage(target, UI::COPYDATA_SPY_INFO, packet), 0);
}

TEST(FacadeServices, FrameBufferRoundTrip) {
    // The process id is shifted left eight bits, masked to keep the sign bit clear, and given a
    // fixed low byte. For example, pid 100 gives 25600 | 0x5a = 25690.
    const int32_t id = static_cast<int32_t>((static_cast<uint32_t>(getpid()) << 8 & 0x7fffff00u) | 0x5a);
    const int32_t width = 3;
    const int32_t height = 2;
    // At four bytes per pixel, 3 by 2 pixels take 24 bytes. They are filled with 1 to 24, so no
    // copied byte is zero.
    std::vector<uint8_t> frame(width * height * 4);
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i + 1);
    const std::list<UI::CRect> whole{UI::CRect(0, 0, width, height)};
    ASSERT_TRUE(VelourUI::SetMapFileBuffer(id, frame.data(), whole, width, height));

    std::vector<uint8_t> read(frame.size(), 0);
    // The rect (1,1)-(2,2) covers exactly one pixel, so only its four bytes are copied into the
    // zeroed buffer.
    EXPECT_TRUE(VelourUI::GetMapFileBuffer(id, read.data(), {UI::CRect(1, 1, 2, 2)}, width, height));
    for (size_t i = 0; i < read.size(); ++i) {
        // Pixel (1,1) starts at byte (1*3+1)*4 = 16 and ends before (1*3+2)*4 = 20.
        const bool inside = i >= (1 * width + 1) * 4 && i < (1 * width + 2) * 4;
        EXPECT_EQ(read[i], inside ? frame[i] : 0) << i;
    }
    EXPECT_TRUE(VelourUI::GetMapFileBuffer(id, read.data(), whole, width, height));
    EXPECT_EQ(read, frame);
    // A reader that names another frame size gets nothing.
    EXPECT_FALSE(VelourUI::GetMapFileBuffer(id, read.data(), whole, width + 1, height));
}

}  // namespace
