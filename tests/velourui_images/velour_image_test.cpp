/*
 * Checks CVelourImage, which loads a still or animated picture, can fit it into a box, and drives
 * animation through a CVelourImageOwner. Play asks the owner to arm a timer with the current
 * frame's delay. Tick advances the headless clock and, when IsNeedSelectNextActiveFrame agrees,
 * calls SelectNextActiveFrame; that step redraws the visible CImageObject views and asks the owner
 * again with the next delay. Stop kills the timer and goes back to frame 0. Each test starts with
 * the resource folder set and the clock at 1000.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "image_fixture.h"
#include "plat/image.h"
#include "plat/text.h"
#include "plat/user.h"
#include "plat/user_headless.h"
#include "res_test_support.h"
#include "velourui/ResourceManager.h"
#include "velourui/VelourImage.h"

namespace {

using plat::Color;
using UI::CResourceManager;
using UI::CSize;
using UI::CVelourImage;
using velour_test::Gif;
using velour_test::Png;
using velour_test::ResourceFolders;
using velour_test::TempFolder;
using velour_test::W;
using velour_test::WriteFile;

// Records the timer calls and arms images the way the main dialog does.
struct Owner : UI::CVelourImageOwner {
    // Each owner call in order, as a name and the delay passed (0 for a kill).
    std::vector<std::pair<std::string, uint32_t>> calls;
    void SetImageTimer(CVelourImage* image, uint32_t elapse) override {
        calls.emplace_back("set", elapse);
        // Stores the delay in the image, as the main dialog does. A kill stores 0, after which no
        // frame is due, as the Stop case shows.
        image->SetCurElapse(elapse);
    }
    void KillImageTimer(CVelourImage* image) override {
        calls.emplace_back("kill", 0);
        image->SetCurElapse(0);
    }
};

struct View : UI::CImageObject {
    bool visible = true;
    int redraws = 0;
    BOOL IsImageVisible() override { return visible; }
    void RedrawImageObject() override { ++redraws; }
};

class SharedImageTest : public ::testing::Test {
protected:
    SharedImageTest() : m_res(m_tmp, plat::WideToUtf8(CResourceManager::GetModuleName())) {
        CResourceManager::SetResourceFolder(W(m_tmp / "res"));
        // A fixed starting clock makes the due times exact in every test.
        plat::headless::SetClock(1000);
    }
    ~SharedImageTest() override { CResourceManager::SetResourceFolder(L""); }
    std::wstring File(const std::string& name, const std::string& bytes) {
        WriteFile(m_tmp / name, bytes);
        return W(m_tmp / name);
    }
    // Advances the clock and runs one tick of the owner's image timer.
    static bool Tick(CVelourImage& image, uint32_t ms) {
        plat::headless::AdvanceClock(ms);
        // Under the headless platform, GetTickCount reads the clock that AdvanceClock moves.
        if (!image.IsNeedSelectNextActiveFrame(::GetTickCount())) return false;
        image.SelectNextActiveFrame();
        return true;
    }

    TempFolder m_tmp;
    ResourceFolders m_res;
    Owner m_owner;
};

TEST_F(SharedImageTest, DelaysOfTheFrameShown) {
    CVelourImage image(File("a.gif", Gif(2, {5, 0})), &m_owner, CSize());
    View view;
    image.AddObject(&view);
    image.Play();
    ASSERT_EQ(m_owner.calls.size(), 1u);
    // The GIF delay of 5 hundredths becomes 50 ms, and 49 ms later the frame is not yet due.
    EXPECT_EQ(m_owner.calls[0].second, 50u);
    EXPECT_FALSE(Tick(image, 49));
    EXPECT_TRUE(Tick(image, 1));
    EXPECT_EQ(image.GetCurFrame(), 1u);
    EXPECT_EQ(image.GetImage()->GetPixel(0, 0), Color(255, 255, 255));
    EXPECT_EQ(view.redraws, 1);
    EXPECT_EQ(m_owner.calls.back().second, 100u);  // a zero delay is 100 ms
    EXPECT_FALSE(Tick(image, 99));
    EXPECT_TRUE(Tick(image, 1));
    EXPECT_EQ(image.GetCurFrame(), 0u);
    EXPECT_EQ(image.GetImage()->GetPixel(0, 0), Color(0, 0, 0));
    EXPECT_EQ(m_owner.calls.back().second, 50u);
}

TEST_F(SharedImageTest, ThreeFramesCycle) {
    CVelourImage image(File("b.gif", Gif(3, {1, 2, 3})), &m_owner, CSize());
    View view;
    image.AddObject(&view);
    image.Play();
    std::vector<uint32_t> frames, elapses;
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(Tick(image, 1000));
        frames.push_back(image.GetCurFrame());
        elapses.push_back(m_owner.calls.back().second);
    }
    EXPECT_EQ(frames, (std::vector<uint32_t>{1, 2, 0, 1}));
    // Delays of 1, 2 and 3 hundredths give 10, 20 and 30 ms; each new timer uses the delay of the
    // frame just selected.
    EXPECT_EQ(elapses, (std::vector<uint32_t>{20, 30, 10, 20}));
}

TEST_F(SharedImageTest, DelayListShorterThanTheFrames) {
    CVelourImage image(File("c.gif", Gif(3, {4})), &m_owner, CSize());
    View view;
    image.AddObject(&view);
    ASSERT_EQ(image.GetFrameCount(), 3u);
    image.Play();
    // Frame 0 has its 4 hundredths (40 ms); the frames with no listed delay get 100 ms.
    EXPECT_EQ(m_owner.calls.back().second, 40u);
    ASSERT_TRUE(Tick(image, 40));
    EXPECT_EQ(m_owner.calls.back().second, 100u);
    ASSERT_TRUE(Tick(image, 100));
    EXPECT_EQ(m_owner.calls.back().second, 100u);
}

TEST_F(SharedImageTest, HiddenViewsHoldTheFrame) {
    CVelourImage image(File("d.gif", Gif(2, {1, 1})), &m_owner, CSize());
    View a, b;
    a.visible = b.visible = false;
    image.AddObject(&a);
    image.AddObject(&b);
    image.Play();
    // While no view is visible, the frame does not advance however long has passed.
    EXPECT_FALSE(Tick(image, 100000));
    EXPECT_EQ(image.GetCurFrame(), 0u);
    b.visible = true;
    // The due time has long passed, so once one view is visible, even a tick of 0 ms selects the
    // next frame.
    EXPECT_TRUE(Tick(image, 0));
    EXPECT_EQ(image.GetCurFrame(), 1u);
    EXPECT_EQ(a.redraws, 0);
    EXPECT_EQ(b.redraws, 1);
    image.RemoveObject(&b);
    EXPECT_EQ(image.GetObjectCount(), 1);
    image.Stop();
    EXPECT_EQ(image.GetCurFrame(), 0u);
    EXPECT_EQ(m_owner.calls.back().first, "kill");
    // After Stop, no frame is ever due, even a million ms later.
    EXPECT_FALSE(image.IsNeedSelectNextActiveFrame(::GetTickCount() + 1000000));
}

TEST_F(SharedImageTest, TickWrapAround) {
    // The clock starts 16 ms before its low 32 bits wrap, and the delay is 20 ms, so the due time
    // falls after the wrap.
    plat::headless::SetClock(0xFFFFFFF0ull);
    CVelourImage image(File("e.gif", Gif(2, {2, 2})), &m_owner, CSize());
    View view;
    image.AddObject(&view);
    image.Play();
    EXPECT_FALSE(Tick(image, 19));
    EXPECT_TRUE(Tick(image, 1));  // the clock's low 32 bits wrapped in between
}

TEST_F(SharedImageTest, StillPicturesAreFittedOnce) {
    CVelourImage big(File("big.png", Png(800, 600, Color(1, 2, 3))), &m_owner, CSize(200, 200));
    // 800 x 600 into 200 x 200 becomes 200 x 150, and the stored image is itself resized. The 100
    // x 80 picture fits already and is left alone.
    EXPECT_EQ(big.GetImageSize(), CSize(200, 150));
    EXPECT_EQ(big.GetImage()->GetWidth(), 200);
    CVelourImage small(File("small.png", Png(100, 80, Color(1, 2, 3))), &m_owner, CSize(200, 200));
    EXPECT_EQ(small.GetImageSize(), CSize(100, 80));
    EXPECT_EQ(small.GetImage()->GetWidth(), 100);
    small.Play();
    small.Stop();
    EXPECT_TRUE(m_owner.calls.empty());  // a still picture arms no timer
}

TEST_F(SharedImageTest, WrappedPicturesStayTheCallers) {
    const std::string bytes = Png(10, 10, Color(1, 2, 3));
    std::unique_ptr<plat::Image> picture = plat::Image::FromMemory(bytes.data(), bytes.size());
    {
        // The pointer constructor wraps the caller's image without taking ownership and records no
        // path.
        CVelourImage image(picture.get(), &m_owner, CSize());
        EXPECT_EQ(image.GetImage(), picture.get());
        EXPECT_EQ(image.GetImagePath(), L"");
    }
    EXPECT_EQ(picture->GetWidth(), 10);  // not deleted
}

TEST_F(SharedImageTest, MissingFilesShowTheErrorPicture) {
    CVelourImage none(W(m_tmp / "none.png"), &m_owner, CSize());
    // Before Error.png exists in the library, a missing file leaves a null image that still counts
    // one frame.
    EXPECT_EQ(none.GetImage(), nullptr);
    EXPECT_EQ(none.GetFrameCount(), 1u);

    CResourceManager::SetResourceFolder(W(m_tmp / "res"));
    WriteFile(m_res.Library("image\\Error.png"), Png(16, 12, Color(200, 0, 0)));
    const std::wstring missing = W(m_tmp / "missing.png");
    CVelourImage image(missing, &m_owner, CSize());
    ASSERT_NE(image.GetImage(), nullptr);
    EXPECT_NE(image.GetImage(), CResourceManager::GetInstance()->GetImage(L"Error.png"));  // a copy
    EXPECT_EQ(image.GetImageSize(), CSize(16, 12));
    EXPECT_EQ(image.GetImagePath(), missing);
    CVelourImage broken(File("broken.png", "not a picture"), &m_owner, CSize(8, 8));
    // The 16 x 12 error picture fitted into 8 x 8 becomes 8 x 6.
    EXPECT_EQ(broken.GetImageSize(), CSize(8, 6));
}

TEST_F(SharedImageTest, AnimationsKeepTheirFramesWhenFitted) {
    // An 800 x 600 animation: frames kept, drawn at the fitted size.
    CVelourImage image(File("f.gif", Gif(2, {1, 1}, 800, 600)), &m_owner, CSize(200, 200));
    ASSERT_NE(image.GetImage(), nullptr);
    EXPECT_EQ(image.GetFrameCount(), 2u);
    EXPECT_EQ(image.GetImageSize(), CSize(200, 150));
    EXPECT_EQ(image.GetImage()->GetWidth(), 800);
}

}  // namespace
