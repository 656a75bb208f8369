/*
 * Checks that, with the resource type set to embedded packages, text and images come from the
 * packages built into the test program, and that the colour id defined on both sides resolves to
 * the application's value.
 */
#include <gtest/gtest.h>

#include "plat/image.h"
#include "velourui/ColorManager.h"
#include "velourui/ResourceManager.h"

namespace {

using UI::CResourceManager;

TEST(EmbeddedPackages, BothSidesReadFromTheProgram) {
    CResourceManager::SetResType(UI::ResTypeRcPackage);
    CResourceManager* rm = CResourceManager::GetInstance();
    EXPECT_EQ(rm->GetText(L"value\\color.xml", TRUE), L"<Colors><Color Id=\"ID_A\">1,2,3</Color></Colors>");
    EXPECT_EQ(rm->GetText(L"value\\color.xml", FALSE), L"<Colors><Color Id=\"ID_A\">4,5,6</Color></Colors>");
    plat::Image* dot = rm->GetImage(L"dot.png");
    ASSERT_NE(dot, nullptr);
    EXPECT_EQ(dot->GetLastStatus(), plat::Status::Ok);
    EXPECT_EQ(UI::CColorManager::GetInstance()->GetColor(L"ID_A"), plat::Color(4, 5, 6));
    CResourceManager::SetResType(UI::ResTypeFile);
}

}  // namespace
