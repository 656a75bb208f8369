// Texts handed to a window with PostMessage: a heap copy that the receiver
// frees. A receiver takes only copies that were made here and not taken yet,
// so a forged or repeated message can neither free nor read memory it does
// not own.
#pragma once

#include <memory>
#include <string>

#include "plat/types.h"

namespace UI::heap_text {

// A heap copy of the text, registered, as a message parameter; a page
// query's copy also keeps the origin of the page that sent it.
LPARAM Make(const std::wstring& text, const std::wstring& origin = std::wstring());
// The copy a parameter names, now the caller's; null for anything else.
// origin (when asked for) receives what Make kept, empty when nothing.
std::unique_ptr<std::wstring> Take(LPARAM param, std::wstring* origin = nullptr);

}  // namespace UI::heap_text
