// Clipboard format numbers: the standard ones the library names, and a
// process-local registry that gives each registered format name a number
// from 0xC000 up (the same number for the same name, for the whole run).
#pragma once

#include "plat/clipboard.h"
#include "plat/types.h"

#include <string>

namespace UI {

using ::CF_BITMAP;
using ::CF_HDROP;
using ::CF_TEXT;

// A view dragged inside the process.
inline constexpr wchar_t kViewClipboardFormatName[] = L"20E4088A92C4421e9F338680C623884D";
// Rich-edit content as XML.
inline constexpr wchar_t kXMLClipboardFormatName[] = L"3B7591AC4A9641888F4DDBCB4A57C07E";

class CClipboardFormatRegistry {
public:
    static constexpr UINT kFirstId = 0xC000;
    static constexpr UINT kLastId = 0xFFFF;

    // The number of a format name, registering it on first use. Names match
    // exactly. 0 for an empty name or when every number is taken.
    static UINT Register(const std::wstring& name);
    // The number of an already registered name, else 0.
    static UINT Find(const std::wstring& name);
    // The name registered under a number, else "".
    static std::wstring GetName(UINT id);

    CClipboardFormatRegistry() = delete;
};

}  // namespace UI
