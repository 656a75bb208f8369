#include "plat/debug.h"

#include <cstdio>
#include <cstdlib>

namespace plat {

void AssertFailed(const char* expr, const char* file, int line) {
    std::fprintf(stderr, "assertion failed: %s at %s:%d\n", expr, file, line);
    // VELOUR_ASSERT_ABORT makes the first failed check fatal (useful under a debugger).
    if (std::getenv("VELOUR_ASSERT_ABORT") != nullptr) std::abort();
}

}  // namespace plat
