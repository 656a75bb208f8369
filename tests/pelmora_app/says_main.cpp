// PelmoraSays: prints the line the installed client's main window shows when
// one of its files is missing (its prompt bar, the repair command included),
// from that installation's own texts and files, with the client's own code.
// The Debian root check runs the command it names, as a user who reads the
// bar would.
// Usage: PelmoraSays PROGRAM_DIR FILE
//   PROGRAM_DIR  the installed client's folder (/usr/lib/pelmora)
//   FILE         the missing file as the engine looks for it (obscure/ss-local,
//                proxy/proxy.pac, ...)
#include "app/window/ClientPanels.h"

#include "services/engine/ConnectReasonText.h"
#include "services/engine/EngineCodes.h"
#include "services/engine/PackageRepair.h"
#include "services/settings/Globals.h"

#include "plat/text.h"
#include "velourui/ResourceManager.h"
#include "velourui/VelourUI.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

// The connection codes that stand for a missing file, as the engine reports them.
constexpr int32_t kMissingFileCodes[] = {REASON_KERNEL_MISSING, REASON_OBFS_MISSING,    REASON_PROXY_MISSING,
                                         REASON_SSTAP_MISSING,  REASON_OPENVPN_MISSING, REASON_UNBOUND_MISSING,
                                         REASON_PAC_MISSING};

int32_t CodeOfFile(const std::wstring& file) {
    for (int32_t code : kMissingFileCodes) {
        const ProgramRepair* repair = ProgramRepairFor(code);
        if (repair && std::find(repair->programs.begin(), repair->programs.end(), file) != repair->programs.end())
            return code;
    }
    return 0;
}

std::wstring Text(const std::wstring& id) { return UI::VelourUI::GetString(id.c_str()); }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: PelmoraSays PROGRAM_DIR FILE\n");
        return 2;
    }
    std::wstring dir = plat::Utf8ToWide(argv[1]);
    if (dir.empty() || dir.back() != L'/') dir += L'/';
    const int32_t code = CodeOfFile(plat::Utf8ToWide(argv[2]));
    if (code == 0) {
        std::fprintf(stderr, "PelmoraSays: the client has no word for a missing %s\n", argv[2]);
        return 2;
    }
    // The installed client's texts, in English, as it reads them at start.
    g_strModuleDir = dir;
    UI::VelourUI::SetModuleName(L"Pelmora");
    UI::CResourceManager::SetResourceFolder(dir + L"res");
    UI::VelourUI::SetAppConfig(L"StringLanguage", L"en");
    // The bar's line as the window composes it for the code.
    const ConnectReasonText ids = GetConnectReasonText(code);
    const std::wstring line =
        ComposeConnectReasonLine(Text(ids.prefix), Text(kConnectReasonSeparatorId), Text(ids.message));
    std::printf("%s\n", plat::WideToUtf8(PromptDetail(code, line)).c_str());
    return 0;
}
