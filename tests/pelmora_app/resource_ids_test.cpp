// Every string, image, layout and menu that the client's sources and layouts
// name exists in the shipped resources, strings in both languages.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>

namespace {

namespace fs = std::filesystem;
const fs::path kSource = VELOUR_SOURCE_DIR;
const fs::path kRes = kSource / "res/Pelmora";
// Images are looked up on the client's side first, then on the library's.
const fs::path kLibraryRes = kSource / "res/VelourUI";

std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::set<std::string> Matches(const std::string& text, const std::regex& pattern, int group = 0) {
    std::set<std::string> out;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern); it != std::sregex_iterator(); ++it)
        out.insert((*it)[group].str());
    return out;
}

// The texts the client's sources and resources name.
std::string ClientTexts() {
    std::string all;
    for (const fs::path& dir : {kSource / "src/pelmora/app", kSource / "src/pelmora/services", kRes / "layout",
                                kRes / "menu"})
        for (const auto& entry : fs::recursive_directory_iterator(dir))
            if (entry.is_regular_file()) all += Read(entry.path()) + "\n";
    return all;
}

TEST(ClientResources, EveryStringIdResolvesInBothLanguages) {
    const std::set<std::string> ids = Matches(ClientTexts(), std::regex("IDS_[A-Za-z0-9_]+"));
    ASSERT_FALSE(ids.empty());
    for (const char* language : {"en", "zh-Hans"}) {
        const std::string table = Read(kRes / "string" / language / "string.xml");
        ASSERT_FALSE(table.empty()) << language;
        const std::set<std::string> defined =
            Matches(table, std::regex("<String Id=\"(IDS_[A-Za-z0-9_]+)\">[^<]+</String>"), 1);
        for (const std::string& id : ids) EXPECT_TRUE(defined.count(id)) << id << " missing in " << language;
    }
}

TEST(ClientResources, EveryImageLayoutAndMenuNamedExists) {
    const std::string texts = ClientTexts();
    for (const std::string& name : Matches(texts, std::regex("Image=\"([^\"]+)\""), 1)) {
        std::string path = name;
        std::replace(path.begin(), path.end(), '\\', '/');
        EXPECT_TRUE(fs::exists(kRes / "image" / path) || fs::exists(kLibraryRes / "image" / path)) << name;
    }
    for (const std::string& name : Matches(texts, std::regex("L\"([A-Za-z]+\\.xml)\""), 1)) {
        EXPECT_TRUE(fs::exists(kRes / "layout" / name) || fs::exists(kRes / "menu" / name)) << name;
    }
    for (const std::string& name : Matches(texts, std::regex("L\"([A-Za-z]+\\.png)\""), 1))
        EXPECT_TRUE(fs::exists(kRes / "image" / name)) << name;
    // The neutral flag stands in for any code that is not a plain word.
    EXPECT_TRUE(fs::exists(kRes / "image/flag/ALL.png"));
}

TEST(ClientResources, DesktopEntryNamesTheProgramAndIcon) {
    const std::string entry = Read(kRes / "pelmora.desktop");
    EXPECT_NE(entry.find("[Desktop Entry]"), std::string::npos);
    EXPECT_NE(entry.find("Exec="), std::string::npos);
    EXPECT_NE(entry.find("Icon=pelmora"), std::string::npos);
    EXPECT_TRUE(fs::exists(kRes / "image/Pelmora.png"));
    // A task bar finds the entry of a window by its WM_CLASS, which the
    // windows take from the executable's name with a capital first letter.
    std::smatch exec, wmClass;
    ASSERT_TRUE(std::regex_search(entry, exec, std::regex("\nExec=([^ \n]+)")));
    ASSERT_TRUE(std::regex_search(entry, wmClass, std::regex("\nStartupWMClass=([^\n]+)")));
    std::string expected = fs::path(exec[1].str()).filename().string();
    expected[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(expected[0])));
    EXPECT_EQ(wmClass[1].str(), expected);
}

}  // namespace
