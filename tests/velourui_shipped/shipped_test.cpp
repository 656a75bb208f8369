// The library's own resources and the default velour, as they ship.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "plat/image.h"
#include "plat/text.h"
#include "res_test_support.h"
#include "velourui/ColorManager.h"
#include "velourui/FontManager.h"
#include "velourui/ImageManager.h"
#include "velourui/ResourceManager.h"
#include "velourui/VelourManager.h"
#include "velourui/XMLHelper.h"
#include "velourui/XMLNode.h"

namespace {

using UI::CResourceManager;
using velour_test::TempFolder;
using velour_test::W;

// Source tree path fixed at build time. The shipped resources are read from it in place.
const std::string kSource = VELOUR_SOURCE_DIR;

class ShippedTest : public ::testing::Test {
protected:
    ShippedTest() {
        // The library's side from the source tree; no application side.
        std::filesystem::create_directories(m_tmp / "res");
        // A symlink rather than a copy, so the test reads exactly the files in the source tree.
        std::filesystem::create_directory_symlink(kSource + "/res/VelourUI", m_tmp / "res/VelourUI");
        CResourceManager::SetResourceFolder(W(m_tmp / "res"));
        // Released so that each manager reloads its tables from the folder set here instead of
        // keeping what an earlier test loaded.
        UI::CColorManager::ReleaseInstance();
        UI::CFontManager::ReleaseInstance();
        UI::CImageManager::ReleaseInstance();
    }
    ~ShippedTest() override {
        UI::CColorManager::ReleaseInstance();
        UI::CFontManager::ReleaseInstance();
        UI::CImageManager::ReleaseInstance();
        // The velour manager and its root are reset as well, since DefaultVelourHasItsPictures
        // changes both.
        UI::CVelourManager::ReleaseInstance();
        UI::CVelourManager::SetVelourRoot(L"");
        CResourceManager::SetResType(UI::ResTypeFile);
        CResourceManager::SetResourceFolder(L"");
    }
    TempFolder m_tmp;
};

TEST_F(ShippedTest, ValueFilesDefineTheBasicIds) {
    UI::CColorManager* colors = UI::CColorManager::GetInstance();
    const plat::Color red(255, 0, 0);
    for (const wchar_t* id : {L"ID_COLOR_TEXT", L"ID_COLOR_WHITE", L"ID_COLOR_TEXT_LIGHT", L"ID_COLOR_LINE",
                              L"ID_COLOR_BKG", L"ID_COLOR_HYPERLINK"}) {
        // No basic colour may come back as pure red.
        EXPECT_FALSE(colors->GetColor(id) == red) << plat::WideToUtf8(id);
    }
    EXPECT_EQ(colors->GetColor(L"ID_COLOR_WHITE"), plat::Color(255, 255, 255));

    UI::CFontManager* fonts = UI::CFontManager::GetInstance();
    EXPECT_FALSE(fonts->GetFontFamily().empty());
    // ID_FONT_NORMAL has a height of -12, and the bold font must weigh more than the normal one.
    EXPECT_EQ(fonts->GetLogFont(L"ID_FONT_NORMAL").lfHeight, -12);
    EXPECT_GT(fonts->GetLogFont(L"ID_FONT_BOLD").lfWeight, fonts->GetLogFont(L"ID_FONT_NORMAL").lfWeight);

    plat::Image* error = CResourceManager::GetInstance()->GetImage(L"Error.png");
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->GetLastStatus(), plat::Status::Ok);
    // The picture must load, and the image manager must report it as 48 by 48.
    EXPECT_EQ(UI::CImageManager::GetInstance()->GetImageSize(L"Error.png"), UI::CSize(48, 48));
}

TEST_F(ShippedTest, PackedResourcesReadTheSame) {
    // The folder's texts are read first as the reference. The same folder is then packed and read
    // again from the package file.
    const std::wstring color = CResourceManager::GetInstance()->GetText(L"value\\color.xml", TRUE);
    const std::wstring font = CResourceManager::GetInstance()->GetText(L"value\\font.xml", TRUE);
    ASSERT_FALSE(color.empty());
    std::filesystem::create_directories(m_tmp / "pkg");
    const std::string command = std::string(VELOUR_BINARY_DIR) + "/bin/velour_pack '" + kSource +
                                "/res/VelourUI' '" + (m_tmp / "pkg/VelourUI.res") + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    CResourceManager::SetResourceFolder(W(m_tmp / "pkg"));
    CResourceManager::SetResType(UI::ResTypeFilePackage);
    EXPECT_EQ(CResourceManager::GetInstance()->GetText(L"value\\color.xml", TRUE), color);
    EXPECT_EQ(CResourceManager::GetInstance()->GetText(L"value\\font.xml", TRUE), font);
    ASSERT_NE(CResourceManager::GetInstance()->GetImage(L"Error.png"), nullptr);
    EXPECT_EQ(CResourceManager::GetInstance()->GetImage(L"Error.png")->GetWidth(), 48);
}

// Every id that the library's sources and shipped layouts name, by kind, with
// the files that name it.
struct NamedIds {
    // Each map goes from an id or file name to the set of files that name it, so a failure can say
    // where the name came from.
    std::map<std::string, std::set<std::string>> strings, colors, fonts, images, layouts;
};

// The lines of a file that can name an id; the rest is skipped to keep the
// expressions fast.
std::string ReadAll(const std::filesystem::path& path) {
    // Keeps a line only if it holds ID or a picture or layout extension. A line holding only
    // braces is dropped, while one holding L"Close.png" is kept.
    std::ifstream in(path, std::ios::binary);
    std::string line, out;
    while (std::getline(in, line)) {
        if (line.find("ID") != std::string::npos || line.find(".png") != std::string::npos ||
            line.find(".gif") != std::string::npos || line.find(".jpg") != std::string::npos ||
            line.find(".xml") != std::string::npos)
            out += line + "\n";
    }
    return out;
}

// Adds every match of pattern in text, taking capture group group (0 for the whole match), and
// records where as one of the files naming it.
void Collect(const std::string& text, const std::regex& pattern, int group, const std::string& where,
             std::map<std::string, std::set<std::string>>& into) {
    for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern); it != std::sregex_iterator(); ++it)
        into[(*it)[group].str()].insert(where);
}

// Scans the .cpp and .h files of the library sources and each file directly in the shipped layout
// folder. It then adjusts the colour, image and layout sets for names that are computed or built
// at run time.
NamedIds WalkLibrary() {
    NamedIds ids;
    // Whole-word matches only, so IDS_OK is found but XIDS_OK is not.
    const std::regex strings(R"(\bIDS_[A-Z0-9_]+\b)");
    const std::regex colors(R"(\bID_COLOR_[A-Z0-9_]+\b)");
    const std::regex fonts(R"(\bID_FONT_[A-Z0-9_]+\b)");
    // In code, a literal that is a whole picture or layout name; velour
    // files (theme.png, velour.xml) are lower-case and not resources.
    const std::regex codeImages(R"(L"([A-Z][A-Za-z0-9_]*\.(png|gif|jpg))\")");
    const std::regex codeLayouts(R"(L"([A-Z][A-Za-z0-9_]*\.xml)\")");
    // In layouts, any attribute value that names one.
    const std::regex xmlImages(R"(=\"([^\"\\/]+\.(png|gif|jpg))\")");
    const std::regex xmlLayouts(R"(=\"([^\"\\/]+\.xml)\")");
    const std::filesystem::path source(kSource);
    // Source code is read with the code patterns. Layouts are read below with attribute patterns
    // instead.
    for (const char* dir : {"src/velourui", "src/include/velourui"}) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(source / dir)) {
            const std::string ext = entry.path().extension().string();
            if (ext != ".cpp" && ext != ".h") continue;
            const std::string text = ReadAll(entry.path());
            // Paths are kept relative to the source tree so that failure messages stay short.
            const std::string where = std::filesystem::relative(entry.path(), source).string();
            Collect(text, strings, 0, where, ids.strings);
            Collect(text, colors, 0, where, ids.colors);
            Collect(text, fonts, 0, where, ids.fonts);
            Collect(text, codeImages, 1, where, ids.images);
            Collect(text, codeLayouts, 1, where, ids.layouts);
        }
    }
    // Not recursive, so only files directly in the layout folder are read.
    for (const auto& entry : std::filesystem::directory_iterator(source / "res/VelourUI/layout")) {
        const std::string text = ReadAll(entry.path());
        const std::string where = std::filesystem::relative(entry.path(), source).string();
        Collect(text, strings, 0, where, ids.strings);
        Collect(text, colors, 0, where, ids.colors);
        Collect(text, fonts, 0, where, ids.fonts);
        Collect(text, xmlImages, 1, where, ids.images);
        Collect(text, xmlLayouts, 1, where, ids.layouts);
    }
    // Made at run time from the velour's colour, not read from a file.
    for (auto it = ids.colors.begin(); it != ids.colors.end();) {
        // Drops ID_COLOR_AUTO and ID_COLOR_DEFAULT followed only by digits, such as
        // ID_COLOR_DEFAULT3. ID_COLOR_DEFAULT_X stays, because regex_match needs the whole name to
        // match.
        const bool computed = it->first == "ID_COLOR_AUTO" || std::regex_match(it->first, std::regex("ID_COLOR_DEFAULT[0-9]*"));
        it = computed ? ids.colors.erase(it) : std::next(it);
    }
    // The system buttons build their picture names from a stem and the set.
    for (const char* stem : {"Close", "Max", "Restore", "Min", "Velour", "TopMost", "NoTopMost", "Menu", "Feed", "Help"})
        for (const char* set : {"", "2"}) ids.images[std::string(stem) + set + ".png"].insert("VelourSysBar.cpp");
    // The velour manager's list of the user's own velours, not a layout.
    ids.layouts.erase("MyVelour.xml");
    return ids;
}

// The Id attributes of the entries of a shipped value or string table.
std::set<std::string> TableIds(const std::wstring& resourceId, const wchar_t* attribute) {
    // Parses the library side's copy of resourceId and collects the attribute's values from
    // elements at every depth below the root, skipping elements without the attribute.
    UI::CXMLNode root;
    UI::CXMLHelper::StringToNode(root, CResourceManager::GetInstance()->GetText(resourceId, TRUE));
    std::set<std::string> out;
    // Held in a std::function so that the lambda can call itself for each child's children.
    std::function<void(const UI::CXMLNode&)> walk = [&](const UI::CXMLNode& node) {
        for (const UI::CXMLNode& child : node.GetChildren()) {
            const std::wstring id = child.GetAttribute(attribute);
            if (!id.empty()) out.insert(plat::WideToUtf8(id));
            walk(child);
        }
    };
    walk(root);
    return out;
}

// Joins file names with commas, so {a.cpp, b.h} gives "a.cpp, b.h".
std::string Where(const std::set<std::string>& files) {
    std::string out;
    for (const std::string& f : files) out += (out.empty() ? "" : ", ") + f;
    return out;
}

TEST_F(ShippedTest, EveryIdTheLibraryNamesResolves) {
    const NamedIds ids = WalkLibrary();
    // If a scan found nothing, every loop below would pass without checking anything.
    ASSERT_FALSE(ids.strings.empty());
    ASSERT_FALSE(ids.images.empty());
    ASSERT_FALSE(ids.layouts.empty());
    // Every string id must exist in both the Simplified Chinese and the English string tables.
    for (const wchar_t* language : {L"zh-Hans", L"en"}) {
        const std::set<std::string> table = TableIds(std::wstring(L"string\\") + language + L"\\string.xml", L"Id");
        for (const auto& [id, files] : ids.strings)
            EXPECT_TRUE(table.count(id)) << "string " << id << " (" << plat::WideToUtf8(language) << ") named in "
                                         << Where(files);
    }
    const std::set<std::string> colors = TableIds(L"value\\color.xml", L"Id");
    for (const auto& [id, files] : ids.colors) EXPECT_TRUE(colors.count(id)) << "colour " << id << " named in " << Where(files);
    const std::set<std::string> fonts = TableIds(L"value\\font.xml", L"Id");
    for (const auto& [id, files] : ids.fonts) EXPECT_TRUE(fonts.count(id)) << "font " << id << " named in " << Where(files);
    // Each named picture must load without error through the resource manager.
    for (const auto& [name, files] : ids.images) {
        const std::wstring wide = plat::Utf8ToWide(name);
        const plat::Image* image = CResourceManager::GetInstance()->GetImage(wide);
        EXPECT_TRUE(image && image->GetLastStatus() == plat::Status::Ok) << "image " << name << " named in " << Where(files);
        if (!image) continue;
        // Frames split the picture's width evenly.
        const int32_t frames = UI::CImageManager::GetInstance()->GetImageFrameCount(wide);
        EXPECT_TRUE(frames >= 1 && image->GetWidth() % frames == 0) << "image " << name << " frames " << frames;
    }
    for (const auto& [name, files] : ids.layouts) {
        UI::CXMLNode root;
        // A name is looked up under layout first and then under menu, since a view's menu names a
        // menu file.
        std::wstring text = CResourceManager::GetInstance()->GetText(L"layout\\" + plat::Utf8ToWide(name), TRUE);
        // A view's menu names a menu file, which lives in the menu folder.
        if (text.empty()) text = CResourceManager::GetInstance()->GetText(L"menu\\" + plat::Utf8ToWide(name), TRUE);
        UI::CXMLHelper::StringToNode(root, text);
        // A named root element is taken as proof that the file was found and parsed.
        EXPECT_FALSE(root.GetName().empty()) << "layout " << name << " named in " << Where(files);
    }
}

TEST_F(ShippedTest, DefaultVelourHasItsPictures) {
    // The velour folder is named after the program; this one is the test's.
    const std::string module = plat::WideToUtf8(CResourceManager::GetModuleName());
    std::filesystem::create_directories(m_tmp / "velour");
    // The default velour's source folder is linked under the module's name, where the velour
    // manager looks for it.
    std::filesystem::create_directory_symlink(kSource + "/velour/Pelmora", m_tmp / ("velour/" + module));
    UI::CVelourManager::SetVelourRoot(W(m_tmp / "velour"));
    UI::CVelourManager* velours = UI::CVelourManager::GetInstance();
    // FindVelour must return the velour whose Name is default.
    const UI::CVelour velour = velours->FindVelour(L"default");
    ASSERT_EQ(velour.Name, L"default");
    const std::wstring folder = velours->GetVelourFolder(L"default");
    for (const wchar_t* file : {L"theme.png", L"thumb.png"}) {
        // Both pictures in the velour's folder must decode without error.
        EXPECT_EQ(plat::Image::FromFile(folder + file)->GetLastStatus(), plat::Status::Ok) << plat::WideToUtf8(file);
    }
    velours->SwitchVelour(L"default", FALSE);
    ASSERT_NE(velours->GetThemeImage(), nullptr);
    // After switching, a theme picture must exist, and one of its pixels must differ from the
    // velour's colour.
    EXPECT_FALSE(velours->GetThemeImage()->GetPixel(10, 10) == velour.Color);  // the picture, not plain colour
}

}  // namespace
