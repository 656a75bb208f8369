// Dialog tests with the client's shipped resources: a temporary resource
// folder whose library and application sides link to the build's placed
// res/VelourUI and res/Pelmora (flags included).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "plat/text.h"
#include "plat/user.h"
#include "plat/user_headless.h"
#include "res_test_support.h"
#include "velourui/Geometry.h"

namespace picker_test {

class PickerTest : public ::testing::Test {
protected:
    PickerTest();
    ~PickerTest() override;

    // Takes and dispatches until the queue is empty.
    static void Pump();
    // Clicks the middle of a view of a window.
    static void ClickView(HWND hwnd, const UI::CRect& rect);

    velour_test::TempFolder m_tmp;
};

// The build's placed resources.
std::string PlacedResources();

}  // namespace picker_test
