// Dialogs and views that record what reaches them, and a fixture that
// registers the library's window class and cleans up after each test.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "plat/user.h"
#include "plat/text.h"
#include "plat/user_headless.h"
#include "res_test_support.h"
#include "velourui/ConfigManager.h"
#include "velourui/ResourceManager.h"
#include "velourui/VelourDialog.h"
#include "velourui/VelourFloatLayout.h"
#include "velourui/VelourView.h"

namespace dialog_test {

// Plain messages next to the notification range, and one that runs the
// dialog's onStart.
constexpr UINT WM_TEST_PRIVATE = 2024;
constexpr UINT WM_TEST_PRIVATE_HIGH = 2124;
constexpr UINT WM_TEST_START = WM_USER + 76;

// What the recording views and dialogs saw, in order.
extern std::vector<std::wstring> g_log;

// A view of a fixed size at a fixed place in its relative-layout parent,
// that records its input and can claim it.
class CProbeView : public UI::CVelourView {
public:
    CProbeView(UI::CVelourView* parent, const std::wstring& name, UI::CRect place, bool claims = true);

    void HandleLButtonDown(const UI::CPoint& point, BOOL& handled) override;
    void HandleLButtonUp(const UI::CPoint& point) override;
    void HandleMouseMove(const UI::CPoint& point, UINT flags) override;
    void HandleMouseEnter() override;
    void HandleMouseLeave() override;
    void HandleMouseWheel(int32_t delta) override;
    void HandleKeyDown(UINT ch, UINT repeat, UINT flags, BOOL& handled) override;
    void HandleChar(UINT ch, UINT repeat, UINT flags, BOOL& handled) override;
    void HandleSetFocus() override;
    void HandleKillFocus() override;
    void HandleTabKeyDownSetFocus() override;
    BOOL IsHandleTabKeyDown() const override { return tabStop; }
    BOOL IsHandleMouseWheel() const override { return wheel || cef; }
    BOOL IsCefView() const override { return cef; }
    void DrawForeground(HDC hdc) override;
    void RedrawView(BOOL update) override;

    std::wstring name;
    bool claims;
    bool tabStop = false;
    bool wheel = false;
    bool keys = false;
    bool cef = false;    // answers as a browser view
    COLORREF fill = 0;   // painted over the view's rect when not 0
    int redraws = 0;
    int lockedRedraws = 0;
    UI::CPoint lastPoint;
};

// A float layout at a fixed place, recording presses.
class CProbeFloat : public UI::CVelourFloatLayout {
public:
    CProbeFloat(UI::CVelourView* parent, const std::wstring& name, UI::CRect place, int32_t zOrder);
    void HandleLButtonDown(const UI::CPoint& point, BOOL& handled) override;
    void DrawForeground(HDC hdc) override;
    std::wstring name;
    COLORREF fill = 0;
};

// A dialog whose tree is made in code, recording what the library calls.
class CProbeDialog : public UI::CVelourDialog {
    VELOUR_DECLARE_MESSAGE_MAP()
public:
    explicit CProbeDialog(const std::wstring& layout = std::wstring()) : UI::CVelourDialog(layout) {}

    void OnInitDialog() override;
    void OnIdle() override;
    BOOL PreTranslateMessage(MSG* msg) override;
    void OnEndDialog() override;
    void DrawForeground(HDC hdc) override;
    void HandleVelourChange() override;
    void HandleFontSizeChange() override;
    LRESULT OnActiveModal(WPARAM wParam, LPARAM lParam);
    LRESULT OnPrivate(WPARAM wParam, LPARAM lParam);
    LRESULT OnBeginModal(WPARAM wParam, LPARAM lParam);
    LRESULT OnEndModal(WPARAM wParam, LPARAM lParam);
    LRESULT OnStart(WPARAM wParam, LPARAM lParam);
    void OnCommandAny(UINT code, WPARAM id, LPARAM source);

    HWND ModalChild() const { return m_hModalChildWnd; }
    int32_t MinWidth() const { return m_nMinWidth; }

    // Run in OnInitDialog after the base.
    std::function<void(CProbeDialog&)> build;
    std::function<void()> onStart;
    int idles = 0;
    int velourChanges = 0;
    int fontChanges = 0;
    UINT consume = 0;  // a message number PreTranslateMessage swallows
    bool* ended = nullptr;
    std::vector<UINT> commands;
    // Painted over the frame at that rect when the colour is not 0.
    UI::CRect fillRect;
    COLORREF fill = 0;
};

class DialogTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Takes and dispatches until the queue is empty.
    static void Pump();
    // A modeless popup dialog at (x, y) of client size w x h (the shadow
    // added around it), shown and initialised. Deletes itself with its window.
    CProbeDialog* MakeModeless(int32_t x, int32_t y, int32_t w, int32_t h, DWORD style = WS_POPUP,
                               HWND parent = HWND());
    static UI::CRect WindowRect(HWND hwnd);
    static COLORREF Pixel(HWND hwnd, int32_t x, int32_t y, BYTE* alpha = nullptr);
};

// Resources of this test program in a temporary folder.
class LayoutTest : public DialogTest {
protected:
    LayoutTest() : m_res(m_tmp, plat::WideToUtf8(UI::CResourceManager::GetModuleName())) {}
    void SetUp() override {
        DialogTest::SetUp();
        UI::CResourceManager::SetResourceFolder(velour_test::W(m_tmp / "res"));
    }
    void TearDown() override {
        // Loading does not forget earlier keys: put the defaults back.
        Config("<DialogTitleHeight>30</DialogTitleHeight><DialogShadowPatch>7,7,7,7</DialogShadowPatch>"
               "<DialogBkgBottomColor>ID_COLOR_BKG</DialogBkgBottomColor>"
               "<DialogBkgLineColor>ID_COLOR_LINE</DialogBkgLineColor><DialogBorderColor></DialogBorderColor>"
               "<DialogRadius>0</DialogRadius>");
        DialogTest::TearDown();
        UI::CResourceManager::SetResourceFolder(L"");
        UI::CConfigManager::GetInstance()->LoadSysConfig();
    }
    void Layout(const std::string& name, const std::string& xml) {
        velour_test::WriteFile(m_res.Application("layout\\" + name), xml);
    }
    void Config(const std::string& items) {
        velour_test::WriteFile(m_res.Application("value\\config.xml"),
                               "<?xml version=\"1.0\"?><Config>" + items + "</Config>");
        UI::CConfigManager::GetInstance()->LoadSysConfig();
    }

    velour_test::TempFolder m_tmp;
    velour_test::ResourceFolders m_res;
};

}  // namespace dialog_test
