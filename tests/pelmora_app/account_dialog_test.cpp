// The account dialogs as a person uses them, on the headless backend with
// the shipped layouts and texts: typed input, a submit, the tip that comes
// back from the local service, and the dialog's own closing.
#include "app/account/AccountDialogs.h"
#include "app/flow/ClientCore.h"
#include "app/flow/LoginRecord.h"
#include "client_state.h"
#include "service_fixture.h"
#include "shipped_resources.h"

#include "services/api/HttpTransfer.h"
#include "services/settings/ConfigDb.h"
#include "velourui/XMLNode.h"

#include "plat/text.h"
#include "plat/user_headless.h"
#include "velourui/ConfigManager.h"
#include "velourui/FontManager.h"
#include "velourui/ImageManager.h"
#include "velourui/ResourceManager.h"
#include "velourui/StringManager.h"
#include "velourui/VelourUI.h"
#include "velourui/VelourWindow.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

// Fixture for driving real dialogs headless. It provides the local service as the API server, the
// shipped resource folders linked into the temp folder, the dialog window class, and resource
// managers reloaded in English.
class AccountDialogTest : public pelmora_app_test::ClientServiceTest {
protected:
    void SetUp() override {
        ClientServiceTest::SetUp();
        ASSERT_TRUE(service.Start({}));
        SetKeyValue(L"ResolverListUrl", L"");
        const std::string base = service.HttpBase();
        // Widened character by character, which holds for the ASCII base URL.
        AddDefaultApiServer(std::wstring(base.begin(), base.end()));
        // The shipped resources, under the name this program looks for.
        const fs::path res = fs::path(temp.File("res"));
        fs::create_directories(res);
        // The links give the temp res folder VelourUI and the program's own folder, named as the
        // module name the resource manager asks for.
        fs::create_directory_symlink(fs::path(VELOUR_SOURCE_DIR) / "res/VelourUI", res / "VelourUI");
        fs::create_directory_symlink(fs::path(VELOUR_SOURCE_DIR) / "res/Pelmora",
                                     res / plat::WideToUtf8(UI::CResourceManager::GetModuleName()));
        WNDCLASSEX cls;
        // The window class lives for the whole process while SetUp runs per test, so it is
        // registered only when not yet known.
        if (!::GetClassInfoEx(L"VelourDialog", &cls)) {
            cls = WNDCLASSEX{};
            cls.style = CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
            cls.lpfnWndProc = &UI::CVelourWindow::StaticWindowProc;
            cls.lpszClassName = L"VelourDialog";
            ::RegisterClassEx(&cls);
        }
        UI::CResourceManager::SetResourceFolder(plat::Utf8ToWide(res.string() + "/"));
        // These managers are singletons that may still hold images, strings and fonts from an
        // earlier folder. Releasing them makes the next use load from the folder just set.
        UI::CImageManager::ReleaseInstance();
        UI::CStringManager::ReleaseInstance();
        UI::CFontManager::ReleaseInstance();
        UI::CConfigManager::GetInstance()->LoadSysConfig();
        // English strings, so that Text below yields what the dialogs actually show.
        UI::VelourUI::SetAppConfig(L"StringLanguage", L"en");
    }
    void TearDown() override {
        // The hook captures a test's locals by reference, so it must be gone before they are.
        plat::headless::SetIdleHook(nullptr);
        // The texts read from the shipped folder go with it.
        pelmora_test::LeaveShippedResources();
        ServiceTest::TearDown();
    }

    pelmora_test::ServiceProcess service;
};

// Resolves a string id in the loaded language, so expectations compare shown text rather than ids.
std::wstring Text(const wchar_t* id) { return UI::VelourUI::GetString(id); }

// Types into the three edits, submits once the dialog is up, and closes it
// once the tip shows the service's answer.
TEST_F(AccountDialogTest, ARegistrationRefusedByTheServiceShowsWhyAndKeepsTheInput) {
    std::string body;
    // Decoded, the query's XML is a root with result 2, so the next registration is refused with
    // the account-exists tip checked at the end.
    ASSERT_EQ(HttpRequest(service.HttpBase() + "/_test/reply?name=UserRegist&xml=%3Croot%20result%3D%222%22%2F%3E",
                          body, HTTP_MODE_POST_QUERY, 10),
              200);
    CRegistDialog dialog;
    int step = 0;
    std::wstring tipSeen;
    bool lockedWhileBusy = false;
    // Runs on each idle turn of the modal loop. step moves from 0 to 1 when the input is typed and
    // submitted. It moves from 1 to 2 once the tip no longer shows the submit text, that is, when
    // the worker's answer has arrived.
    plat::headless::SetIdleHook([&] {
        if (!dialog.GetHWND() || !dialog.IsInitDialogFinish()) return;
        UI::CVelourView* tip = dialog.GetChildById(900000);
        if (step == 0) {
            step = 1;
            // Leading and trailing spaces that the dialog must trim, as the check on Account at
            // the end shows.
            dialog.GetChildById(200002)->SetText(L"  taken@example.org ");
            dialog.GetChildById(200004)->SetText(L"hunter2");
            dialog.GetChildById(200006)->SetText(L"hunter2");
            BOOL handled = FALSE;
            // Enter submits, as the button would.
            dialog.HandleReturnKeyDown(handled);
            // Read right after the submit, while the request is still out.
            lockedWhileBusy = dialog.GetChildById(200009)->GetState() == UI::ViewState::Disabled;
        } else if (step == 1 && tip && tip->GetText() != Text(L"IDS_INFO_SUBMIT")) {
            step = 2;
            tipSeen = tip->GetText();
            EXPECT_EQ(dialog.GetChildById(200009)->GetState(), UI::ViewState::Normal);
            ::PostMessage(dialog.GetHWND(), WM_CLOSE, 0, 0);
        }
    });
    // The hook's WM_CLOSE ends the modal loop; a refused registration must not end with code 1.
    const int code = dialog.DoModal(HWND());
    plat::headless::SetIdleHook(nullptr);
    EXPECT_NE(code, 1);
    EXPECT_TRUE(lockedWhileBusy);
    EXPECT_EQ(tipSeen, Text(L"IDS_ALERT_ACCOUNT_EXISTS"));
    EXPECT_EQ(dialog.Account(), L"taken@example.org");
    EXPECT_EQ(dialog.Password(), L"hunter2");
}

// Closing while the request runs is refused, so the worker's answer always
// finds its dialog; a silent server ends as a connection failure.
TEST_F(AccountDialogTest, TheDialogStaysUntilItsRequestHasAnswered) {
    // A silent service never answers, so the request stays busy until the client gives up.
    ASSERT_TRUE(service.Control("behaviour=silent"));
    CSetPwdDialog dialog;
    int step = 0;
    bool refused = false;
    std::wstring tipSeen;
    plat::headless::SetIdleHook([&] {
        if (!dialog.GetHWND() || !dialog.IsInitDialogFinish()) return;
        if (step == 0) {
            step = 1;
            // An empty old password is refused by the input check before any request.
            dialog.GetChildById(200002)->SetText(L"");
            dialog.GetChildById(200004)->SetText(L"n");
            dialog.GetChildById(200006)->SetText(L"n");
            BOOL handled = FALSE;
            dialog.HandleReturnKeyDown(handled);  // empty old password: a tip, no request
            EXPECT_EQ(dialog.GetChildById(900000)->GetText(), Text(L"IDS_ALERT_OLD_PASS_ILLEGAL"));
            ASSERT_FALSE(dialog.IsBusy());
        } else if (step == 1) {
            step = 2;
            {
                // The check compares the old password with the record, so tester and secret are
                // stored under the lock the client uses for it.
                std::lock_guard<std::mutex> guard(LoginInfoLock());
                g_loginInfo.Account = L"tester";
                g_loginInfo.Password = L"secret";
            }
            dialog.GetChildById(200002)->SetText(L"secret");
            BOOL handled = FALSE;
            dialog.HandleReturnKeyDown(handled);
            // The submit leaves the dialog busy, and the close posted next must not end it while
            // it is busy.
            ASSERT_TRUE(dialog.IsBusy());
            ::PostMessage(dialog.GetHWND(), WM_CLOSE, 0, 0);
        } else if (step == 2 && dialog.IsBusy()) {
            // Checked on every idle turn while busy; a window that still exists means the close
            // was refused.
            refused = ::IsWindow(dialog.GetHWND()) != FALSE;
        } else if (step == 2) {
            step = 3;
            tipSeen = dialog.GetChildById(900000)->GetText();
            ::PostMessage(dialog.GetHWND(), WM_CLOSE, 0, 0);
        }
    });
    dialog.DoModal(HWND());
    plat::headless::SetIdleHook(nullptr);
    EXPECT_TRUE(refused);
    EXPECT_EQ(tipSeen, Text(L"IDS_ERROR_CONNECT_FAIL"));
    // The failed change leaves the stored password as it was.
    EXPECT_EQ(GetLoginInfoCopy().Password, L"secret");
}

TEST_F(AccountDialogTest, AnInputFaultIsShownWithoutARequest) {
    CFindPwdDialog dialog;
    bool done = false;
    std::wstring tipSeen;
    plat::headless::SetIdleHook([&] {
        // done limits the hook to a single submit.
        if (done || !dialog.GetHWND() || !dialog.IsInitDialogFinish()) return;
        done = true;
        BOOL handled = FALSE;
        // With nothing typed, the input check refuses before anything is sent.
        dialog.HandleReturnKeyDown(handled);
        tipSeen = dialog.GetChildById(900000)->GetText();
        ::PostMessage(dialog.GetHWND(), WM_CLOSE, 0, 0);
    });
    dialog.DoModal(HWND());
    plat::headless::SetIdleHook(nullptr);
    EXPECT_EQ(tipSeen, Text(L"IDS_ALERT_ACCOUNT_NULL"));
    UI::CXMLNode request;
    // No GetPassword request is on record at the service.
    EXPECT_FALSE(service.Last("GetPassword", request));
}

}  // namespace
