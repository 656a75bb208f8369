// The list tests use the shared view fixture under their own names.
#pragma once

#include "view_fixture.h"

namespace lists_test {
using namespace view_test;
using ListsTest = view_test::ViewTest;
}  // namespace lists_test
