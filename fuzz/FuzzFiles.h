// A private scratch folder for targets whose parser reads a file.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fuzz {

inline const std::string& ScratchFolder() {
    // Never destroyed: the exit handler that removes the folder still reads it.
    static const std::string* folder = [] {
        auto* path = new std::string((std::filesystem::temp_directory_path() / "velour-fuzz-XXXXXX").string());
        if (mkdtemp(path->data()) == nullptr) abort();
        std::atexit([] {
            std::error_code error;
            std::filesystem::remove_all(ScratchFolder(), error);
        });
        return path;
    }();
    return *folder;
}

// Replaces the file with the bytes; its path.
inline std::string WriteScratch(const std::string& name, const std::string& bytes) {
    const std::string path = ScratchFolder() + "/" + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) abort();
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) abort();
    std::fclose(f);
    return path;
}

// Empties a folder under the scratch folder.
inline void ClearScratch(const std::string& name) {
    std::error_code error;
    std::filesystem::remove_all(ScratchFolder() + "/" + name, error);
}

}  // namespace fuzz
