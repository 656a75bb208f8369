// Program start-up: the window class of every library window, the clipboard
// formats the library registers, and the application object's life.
//
// The original platform's OLE and GDI+ start-up (and the ATL module of the
// in-process web control) have no counterpart here: the platform layer needs
// no per-process initialisation beyond what its first use does.
#include "plat/user.h"
#include "velourui/AutoRun.h"
#include "velourui/ResourceManager.h"
#include "velourui/VelourApplication.h"
#include "velourui/VelourUI.h"
#include "velourui/VelourUIHelper.h"
#include "velourui/VelourWindow.h"

#include <cstdio>

namespace UI {

namespace {

constexpr UINT kClassStyleVRedraw = 0x0001;
constexpr uint32_t kApplicationIconId = 32512;

// The three clipboard formats are registered before the program's main runs,
// so their numbers do not depend on which one is used first.
void RegisterClipboardFormats() {
    CVelourUIHelper::GetHTMLClipboardFormat();
    CVelourUIHelper::GetViewClipboardFormat();
    CVelourUIHelper::GetXMLClipboardFormat();
}

const CAutoRun s_registerClipboardFormats(&RegisterClipboardFormats);

}  // namespace

int VelourUI::WinMain(HINSTANCE instance, const std::wstring& commandLine, int showCommand) {
    if (instance != nullptr) SetDllInstance(instance);
    if (const char* note = plat::GetBackendFallbackNote(); *note) std::fprintf(stderr, "velour: %s\n", note);

    WNDCLASSEX cls;
    cls.style = CS_DBLCLKS | CS_HREDRAW | kClassStyleVRedraw;
    cls.lpfnWndProc = &CVelourWindow::StaticWindowProc;
    cls.hIcon = CVelourUIHelper::LoadIconW(kApplicationIconId, CSize(32, 32));
    cls.hIconSm = CVelourUIHelper::LoadIconW(kApplicationIconId, CSize(16, 16));
    cls.hCursor = ::LoadCursor(nullptr, IDC_ARROW);
    cls.lpszClassName = L"VelourDialog";
    if (::RegisterClassEx(&cls) == 0) {
        if (cls.hIcon) ::DestroyIcon(cls.hIcon);
        if (cls.hIconSm) ::DestroyIcon(cls.hIconSm);
        return 0;
    }

    int result = 0;
    CVelourApplication* application = CVelourUIHelper::GetApplication();
    if (application != nullptr) {
        // The resources come from where the application keeps them.
        const ResType type = application->GetResType();
        if (type != CResourceManager::GetResType()) CResourceManager::SetResType(type);
        if (application->InitInstance()) {
            application->Run(commandLine, showCommand);
            application->ExitInstance();
            result = 1;
        }
    }
    return result;
}

}  // namespace UI
