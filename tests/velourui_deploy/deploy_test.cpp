// Programs find their resources beside their executable, whatever folder
// they are started from: as built, and installed under any prefix.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

#include "res_test_support.h"

namespace {

using velour_test::TempFolder;

// Built programs are placed in the bin folder under the build tree.
const std::string kBin = std::string(VELOUR_BINARY_DIR) + "/bin";

struct Outcome {
    int status = -1;
    std::string output;
};

// Runs the command with its working folder at cwd; its output and status.
Outcome RunIn(const std::filesystem::path& cwd, const std::string& command) {
    Outcome run;
    // Single quotes keep spaces in the path intact. 2>&1 merges error output into the captured
    // text, so failures show in the assertion messages.
    const std::string line = "cd '" + cwd.string() + "' && " + command + " 2>&1";
    FILE* pipe = ::popen(line.c_str(), "r");
    // If popen fails, the status stays -1 and the output stays empty.
    if (!pipe) return run;
    std::array<char, 4096> buffer;
    size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) run.output.append(buffer.data(), n);
    // pclose returns the shell's wait status, so 0 means the command exited with 0.
    run.status = ::pclose(pipe);
    return run;
}

void ExpectResolved(const Outcome& run, const std::filesystem::path& bin) {
    EXPECT_EQ(run.status, 0) << run.output;
    // The folder must be the res folder beside the program, not anything under the working folder.
    EXPECT_NE(run.output.find("folder=" + bin.string() + "/res/"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("image=1"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("layout=1"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("string=Cancel"), std::string::npos) << run.output;
}

TEST(Deployment, ABuiltProgramStartedElsewhereFindsItsResources) {
    TempFolder elsewhere;
    // Started from an empty temporary folder, so no resource can be found through the working
    // folder.
    ExpectResolved(RunIn(elsewhere.Path(), "'" + kBin + "/velour_resource_probe'"), kBin);
    EXPECT_TRUE(std::filesystem::is_directory(kBin + "/velour"));
}

TEST(Deployment, TheInstalledTreeRunsFromAnyPrefix) {
    TempFolder root;
    const std::filesystem::path first = root.Path() / "first";
    const std::string install = std::string("'") + VELOUR_CMAKE_COMMAND + "' --install '" + VELOUR_BINARY_DIR +
                                "' --prefix '" + first.string() + "'";
    Outcome run = RunIn(root.Path(), install);
    ASSERT_EQ(run.status, 0) << run.output;
    // The probe is installed separately, as its own component, into the same prefix.
    run = RunIn(root.Path(), install + " --component velour_test_probe");
    ASSERT_EQ(run.status, 0) << run.output;
    const std::filesystem::path program = VELOUR_PROGRAM_DIR;
    for (const char* part : {"res/VelourUI/value/image.xml", "velour", "libVelourUI.so"})
        EXPECT_TRUE(std::filesystem::exists(first / program / part)) << part;
    // Moved as a whole, it still finds its library and resources.
    const std::filesystem::path moved = root.Path() / "moved";
    // The whole installed prefix is renamed; the probe must then resolve everything under the new
    // path.
    std::filesystem::rename(first, moved);
    ExpectResolved(RunIn(root.Path(), "'" + (moved / program / "velour_resource_probe").string() + "'"),
                   moved / program);
}

}  // namespace
