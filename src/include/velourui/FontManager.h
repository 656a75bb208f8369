// Fonts by id: the fonts of "value\font.xml" of both sides, font
// descriptions created on first use, the default family, the global
// font-size change and a cache of measured texts.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "plat/gdi.h"
#include "plat/types.h"
#include "velourui/Geometry.h"
#include "velourui/Types.h"

namespace UI {

class CFontManager {
public:
    // Created on first use and filled by Reload.
    static CFontManager* GetInstance();
    // Forgets the instance and its fonts (tests).
    static void ReleaseInstance();

    // The font of an id; an unknown id is read as a font description
    // ("Size|12;Bold|true") and created. Null when the font cannot be made.
    HFONT GetFont(const std::wstring& id);
    // The record the id's font was made from; all zero for an id without one.
    LOGFONTW GetLogFont(const std::wstring& id) const;
    // The default family ("" until one is chosen).
    std::wstring GetFontFamily() const { return m_strFontFamily; }

    // After the global font-size change ("FontSizeChange" of the application
    // configuration) changed: forgets measured sizes and makes every font
    // again.
    void ChangeFontSize();
    // The size of the text in the id's font (lines broken only at line
    // breaks), measured once per font and text.
    CSize MeasureText(HDC hdc, const std::wstring& text, const std::wstring& id);
    // Makes every font again: the value files', then the descriptions'.
    void Reload();

    void LoadFontFile(const std::wstring& resourceId, BOOL library);
    void CreateFont(const std::wstring& id, const CharFormat& format);

    CFontManager(const CFontManager&) = delete;
    CFontManager& operator=(const CFontManager&) = delete;

private:
    CFontManager() = default;
    ~CFontManager();
    void DeleteFonts();

    std::wstring m_strFontFamily;
    std::map<std::wstring, HFONT> m_fonts;
    std::map<std::wstring, LOGFONTW> m_logFonts;
    std::vector<std::wstring> m_literalIds;
};

}  // namespace UI
