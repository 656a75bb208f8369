// Colours by id: "value\color.xml" of both resource sides, colour literals
// resolved on first use, and the theme palette derived from the velour's
// colour ("ID_COLOR_DEFAULT1" to "ID_COLOR_DEFAULT15", "ID_COLOR_CAPTION").
#pragma once

#include <map>
#include <string>

#include "plat/color.h"
#include "plat/types.h"

namespace UI {

class CColorManager {
public:
    // Created on first use, which reads "value\color.xml" of the library's
    // side and then of the application's (whose entries win).
    static CColorManager* GetInstance();
    // Forgets the instance (tests); the next GetInstance reads the files again.
    static void ReleaseInstance();

    void LoadColorFile(const std::wstring& resourceId, BOOL library);
    // The colour of an id; any other text is read as a colour literal (opaque
    // red when it is none) and remembered.
    plat::Color GetColor(const std::wstring& id);
    // Rebuilds the palette from the theme colour.
    void ApplyThemeColor(const plat::Color& base);

    CColorManager(const CColorManager&) = delete;
    CColorManager& operator=(const CColorManager&) = delete;

private:
    CColorManager() = default;

    std::map<std::wstring, plat::Color> m_colors;
};

}  // namespace UI
