// Headless windows, monitors and input for the library's system helpers.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "plat/user.h"
#include "plat/user_headless.h"
#include "velourui/MonitorManager.h"

namespace velour_test {

namespace headless = plat::headless;

// The test program's own home, XDG folders and TMPDIR, removed at the end,
// and a handler for web and mail addresses that only writes down what it was
// given (to Root()/launched.txt).
std::filesystem::path Root();
// Lines the address handler wrote so far.
std::vector<std::string> LaunchedAddresses();
std::string ReadBytes(const std::filesystem::path& path);
void WriteBytes(const std::filesystem::path& path, const std::string& bytes);

class SystemTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A top-level popup window (WS_VISIBLE unless hidden is asked for).
    HWND MakeWindow(int32_t x, int32_t y, int32_t cx, int32_t cy, bool visible = true);
    // Dispatches what is queued, so that key state follows injected keys.
    void Pump();
    // Sets the monitors and lists them again.
    void UseMonitors(const std::vector<RECT>& full, const std::vector<RECT>& work = {});

    std::vector<HWND> m_windows;
};

}  // namespace velour_test
