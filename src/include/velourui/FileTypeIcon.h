// The desktop's icon of a file type, held for one conversion to PNG.
#pragma once

#include <string>

#include "plat/gdi.h"
#include "plat/types.h"

namespace UI {

class CFileTypeIcon {
public:
    CFileTypeIcon() = default;
    // Frees the icon unless it was handed over.
    ~CFileTypeIcon();
    CFileTypeIcon(const CFileTypeIcon&) = delete;
    CFileTypeIcon& operator=(const CFileTypeIcon&) = delete;

    // Takes the icon of the type (".txt" or "txt"), 32 x 32 when large, else
    // 16 x 16; a type the desktop does not know gets a plain page. -1 for an
    // empty extension, else 0.
    int32_t ExtractFileTypeIcon(const std::wstring& extension, BOOL large);
    // The icon of a file whose type says nothing: a plain page.
    static HBITMAP GetShellIcon(BOOL large);

    HBITMAP GetIcon() const { return m_icon; }
    // Hands the icon over to the caller.
    HBITMAP Detach();

private:
    HBITMAP m_icon = nullptr;
};

}  // namespace UI
