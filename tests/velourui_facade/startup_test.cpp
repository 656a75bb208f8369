// Program start-up: the window class, the application object's life and the
// registrations made before main.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plat/text.h"
#include "plat/user.h"
#include "velourui/ClipboardFormats.h"
#include "velourui/ResourceManager.h"
#include "velourui/VelourApplication.h"
#include "velourui/VelourDialog.h"
#include "velourui/VelourFactory.h"
#include "velourui/VelourPopupDialog.h"
#include "velourui/VelourUI.h"
#include "velourui/VelourUIHelper.h"
#include "velourui/VelourView.h"

namespace {

using UI::VelourUI;

// Taken while this program's globals are made: the library's own start-up
// registrations have run by then.
const UINT g_formatsBeforeMain[] = {
    UI::CClipboardFormatRegistry::Find(L"HTML Format"),
    UI::CClipboardFormatRegistry::Find(UI::kViewClipboardFormatName),
    UI::CClipboardFormatRegistry::Find(UI::kXMLClipboardFormatName),
};

// Application that logs each lifecycle call in order and records the resource type in force inside
// Run. The tests use it to check the sequence WinMain drives and when the resource type is
// applied.
class RecordingApplication : public UI::CVelourApplication {
public:
    explicit RecordingApplication(BOOL init, UI::ResType type = UI::ResTypeFile) : m_init(init), m_type(type) {}
    BOOL InitInstance() override {
        calls.push_back(L"init");
        return m_init;
    }
    UI::ResType GetResType() override { return m_type; }
    void Run(const std::wstring& commandLine, int showCommand) override {
        calls.push_back(L"run " + commandLine + L" " + std::to_wstring(showCommand));
        // Read from the resource manager rather than the application, to show the application's
        // type was handed over before Run.
        resTypeInRun = UI::CResourceManager::GetResType();
    }
    void ExitInstance() override { calls.push_back(L"exit"); }

    std::vector<std::wstring> calls;
    UI::ResType resTypeInRun = UI::ResTypeFile;

private:
    BOOL m_init;
    UI::ResType m_type;
};

// Fixture that removes leftover VelourDialog windows and unregisters the class, so each test's
// first WinMain finds the class absent. The destructor restores ResTypeFile after a test changes
// it.
class StartUpTest : public ::testing::Test {
protected:
    StartUpTest() {
        // Windows that earlier tests of this process left keep the class.
        for (HWND hwnd : plat::EnumTopLevelWindows()) {
            if (::GetClassName(hwnd) == L"VelourDialog") ::DestroyWindow(hwnd);
        }
        ::UnregisterClass(L"VelourDialog");
    }
    ~StartUpTest() override { UI::CResourceManager::SetResType(UI::ResTypeFile); }
};

TEST_F(StartUpTest, RegistersTheWindowClass) {
    // Even with no application object, WinMain registers the window class before answering 0.
    EXPECT_EQ(VelourUI::WinMain(nullptr, L"", 1), 0);  // no application object
    WNDCLASSEX cls;
    ASSERT_TRUE(::GetClassInfoEx(L"VelourDialog", &cls));
    EXPECT_EQ(cls.style, 11u);  // CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW
    EXPECT_NE(cls.lpfnWndProc, nullptr);
    EXPECT_EQ(cls.hCursor, ::LoadCursor(nullptr, IDC_ARROW));
}

TEST_F(StartUpTest, RunsTheApplicationAndAnswersOne) {
    RecordingApplication app(TRUE, UI::ResTypeFilePackage);
    // A full run answers 1. The command line and show command reach Run unchanged, and
    // ExitInstance follows Run.
    EXPECT_EQ(VelourUI::WinMain(nullptr, L"--tray", 5), 1);
    EXPECT_EQ(app.calls, (std::vector<std::wstring>{L"init", L"run --tray 5", L"exit"}));
    // The resources were read from where the application keeps them.
    EXPECT_EQ(app.resTypeInRun, UI::ResTypeFilePackage);
}

// A main dialog that closes itself as soon as it is up.
class ClosingDialog : public UI::CVelourDialog {
public:
    void OnInitDialog() override {
        CVelourDialog::OnInitDialog();
        // The close is posted rather than handled at once, so it runs inside the modal loop and
        // ends DoModal with the close result.
        PostMessageW(WM_CLOSE, 0, 0);
    }
};

class ModalApplication : public UI::CVelourApplication {
public:
    BOOL InitInstance() override { return TRUE; }
    void Run(const std::wstring&, int) override {
        ClosingDialog dialog;
        // The dialog is the main window only for the length of the modal loop. It is cleared
        // afterwards so nothing keeps pointing at the destroyed local.
        VelourUI::SetMainWnd(&dialog);
        result = dialog.DoModal(HWND());
        VelourUI::SetMainWnd(nullptr);
    }
    int result = 0;
};

TEST_F(StartUpTest, TheMainDialogRunsItsModalLoopInRun) {
    ModalApplication app;
    EXPECT_EQ(VelourUI::WinMain(nullptr, L"", 1), 1);
    EXPECT_EQ(app.result, 2);  // IDCANCEL: closed
}

TEST_F(StartUpTest, FailedInitInstanceEndsAtOnce) {
    RecordingApplication app(FALSE);
    // With InitInstance failing, neither Run nor ExitInstance is called, and WinMain answers 0.
    EXPECT_EQ(VelourUI::WinMain(nullptr, L"x", 1), 0);
    EXPECT_EQ(app.calls, (std::vector<std::wstring>{L"init"}));
}

TEST_F(StartUpTest, WithoutApplicationObjectAnswersZero) {
    ASSERT_EQ(UI::CVelourUIHelper::GetApplication(), nullptr);
    EXPECT_EQ(VelourUI::WinMain(nullptr, L"", 1), 0);
}

TEST_F(StartUpTest, ASecondRunFindsTheClassRegisteredAndAnswersZero) {
    RecordingApplication app(TRUE);
    EXPECT_EQ(VelourUI::WinMain(nullptr, L"", 1), 1);
    app.calls.clear();
    // The class is still registered from the first call, so this call answers 0 before calling
    // InitInstance.
    EXPECT_EQ(VelourUI::WinMain(nullptr, L"", 1), 0);
    EXPECT_TRUE(app.calls.empty());
}

TEST_F(StartUpTest, InstanceHandleIsKeptUnlessNull) {
    int a = 0;
    VelourUI::SetDllInstance(reinterpret_cast<HINSTANCE>(&a));
    // A null instance leaves the handle set earlier in place.
    VelourUI::WinMain(nullptr, L"", 1);
    EXPECT_EQ(VelourUI::GetInstance(), reinterpret_cast<HINSTANCE>(&a));
    ::UnregisterClass(L"VelourDialog");
    int b = 0;
    VelourUI::WinMain(reinterpret_cast<HINSTANCE>(&b), L"", 1);
    EXPECT_EQ(VelourUI::GetInstance(), reinterpret_cast<HINSTANCE>(&b));
    // Even a failing start-up takes the instance first.
    int c = 0;
    // The previous call left the class registered, so this one fails, yet the handle still
    // changes.
    EXPECT_EQ(VelourUI::WinMain(reinterpret_cast<HINSTANCE>(&c), L"", 1), 0);
    EXPECT_EQ(VelourUI::GetInstance(), reinterpret_cast<HINSTANCE>(&c));
}

TEST(StartUpRegistrations, ClipboardFormatsExistBeforeMain) {
    // Registered clipboard formats are numbered from 0xC000, so each of the three had been
    // registered when the globals were made.
    for (UINT format : g_formatsBeforeMain) EXPECT_GE(format, 0xC000u);
    // The helper's getters answer the same ids, so the formats found before main are the ones the
    // library uses.
    EXPECT_EQ(g_formatsBeforeMain[0], UI::CVelourUIHelper::GetHTMLClipboardFormat());
    EXPECT_EQ(g_formatsBeforeMain[1], UI::CVelourUIHelper::GetViewClipboardFormat());
    EXPECT_EQ(g_formatsBeforeMain[2], UI::CVelourUIHelper::GetXMLClipboardFormat());
}

TEST(StartUpRegistrations, LibraryViewClassesAreKnownToTheFactory) {
    UI::CVelourView root;
    for (const wchar_t* name : {L"VelourView", L"VelourLayout", L"VelourRelativeLayout", L"VelourFloatLayout"}) {
        // The factory takes the name without the leading C, and the view it makes reports its
        // class name with the C.
        UI::CVelourView* view = UI::CVelourFactory::GetInstance()->Create(name, &root);
        ASSERT_NE(view, nullptr) << plat::WideToUtf8(name);
        EXPECT_EQ(view->GetClassNameW(), std::wstring(L"C") + name);
    }
}

TEST(StartUpRegistrations, LibraryMessageMapsAreFilledAndChained) {
    // CVelourView's map is the root of the chain, and each derived map points to its direct base.
    EXPECT_EQ(UI::CVelourView::messageMap.GetBaseMap(), nullptr);
    EXPECT_EQ(UI::CVelourDialog::messageMap.GetBaseMap(), &UI::CVelourView::messageMap);
    EXPECT_EQ(UI::CVelourPopupDialog::messageMap.GetBaseMap(), &UI::CVelourDialog::messageMap);
    const UI::CommandHandler* handler = nullptr;
    // FindCommandHandleMap returns the map where a handler for the id was found; for the close
    // button that is the dialog's own map.
    EXPECT_EQ(UI::CVelourDialog::messageMap.FindCommandHandleMap(UI::ID_SYSBTN_CLOSE, &handler),
              &UI::CVelourDialog::messageMap);
    // The popup dialog reaches the dialog's handlers through its base.
    EXPECT_EQ(UI::CVelourPopupDialog::messageMap.FindCommandHandleMap(UI::ID_SYSBTN_CLOSE, &handler),
              &UI::CVelourDialog::messageMap);
}

}  // namespace
