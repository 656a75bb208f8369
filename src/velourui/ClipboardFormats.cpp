#include "velourui/ClipboardFormats.h"

#include "plat/clipboard.h"

namespace UI {

// The table itself lives in the platform layer, which the clipboard shares.
UINT CClipboardFormatRegistry::Register(const std::wstring& name) { return plat::RegisterClipboardFormat(name); }

UINT CClipboardFormatRegistry::Find(const std::wstring& name) { return plat::FindClipboardFormat(name); }

std::wstring CClipboardFormatRegistry::GetName(UINT id) { return plat::GetClipboardFormatName(id); }

}  // namespace UI
