// Temporary folders and files for tests of files and resources.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "plat/text.h"

namespace velour_test {

// A fresh folder under the system temporary folder, removed with its content.
class TempFolder {
public:
    // mkdtemp replaces the trailing XXXXXX in the buffer with a unique suffix and creates the
    // folder, so each fixture gets its own. A failure throws, so no test runs without its folder.
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "velour-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        m_path = pattern;
    }
    // Owner permissions are added back first, so remove_all can go into folders a test made
    // unreadable. The error_code overloads keep the destructor from throwing.
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::permissions(m_path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(m_path, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& Path() const { return m_path; }
    // Joins a name under the folder as a string, e.g. tmp / "res" gives "<folder>/res".
    std::string operator/(const std::string& name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};

// Missing parent folders are made first, and an existing file is truncated. It throws when either
// the open or the write failed.
inline void WriteFile(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

// Returns the whole file, byte for byte, with no newline translation.
inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::wstring W(const std::string& utf8) { return plat::Utf8ToWide(utf8); }

// Resource folders in a temporary folder: Library("x") and Application("x")
// are the files of resource id x on each side (backslashes become "/").
class ResourceFolders {
public:
    // The library side is always "res/VelourUI" and the application side is "res/<module>". Both
    // are made at once, so files can be written under either straight away.
    explicit ResourceFolders(const TempFolder& root, const std::string& module)
        : m_library(root / "res/VelourUI"), m_application(root / ("res/" + module)) {
        std::filesystem::create_directories(m_library);
        std::filesystem::create_directories(m_application);
    }
    // For example, Library("layout\\main.xml") gives "<root>/res/VelourUI/layout/main.xml".
    std::string Library(const std::string& id) const { return m_library + "/" + Slashes(id); }
    std::string Application(const std::string& id) const { return m_application + "/" + Slashes(id); }

private:
    // Takes id by value so the conversion works on a copy.
    static std::string Slashes(std::string id) {
        for (char& c : id) {
            if (c == '\\') c = '/';
        }
        return id;
    }
    std::string m_library;
    std::string m_application;
};

}  // namespace velour_test
