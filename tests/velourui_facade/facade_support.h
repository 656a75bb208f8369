// Shared fixture of the facade tests: resource folders in a temporary folder
// and the process-wide managers and facade values reset around each test.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "plat/text.h"
#include "plat/user.h"
#include "res_test_support.h"
#include "velourui/ConfigManager.h"
#include "velourui/FontManager.h"
#include "velourui/ResourceManager.h"
#include "velourui/StringManager.h"
#include "velourui/VelourDialog.h"
#include "velourui/VelourUI.h"

namespace facade_test {

class FacadeTest : public ::testing::Test {
protected:
    FacadeTest() : m_res(m_tmp, plat::WideToUtf8(UI::VelourUI::GetModuleName())) {
        UI::CResourceManager::SetResourceFolder(velour_test::W(m_tmp / "res"));
        Reset();
    }
    ~FacadeTest() override {
        Reset();
        UI::CResourceManager::SetResourceFolder(L"");
    }
    static void Reset() {
        UI::CStringManager::ReleaseInstance();
        UI::CFontManager::ReleaseInstance();
        delete UI::CConfigManager::GetInstance();
        UI::VelourUI::ChangeAppName(L"");
        UI::VelourUI::SetModuleName(L"");
        UI::VelourUI::SetMainWnd(nullptr);
    }
    void SysConfig(const std::string& entries) {
        velour_test::WriteFile(m_res.Application("value\\config.xml"), "<Config>" + entries + "</Config>");
        delete UI::CConfigManager::GetInstance();
    }
    void Strings(const std::string& language, const std::string& entries) {
        velour_test::WriteFile(m_res.Library("string\\" + language + "\\string.xml"),
                               "<Strings>" + entries + "</Strings>");
    }

    velour_test::TempFolder m_tmp;
    velour_test::ResourceFolders m_res;
};

// Runs the messages waiting in this thread's queue.
void Pump();

// The library's window class, as the program's start-up registers it.
void RegisterWindowClass();

// A dialog with a window, deleted with its window (DestroyWindow).
template <class Dialog = UI::CVelourDialog>
Dialog* NewDialog(DWORD style = WS_POPUP) {
    RegisterWindowClass();
    auto* dialog = new Dialog();
    if (!dialog->Create(HWND(), style)) {
        delete dialog;
        return nullptr;
    }
    return dialog;
}

}  // namespace facade_test
