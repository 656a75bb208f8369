// Debug assertions: in debug builds a failed check names the source file and
// line on stderr and the call goes on as far as it can; release builds drop it.
#pragma once

namespace plat {
void AssertFailed(const char* expr, const char* file, int line);
}

#ifdef NDEBUG
#define VELOUR_ASSERT(cond) ((void)0)
#else
#define VELOUR_ASSERT(cond) ((cond) ? (void)0 : ::plat::AssertFailed(#cond, __FILE__, __LINE__))
#endif
