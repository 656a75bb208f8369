// The public headers compile together; the two package formats keep their
// own names and values.
#include <gtest/gtest.h>

#include "all_headers.h"

namespace {

TEST(PublicHeaders, TheTwoPackageFormatsKeepTheirOwnConstants) {
    EXPECT_EQ(UI::VELOUR_PACKAGE_MAGIC, 0x12733721u);
    EXPECT_EQ(UI::VELOUR_PACKAGE_HEADER_SIZE, 216u);
    EXPECT_EQ(UI::VELOUR_EXPORT_MAGIC, 0xEB3A819Cu);
    EXPECT_EQ(UI::VELOUR_EXPORT_HEADER_SIZE, 1100u);
}

}  // namespace
