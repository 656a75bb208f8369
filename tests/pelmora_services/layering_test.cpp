// The service folders depend one way: no folder reaches, through any chain
// of includes, back into itself. A reach upward (a helper used from a lower
// folder while it lives in a higher one) is named with the file that makes it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// folder -> folder it includes -> one file that does it
using Reaches = std::map<std::string, std::map<std::string, std::string>>;

Reaches ReadReaches(const fs::path& services) {
    Reaches reaches;
    const std::regex include(R"(^\s*#\s*include\s*"services/([a-z_]+)/)");
    for (const auto& entry : fs::recursive_directory_iterator(services)) {
        if (!entry.is_regular_file()) continue;
        const std::string ext = entry.path().extension().string();
        if (ext != ".cpp" && ext != ".h") continue;
        const std::string folder = fs::relative(entry.path(), services).begin()->string();
        std::ifstream in(entry.path());
        std::smatch m;
        for (std::string line; std::getline(in, line);)
            if (std::regex_search(line, m, include) && m[1] != folder)
                reaches[folder].emplace(m[1], fs::relative(entry.path(), services).string());
    }
    return reaches;
}

// A cycle as "a -> b (file) -> ... -> a", or "" when there is none.
std::string FindCycle(const Reaches& reaches) {
    std::map<std::string, int> state;  // 1: on the path, 2: done
    std::vector<std::string> path;
    std::string found;
    std::function<bool(const std::string&)> visit = [&](const std::string& folder) {
        state[folder] = 1;
        path.push_back(folder);
        auto it = reaches.find(folder);
        if (it != reaches.end())
            for (const auto& [next, file] : it->second) {
                if (state[next] == 1) {
                    auto from = std::find(path.begin(), path.end(), next);
                    for (auto p = from; p != path.end(); ++p) {
                        const std::string to = p + 1 == path.end() ? next : *(p + 1);
                        found += *p + " -> " + to + " (" + reaches.at(*p).at(to) + ")\n";
                    }
                    return true;
                }
                if (state[next] == 0 && visit(next)) return true;
            }
        path.pop_back();
        state[folder] = 2;
        return false;
    };
    for (const auto& [folder, unused] : reaches)
        if (state[folder] == 0 && visit(folder)) break;
    return found;
}

TEST(ServiceLayers, FindCycleNamesTheFilesOfACycle) {
    const Reaches none = {{"engine", {{"system", "engine/a.cpp"}}}, {"system", {{"settings", "system/b.cpp"}}}};
    EXPECT_EQ(FindCycle(none), "");
    const Reaches cycle = {{"engine", {{"system", "engine/a.cpp"}}},
                           {"system", {{"engine", "system/c.cpp"}, {"settings", "system/b.cpp"}}}};
    EXPECT_EQ(FindCycle(cycle), "engine -> system (engine/a.cpp)\nsystem -> engine (system/c.cpp)\n");
}

TEST(ServiceLayers, TheServiceFoldersFormNoCycle) {
    const fs::path services = fs::path(VELOUR_SOURCE_DIR) / "src/pelmora/services";
    ASSERT_TRUE(fs::is_directory(services)) << services;
    const Reaches reaches = ReadReaches(services);
    ASSERT_FALSE(reaches.empty());
    EXPECT_EQ(FindCycle(reaches), "");
}

}  // namespace
