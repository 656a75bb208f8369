// PelmoraSeed: writes key/value settings into a client database, as a test
// fixture and for the run script. "key=value" stores the text,
// "key:=value" stores it protected (as the client keeps passwords).
#include "services/settings/ConfigDb.h"
#include "services/settings/Globals.h"

#include "plat/text.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: PelmoraSeed DB key=value|key:=value ...\n");
        return 2;
    }
    g_strConfigDbPath = plat::Utf8ToWide(argv[1]);
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        const size_t eq = arg.find('=');
        if (eq == std::string::npos || eq == 0) return 2;
        const bool secret = arg[eq - 1] == ':';
        const std::wstring key = plat::Utf8ToWide(arg.substr(0, secret ? eq - 1 : eq));
        const std::wstring value = plat::Utf8ToWide(arg.substr(eq + 1));
        if (!(secret ? SetKeyValueProtected(key, value) : SetKeyValue(key, value))) {
            std::fprintf(stderr, "PelmoraSeed: cannot write %s\n", arg.c_str());
            return 1;
        }
    }
    return 0;
}
