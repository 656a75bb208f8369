#include "pelmora_test_support.h"
#include "services/system/DataFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

using pelmora_test::TempFolder;

namespace {

// Sets an environment variable for one scope (unset when the value is empty).
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) ::setenv(name, value->c_str(), 1);
        else ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_) ::setenv(name_, old_->c_str(), 1);
        else ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

}  // namespace

// The installed client keeps its data in the user's folder whoever runs it
// (these tests run as root too, who can write into /usr): never among the
// installed files.
TEST(ClientDataFolder, InstalledProgramUsesTheUsersDataFolder) {
    TempFolder home;
    ScopedEnv h("HOME", home.Path());
    {
        ScopedEnv x("XDG_DATA_HOME", std::nullopt);
        for (const char* installed : {"/usr/lib/pelmora/", "/usr/local/lib/pelmora/", "/opt/pelmora/", "/usr/lib/pelmora"})
            EXPECT_EQ(ClientDataFolder(Wide(installed)), Wide(home.Path() + "/.local/share/Pelmora/")) << installed;
    }
    {
        ScopedEnv x("XDG_DATA_HOME", home.File("data"));
        EXPECT_EQ(ClientDataFolder(L"/usr/lib/pelmora/"), Wide(home.File("data") + "/Pelmora/"));
    }
    {
        // A relative XDG_DATA_HOME is invalid: the default is used.
        ScopedEnv x("XDG_DATA_HOME", "relative/data");
        EXPECT_EQ(ClientDataFolder(L"/usr/lib/pelmora/"), Wide(home.Path() + "/.local/share/Pelmora/"));
    }
}

// A build tree or a portable copy in a writable folder keeps its data beside
// the program; a link to the installed program is the installed program.
TEST(ClientDataFolder, WritableCopyKeepsItsDataBesideTheProgram) {
    TempFolder home, copy;
    ScopedEnv h("HOME", home.Path());
    ScopedEnv x("XDG_DATA_HOME", std::nullopt);
    EXPECT_EQ(ClientDataFolder(Wide(copy.Path() + "/")), Wide(copy.Path() + "/"));
    EXPECT_EQ(ClientDataFolder(Wide(copy.Path())), Wide(copy.Path() + "/"));
    std::filesystem::create_directory_symlink("/usr/lib", copy.File("link"));
    EXPECT_EQ(ClientDataFolder(Wide(copy.File("link") + "/")), Wide(home.Path() + "/.local/share/Pelmora/"));
}
