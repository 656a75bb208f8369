// Shared fixture of the stock window tests: resources in a temporary folder,
// the library's window class, a main dialog for the timers, and clean-up of
// every window after each test.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "plat/text.h"
#include "plat/user.h"
#include "plat/user_headless.h"
#include "res_test_support.h"
#include "velourui/VelourDialog.h"

namespace stock_test {

class StockTest : public ::testing::Test {
protected:
    StockTest();
    ~StockTest() override;

    // A library-side resource file (id with backslashes).
    void Resource(const std::string& id, const std::string& bytes);
    // Forgets loaded resources so that files written since are read.
    void ReloadResources();
    // Takes and dispatches until the queue is empty.
    static void Pump();
    // Lets ms milliseconds of the test clock pass in 5 ms steps, handling
    // what falls due after each.
    static void Run(uint32_t ms);
    // A shown popup dialog at (x, y) with a client area of w x h, made the
    // main window. Deletes itself with its window.
    UI::CVelourDialog* MainDialog(int32_t x, int32_t y, int32_t w, int32_t h);
    static UI::CRect WindowRect(HWND hwnd);
    static BOOL IsShown(HWND hwnd);

    velour_test::TempFolder m_tmp;
    velour_test::ResourceFolders m_res;
};

}  // namespace stock_test
