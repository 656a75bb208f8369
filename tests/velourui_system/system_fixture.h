// Headless windows, monitors and input for the library's system helpers.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "plat/user.h"
#include "plat/user_headless.h"
#include "velourui/MonitorManager.h"

namespace velour_test {

namespace headless = plat::headless;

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
