// Shared fixtures of the layout tests: resource folders with layout files
// in a temporary folder, and views of a fixed measure.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "res_test_support.h"
#include "velourui/Geometry.h"
#include "velourui/VelourView.h"

namespace layouts_test {

// A plain view under parent with the given layout size (pixels, WrapContent
// or FillParent) and id.
UI::CVelourView* Sized(UI::CVelourView* parent, int32_t width, int32_t height, int32_t id = 0);

// Resource folders for one test; layouts are written on the application's
// side unless library is set.
class ResourceTest : public ::testing::Test {
protected:
    ResourceTest();
    ~ResourceTest() override;

    void Layout(const std::string& name, const std::string& xml, bool library = false);
    void Write(const std::string& id, const std::string& bytes, bool library = false);

    velour_test::TempFolder m_tmp;
    velour_test::ResourceFolders m_res;
};

}  // namespace layouts_test
