// Test access to the headless clipboard. Every call does nothing (or returns
// nothing) on the gtk backend.
#pragma once

#include <vector>

#include "plat/types.h"

namespace plat::headless {

// Back to the start: empty, closed, no owner, not held elsewhere.
void ResetClipboard();
// The formats on the clipboard in the order they were first placed (CF_TEXT,
// CF_DIB and the like are not listed twice).
std::vector<UINT> GetClipboardFormats();
// Pretends that another program holds the clipboard open: OpenClipboard
// fails until this is cleared.
void SetClipboardHeldElsewhere(bool held);

}  // namespace plat::headless
