/*
 * Checks how the image manager reports frame counts, frame sizes and nine-patch margins. It reads
 * them from the image tables in the library and application resource trees and, for unlisted
 * images, from the image files themselves. The fixture points resources at a temporary tree and
 * releases the singleton around each test, so all Images() calls within one test share a single
 * manager and whatever it has already measured. A last test covers the helper that splits a
 * resource image into equal frames.
 */
#include <gtest/gtest.h>

#include <string>

#include "image_fixture.h"
#include "plat/text.h"
#include "res_test_support.h"
#include "velourui/ImageManager.h"
#include "velourui/ResourceManager.h"
#include "velourui/VelourUIHelper.h"

namespace {

using UI::CImageManager;
using UI::CPatch;
using UI::CResourceManager;
using UI::CSize;
using velour_test::Png;
using velour_test::ResourceFolders;
using velour_test::TempFolder;
using velour_test::W;
using velour_test::WriteFile;

class ImageTableTest : public ::testing::Test {
protected:
    // The folder is set before the next GetInstance, so the fresh manager reads this test's
    // tables.
    ImageTableTest() : m_res(m_tmp, plat::WideToUtf8(CResourceManager::GetModuleName())) {
        CResourceManager::SetResourceFolder(W(m_tmp / "res"));
        CImageManager::ReleaseInstance();
    }
    ~ImageTableTest() override {
        CImageManager::ReleaseInstance();
        CResourceManager::SetResourceFolder(L"");
    }
    static CImageManager* Images() { return CImageManager::GetInstance(); }

    TempFolder m_tmp;
    ResourceFolders m_res;
};

// Frame width is the file width divided by the frame count, truncated, so 100/3 gives 33. A frame
// count below one is read as one frame. A patch needs all four numbers, otherwise it falls back to
// the default of 7 on every side. A listed file that does not exist measures 0 by 0.
TEST_F(ImageTableTest, ListedImages) {
    const plat::Color grey(128, 128, 128);
    WriteFile(m_res.Library("image\\three.png"), Png(100, 20, grey));
    WriteFile(m_res.Library("image\\zero.png"), Png(50, 10, grey));
    WriteFile(m_res.Library("image\\both.png"), Png(60, 10, grey));
    WriteFile(m_res.Library("value\\image.xml"),
              "<Images>"
              "<I Name=\"three.png\" Frame=\"3\" Patch=\"1,2,3,4\"/>"
              "<I Name=\"zero.png\" Frame=\"0\" Patch=\"1,2,3\"/>"
              "<I Name=\"minus.png\" Frame=\"-2\"/>"
              "<I Name=\"both.png\" Frame=\"2\" Patch=\"5,5,5,5\"/>"
              "</Images>");
    // The application entry has the same Name, so its Frame 3 and absent Patch replace the
    // library's Frame 2 and 5,5,5,5. That gives 60/3=20 and the default patch.
    WriteFile(m_res.Application("value\\image.xml"), "<X><Y Name=\"both.png\" Frame=\"3\"/></X>");

    EXPECT_EQ(Images()->GetImageFrameCount(L"three.png"), 3);
    EXPECT_EQ(Images()->GetImageSize(L"three.png"), CSize(33, 20));
    EXPECT_EQ(Images()->GetImagePatch(L"three.png"), (CPatch{1, 2, 3, 4}));

    EXPECT_EQ(Images()->GetImageFrameCount(L"zero.png"), 1);
    EXPECT_EQ(Images()->GetImageSize(L"zero.png"), CSize(50, 10));
    EXPECT_EQ(Images()->GetImagePatch(L"zero.png"), CPatch());  // three parts: the default 7s

    EXPECT_EQ(Images()->GetImageFrameCount(L"minus.png"), 1);
    EXPECT_EQ(Images()->GetImageSize(L"minus.png"), CSize(0, 0));

    // The application's entry replaces the library's whole.
    EXPECT_EQ(Images()->GetImageFrameCount(L"both.png"), 3);
    EXPECT_EQ(Images()->GetImageSize(L"both.png"), CSize(20, 10));
    EXPECT_EQ(Images()->GetImagePatch(L"both.png"), (CPatch{7, 7, 7, 7}));
}

// An image in no table is measured from its file on first use, as one frame with the default
// patch.
TEST_F(ImageTableTest, UnlistedImagesAreMeasuredOnce) {
    WriteFile(m_res.Application("image\\free.png"), Png(40, 30, plat::Color(1, 2, 3)));
    EXPECT_EQ(Images()->GetImagePatch(L"free.png"), (CPatch{7, 7, 7, 7}));
    EXPECT_EQ(Images()->GetImageSize(L"free.png"), CSize(40, 30));
    EXPECT_EQ(Images()->GetImageFrameCount(L"free.png"), 1);

    // The first lookup of a missing file is remembered. Writing the file afterwards still gives 0
    // by 0 from the same manager.
    EXPECT_EQ(Images()->GetImageSize(L"later.png"), CSize(0, 0));
    WriteFile(m_res.Application("image\\later.png"), Png(4, 4, plat::Color(1, 2, 3)));
    EXPECT_EQ(Images()->GetImageSize(L"later.png"), CSize(0, 0));
    EXPECT_EQ(Images()->GetImageSize(L""), CSize(0, 0));
}

// The width is divided by the frame count and truncated, so 120/7 gives 17. A count of 0 is
// treated as a single frame, and a missing or empty name gives 0 by 0.
TEST_F(ImageTableTest, FrameSizeOfAResourceImage) {
    WriteFile(m_res.Library("image\\strip.png"), Png(120, 8, plat::Color(1, 2, 3)));
    EXPECT_EQ(UI::CVelourUIHelper::GetImageFrameSize(L"strip.png", 4), CSize(30, 8));
    EXPECT_EQ(UI::CVelourUIHelper::GetImageFrameSize(L"strip.png", 0), CSize(120, 8));
    EXPECT_EQ(UI::CVelourUIHelper::GetImageFrameSize(L"strip.png", 7), CSize(17, 8));
    EXPECT_EQ(UI::CVelourUIHelper::GetImageFrameSize(L"none.png", 4), CSize(0, 0));
    EXPECT_EQ(UI::CVelourUIHelper::GetImageFrameSize(L"", 4), CSize(0, 0));
}

}  // namespace
