/*
 * Manages theme backgrounds called velours. Built-in ones are listed in velour.xml under the
 * velour root plus the module name, and user ones in MyVelour.xml under a folder given later.
 * SwitchVelour resolves a name to a colour and picture folder, updates the colour palette at once
 * and starts rendering the screen-sized picture on a std::async future. FinishRendering collects
 * that future into the theme and faded images. Every reader of those images calls FinishRendering
 * first, so no image is read while it is still being drawn. SetVelourRoot must come before the
 * first GetInstance, because only the constructor reads the root.
 */
#include "velourui/VelourManager.h"

#include <algorithm>
#include <future>

#include "common/FileUtil.h"
#include "common/ImageFile.h"
#include "common/Screen.h"
#include "plat/image.h"
#include "plat/text.h"
#include "velourui/ColorManager.h"
#include "velourui/ConfigManager.h"
#include "velourui/ResourceManager.h"
#include "velourui/StringHelper.h"
#include "velourui/XMLHelper.h"

namespace UI {

namespace {

CVelourManager* g_instance = nullptr;

std::wstring& VelourRoot() {
    // A function-local static is initialised on first use, so SetVelourRoot works even before any
    // other static here exists.
    static std::wstring root;
    return root;
}

std::wstring WithSlash(std::wstring folder) {
    while (!folder.empty() && (folder.back() == L'/' || folder.back() == L'\\')) folder.pop_back();
    return folder + L"/";
}

void ReadVelours(const std::wstring& path, std::vector<CVelour>& velours) {
    CXMLNode root;
    // A missing or unreadable file leaves the list as it is; entries are appended, never replaced.
    if (!CXMLHelper::FileToNode(root, path)) return;
    for (const CXMLNode& child : root.GetChildren()) {
        CVelour velour;
        velour.Name = child.GetAttribute(L"Name");
        velour.Start = CStringHelper::StringToPoint(child.GetAttribute(L"Start"));
        velour.Color = CStringHelper::StringToColor(child.GetAttribute(L"Color"));
        velours.push_back(velour);
    }
}

std::unique_ptr<plat::Image> LoadPicture(const std::wstring& path) {
    std::unique_ptr<plat::Image> image = detail::LoadImageFile(path);
    // A picture that fails to decode yields null, so RenderTheme draws plain colour.
    if (image->GetLastStatus() != plat::Status::Ok) return nullptr;
    return image;
}

struct Pictures {
    std::unique_ptr<plat::Image> theme, faded;
};

// The theme picture of W x H: the colour, under the picture (when there is
// one) faded into the colour towards its right and bottom edges, all moved
// by the start point.
std::unique_ptr<plat::Image> RenderTheme(int32_t W, int32_t H, plat::Color color, CPoint start,
                                         const std::wstring& path) {
    auto theme = std::make_unique<plat::Image>(W, H);
    if (theme->GetLastStatus() != plat::Status::Ok) return nullptr;
    plat::Graphics g(theme.get());
    g.Clear(color);
    std::unique_ptr<plat::Image> picture = path.empty() ? nullptr : LoadPicture(path);
    if (!picture) return theme;
    const int32_t w = std::min(W, picture->GetWidth());
    const int32_t h = std::min(H, picture->GetHeight());
    g.DrawImage(picture.get(), plat::Rect{0, 0, w, h}, 0, 0, w, h);

    const plat::Color clear(0, 0, 0, 0);
    int32_t x0 = w - 256;
    // The fade starts 256 pixels before the picture's right edge, or at its middle when the
    // picture is narrower than 512: w=1920 gives x0=1664, while w=400 gives 144, which is replaced
    // by 200.
    if (x0 < 256) x0 = w / 2;
    plat::LinearGradientBrush across(plat::PointF{float(x0), 0}, plat::PointF{float(w), 0}, clear, color);
    across.SetWrapMode(plat::WrapMode::TileFlipXY);
    // The fill runs from x0 to the picture's right edge over the full height, going from
    // transparent to the theme colour.
    g.FillRectangle(across, plat::Rect{x0, 0, w - x0, H});

    int32_t y0 = h - 256;
    // The vertical fade follows the same rule as the horizontal one: h=1080 gives y0=824, while
    // h=300 gives y0=150.
    if (y0 < 256) y0 = h / 2;
    plat::LinearGradientBrush down(plat::PointF{0, float(y0)}, plat::PointF{0, float(h)}, clear, color);
    down.SetWrapMode(plat::WrapMode::TileFlipXY);
    g.FillRectangle(down, plat::Rect{0, y0, W, h - y0});

    if (start.x != 0 || start.y != 0) {
        const std::unique_ptr<plat::Image> copy = theme->Clone();
        g.Clear(color);
        const int64_t sx = start.x, sy = start.y;
        // The bounds test uses 64-bit values so that W - sx cannot overflow. A start at or past
        // the size in either direction leaves only the cleared colour.
        if (sx < W && sy < H && sx > -int64_t{W} && sy > -int64_t{H}) {
            const int32_t pw = static_cast<int32_t>(W - sx), ph = static_cast<int32_t>(H - sy);
            // Draws the copy so that source point (sx, sy) lands at the origin. For example, start
            // (100, 50) on 1920x1080 copies a 1820x1030 region, and the uncovered right and bottom
            // strips keep the plain colour.
            g.DrawImage(copy.get(), plat::Rect{0, 0, pw, ph}, static_cast<int32_t>(sx), static_cast<int32_t>(sy), pw,
                        ph);
        }
    }
    return theme;
}

// The theme picture at the window opacity; null at full opacity.
std::unique_ptr<plat::Image> Faded(const plat::Image& theme, BYTE alpha) {
    // At full opacity no copy is made, and GetThemeImage falls back to the theme itself.
    if (alpha == 255) return nullptr;
    auto faded = std::make_unique<plat::Image>(theme.GetWidth(), theme.GetHeight());
    if (faded->GetLastStatus() != plat::Status::Ok) return nullptr;
    plat::ColorMatrix matrix;
    // Only the alpha channel is scaled: alpha 155 gives a factor of about 0.61.
    matrix.m[3][3] = alpha / 255.0f;
    plat::ImageAttributes attributes;
    attributes.SetColorMatrix(matrix);
    plat::Graphics(faded.get())
        .DrawImage(&theme, plat::Rect{0, 0, faded->GetWidth(), faded->GetHeight()}, 0, 0, theme.GetWidth(),
                   theme.GetHeight(), &attributes);
    return faded;
}

}  // namespace

struct CVelourManager::Rendering {
    std::future<Pictures> pictures;
};

CVelourManager* CVelourManager::GetInstance() {
    if (g_instance == nullptr) {
        g_instance = new CVelourManager();
        g_instance->LoadVelourList();
    }
    return g_instance;
}

void CVelourManager::ReleaseInstance() {
    delete g_instance;
    g_instance = nullptr;
}

void CVelourManager::SetVelourRoot(const std::wstring& folder) { VelourRoot() = folder; }

CVelourManager::CVelourManager() {
    // Without a set root, the velour folder under the program directory is used, and each module
    // gets its own subfolder.
    const std::wstring root = VelourRoot().empty() ? detail::ProgramDirectory() + L"velour/" : WithSlash(VelourRoot());
    m_velourDir = root + CResourceManager::GetModuleName() + L"/";
}

CVelourManager::~CVelourManager() = default;  // waits for a rendering under way

void CVelourManager::LoadVelourList() { ReadVelours(m_velourDir + L"velour.xml", m_velours); }

void CVelourManager::LoadUserVelours(const std::wstring& folder) {
    // The current velour is applied again without saving, because its name may belong to the user
    // list just reloaded.
    m_userVelourDir = WithSlash(folder);
    m_userVelours.clear();
    ReadVelours(m_userVelourDir + L"MyVelour.xml", m_userVelours);
    SwitchVelour(GetCurVelour(), FALSE);
}

CVelour CVelourManager::FindVelour(const std::wstring& name) const {
    // The built-in list is searched first, so a user velour that shares a built-in name is never
    // returned.
    for (const auto* list : {&m_velours, &m_userVelours}) {
        for (const CVelour& velour : *list) {
            if (velour.Name == name) return velour;
        }
    }
    const plat::Color color = CStringHelper::StringToColor(name);
    // A name that is not listed is tried as colour text. The result opaque red (255,255,0,0) is
    // taken as "not a colour" and falls through to the default velour.
    if (!(color == plat::Color(255, 255, 0, 0))) {
        CVelour plain;
        plain.Color = color;
        return plain;
    }
    // Asking for "default" again when it is not listed would never end.
    if (name == L"default") return CVelour();
    // If "default" is not listed either, the call above returns a default-constructed CVelour.
    return FindVelour(L"default");
}

std::wstring CVelourManager::GetVelourFolder(const std::wstring& name) const {
    // Names that could leave the folder are refused: ".", "..", and any name with a slash,
    // backslash or NUL. The length-3 constructor is needed so that the NUL enters the set.
    if (name == L"." || name == L".." || name.find_first_of(std::wstring(L"/\\\0", 3)) != std::wstring::npos) {
        return std::wstring();
    }
    // Names of exactly 32 characters are looked up in the user folder and all others in the
    // built-in folder; an empty name gives the base folder itself.
    const std::wstring base = name.size() == 32 ? m_userVelourDir : m_velourDir;
    // Before LoadUserVelours the user folder is empty, so a 32-character name yields no folder and
    // no picture.
    if (base.empty()) return std::wstring();
    return name.empty() ? base : base + name + L"/";
}

void CVelourManager::SwitchVelour(const std::wstring& name, BOOL save) {
    // Any earlier rendering is collected and dropped, so its picture cannot appear under the new
    // velour.
    FinishRendering();
    m_themeImage.reset();
    if (save) CConfigManager::GetInstance()->SetAppConfig(L"CurVelour", name);
    const CVelour velour = FindVelour(name);
    // The picture is sized to the largest monitor, so one image covers any window.
    const CSize screen = detail::GetLargestMonitorSize();
    m_themeColor = velour.Color;
    const std::wstring folder = GetVelourFolder(velour.Name);
    const std::wstring picture = folder.empty() ? std::wstring() : folder + L"theme.png";
    const BYTE alpha = GetWindowAlpha();
    // Decoding and drawing the picture take a while and touch nothing but
    // the new images: done beside the start of the windows that show them.
    auto render = [width = screen.cx, height = screen.cy, color = m_themeColor, start = velour.Start, picture,
                   alpha] {
        Pictures out;
        out.theme = RenderTheme(width, height, color, start, picture);
        if (out.theme) out.faded = Faded(*out.theme, alpha);
        return out;
    };
    m_rendering = std::make_unique<Rendering>();
    // Where no thread can be started, it runs when first asked for.
    m_rendering->pictures = std::async(std::launch::async | std::launch::deferred, render);
    CColorManager::GetInstance()->ApplyThemeColor(m_themeColor);
    // Writes back the clamped alpha, so a stored value out of the 155..255 range is corrected.
    CConfigManager::GetInstance()->SetAppConfig(L"WindowAlpha", uint32_t{alpha});
}

// This is const but replaces mutable members, so getters can call it. get() blocks until the
// pictures exist.
void CVelourManager::FinishRendering() const {
    if (!m_rendering) return;
    Pictures pictures = m_rendering->pictures.get();
    m_rendering.reset();
    m_themeImage = std::move(pictures.theme);
    m_fadedImage = std::move(pictures.faded);
}

std::wstring CVelourManager::GetCurVelour() const {
    // Starts as "default", the value returned unless GetAppConfig replaces it.
    std::wstring name = L"default";
    CConfigManager::GetInstance()->GetAppConfig(L"CurVelour", name);
    return name;
}

BOOL CVelourManager::AddUserVelour(const CVelour& velour, BOOL save) {
    for (const CVelour& existing : m_userVelours) {
        // A duplicate name is refused with FALSE and the list stays unchanged.
        if (existing.Name == velour.Name) return FALSE;
    }
    m_userVelours.push_back(velour);
    if (save) SaveUserVelours();
    return TRUE;
}

void CVelourManager::RemoveUserVelour(const std::wstring& name, BOOL save) {
    const auto it = std::find_if(m_userVelours.begin(), m_userVelours.end(),
                                 [&](const CVelour& v) { return v.Name == name; });
    if (it != m_userVelours.end()) m_userVelours.erase(it);
    // The file is rewritten when asked even if no entry was removed.
    if (save) SaveUserVelours();
}

void CVelourManager::SaveUserVelours() const {
    // Without a user folder the file would land wherever the process runs.
    if (m_userVelourDir.empty()) return;
    CXMLNode root;
    // Only the attributes are read back by ReadVelours, which ignores element names.
    root.SetName(L"SelfDefineVelour");
    for (const CVelour& velour : m_userVelours) {
        CXMLNode node;
        node.SetName(L"Velour");
        node.SetAttribute(L"Name", velour.Name);
        node.SetAttribute(L"Start", CStringHelper::PointToString(velour.Start));
        node.SetAttribute(L"Color", CStringHelper::ColorToString(velour.Color));
        root.AddChild(node);
    }
    CXMLHelper::NodeToFile(root, m_userVelourDir + L"MyVelour.xml");
}

BYTE CVelourManager::GetWindowAlpha() const {
    uint32_t alpha = 255;
    CConfigManager::GetInstance()->GetAppConfig(L"WindowAlpha", alpha);
    // Keeps the window at least partly opaque: a stored 100 reads as 155 and 300 reads as 255.
    return static_cast<BYTE>(std::clamp<uint32_t>(alpha, 155, 255));
}

void CVelourManager::SetWindowAlpha(BYTE alpha) {
    FinishRendering();
    CConfigManager::GetInstance()->SetAppConfig(L"WindowAlpha", uint32_t{alpha});
    // The fade is always redone from the unfaded theme, so repeated changes never compound; 255
    // clears the faded image.
    m_fadedImage = m_themeImage ? Faded(*m_themeImage, alpha) : nullptr;
}

BYTE CVelourManager::GetWhiteBkgAlpha() const {
    bool allowed = true;
    CConfigManager::GetInstance()->GetSysConfig(L"FullTransparentVelour", allowed);
    // When the system setting FullTransparentVelour is false, the result is 0 whatever the app
    // setting holds.
    if (!allowed) return 0;
    uint32_t alpha = 255;
    CConfigManager::GetInstance()->GetAppConfig(L"WhiteBkgAlpha", alpha);
    return static_cast<BYTE>(std::min<uint32_t>(alpha, 255));
}

void CVelourManager::SetWhiteBkgAlpha(BYTE alpha) {
    CConfigManager::GetInstance()->SetAppConfig(L"WhiteBkgAlpha", uint32_t{alpha});
}

// Always FALSE, whatever SetOpenAreo stored.
BOOL CVelourManager::IsOpenAreo() const { return FALSE; }

void CVelourManager::SetOpenAreo(BOOL open) { CConfigManager::GetInstance()->SetAppConfig(L"OpenAreo", open != FALSE); }

plat::Image* CVelourManager::GetThemeImage() const {
    FinishRendering();
    // Null before any SwitchVelour, or when the theme canvas could not be created.
    return m_fadedImage ? m_fadedImage.get() : m_themeImage.get();
}

}  // namespace UI
