// Velours: the looks a user picks (a background picture and a theme colour),
// the ones that come with the program ("velour.xml" in its velour folder)
// and the user's own ("MyVelour.xml" in the user velour folder), the current
// one rendered into a theme picture as large as the largest monitor, and the
// window opacity settings.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "plat/color.h"
#include "plat/types.h"
#include "velourui/Geometry.h"

namespace plat {
class Image;
}

namespace UI {

struct CVelour {
    std::wstring Name;
    CPoint Start;  // the picture's point shown at the window origin
    plat::Color Color = plat::Color(255, 0, 0, 0);
};

class CVelourManager {
public:
    // Created on first use, which reads "velour.xml".
    static CVelourManager* GetInstance();
    // Forgets the instance (tests).
    static void ReleaseInstance();
    // The folder holding each program's velour folder; by default "velour"
    // beside the executable. Takes effect for instances made afterwards.
    static void SetVelourRoot(const std::wstring& folder);

    void LoadVelourList();
    // Reads "MyVelour.xml" of the folder and switches to the current velour.
    void LoadUserVelours(const std::wstring& folder);
    // Makes the velour current: renders the theme picture and derives the
    // palette; with save, stores the name as "CurVelour" first. The picture
    // is rendered on a thread of its own while the caller goes on; the
    // first GetThemeImage waits for it.
    void SwitchVelour(const std::wstring& name, BOOL save);
    // A listed velour (built-in first), else a plain-colour velour when the
    // name is a colour literal, else the velour "default" (or, when there is
    // none, an unnamed black one).
    CVelour FindVelour(const std::wstring& name) const;
    std::wstring GetCurVelour() const;

    BOOL AddUserVelour(const CVelour& velour, BOOL save);
    void RemoveUserVelour(const std::wstring& name, BOOL save);
    // Writes "MyVelour.xml"; nothing before a user velour folder is known.
    void SaveUserVelours() const;

    // "WindowAlpha", 155 to 255.
    BYTE GetWindowAlpha() const;
    // Stores the opacity and rebuilds the faded copy of the theme picture.
    void SetWindowAlpha(BYTE alpha);
    BYTE GetWhiteBkgAlpha() const;
    void SetWhiteBkgAlpha(BYTE alpha);
    // Blur behind windows exists only on a system this is not: always FALSE.
    BOOL IsOpenAreo() const;
    void SetOpenAreo(BOOL open);

    // The faded copy when the opacity is below 255, else the theme picture;
    // null before the first switch.
    plat::Image* GetThemeImage() const;
    plat::Color GetThemeColor() const { return m_themeColor; }
    std::wstring GetVelourDir() const { return m_velourDir; }
    std::wstring GetUserVelourDir() const { return m_userVelourDir; }
    const std::vector<CVelour>& GetUserVelours() const { return m_userVelours; }
    const std::vector<CVelour>& GetVelours() const { return m_velours; }
    // The folder of a velour's pictures; empty when the name cannot be a
    // folder name (it holds a separator or is "." or "..").
    std::wstring GetVelourFolder(const std::wstring& name) const;

    CVelourManager(const CVelourManager&) = delete;
    CVelourManager& operator=(const CVelourManager&) = delete;

private:
    struct Rendering;

    CVelourManager();
    ~CVelourManager();
    // Takes over the pictures of a rendering still under way.
    void FinishRendering() const;

    mutable std::unique_ptr<Rendering> m_rendering;
    mutable std::unique_ptr<plat::Image> m_themeImage;
    mutable std::unique_ptr<plat::Image> m_fadedImage;
    plat::Color m_themeColor = plat::Color(255, 0, 0, 0);
    std::wstring m_velourDir;
    std::wstring m_userVelourDir;
    std::vector<CVelour> m_velours;
    std::vector<CVelour> m_userVelours;
};

}  // namespace UI
