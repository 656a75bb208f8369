// The control tests use the shared view fixture under their own names.
#pragma once

#include "view_fixture.h"

namespace controls_test {
using namespace view_test;
using ControlsTest = view_test::ViewTest;
}  // namespace controls_test
