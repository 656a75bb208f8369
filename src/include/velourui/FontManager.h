// The process-wide font manager. For now it holds only the default font
// family, which font descriptions fall back to; the font table, the size
// change and measuring come with the font value file.
#pragma once

#include <string>

namespace UI {

class CFontManager {
public:
    static CFontManager* GetInstance();

    // The default family ("" until one is chosen).
    std::wstring GetFontFamily() const { return m_strFontFamily; }

    CFontManager(const CFontManager&) = delete;
    CFontManager& operator=(const CFontManager&) = delete;

private:
    CFontManager() = default;

    std::wstring m_strFontFamily;
};

}  // namespace UI
