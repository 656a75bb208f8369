// One start's use of the user's key: `seal TEXT` prints the sealed text,
// `open STORED` the plain one. On failure: status 1 and "problem N".
#include "plat/secret.h"

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    std::string out;
    bool ok = false;
    if (std::strcmp(argv[1], "seal") == 0)
        ok = plat::ProtectForUser(argv[2], out);
    else if (std::strcmp(argv[1], "open") == 0)
        ok = plat::UnprotectForUser(argv[2], out);
    else
        return 2;
    if (!ok) {
        std::printf("problem %d\n", static_cast<int>(plat::LastSecretProblem()));
        return 1;
    }
    std::printf("%s\n", out.c_str());
    return 0;
}
