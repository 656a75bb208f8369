// Texts handed to a window with PostMessage: a heap copy that the receiver
// frees. A receiver takes only copies that were made here and not taken yet,
// so a forged or repeated message can neither free nor read memory it does
// not own.
#pragma once

#include <memory>
#include <string>

#include "plat/types.h"

namespace UI::heap_text {

// A heap copy of the text, registered, as a message parameter.
LPARAM Make(const std::wstring& text);
// The copy a parameter names, now the caller's; null for anything else.
std::unique_ptr<std::wstring> Take(LPARAM param);

}  // namespace UI::heap_text
