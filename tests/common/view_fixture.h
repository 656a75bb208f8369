// Shared fixture of the control and list tests: resource folders with layouts,
// strip images and colours, a dialog with a window that records the messages
// its views send and post, and a canvas whose pixels tests read back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "plat/gdi.h"
#include "plat/types.h"
#include "res_test_support.h"
#include "velourui/VelourDialog.h"

namespace view_test {

struct Message {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// Records the notifications sent to it as they arrive; ViewTest::Pump
// records what was posted to it (WM_COMMAND and notifications) instead of
// dispatching it.
class CRecordDialog : public UI::CVelourDialog {
    VELOUR_DECLARE_MESSAGE_MAP()
public:
    LRESULT OnRadioCheckedChange(WPARAM wParam, LPARAM lParam);
    LRESULT OnCheckedStateChange(WPARAM wParam, LPARAM lParam);
    LRESULT OnListCheckChange(WPARAM wParam, LPARAM lParam);
    LRESULT OnItemDblClk(WPARAM wParam, LPARAM lParam);
    // Dispatched notices, when a test lets posted messages run.
    std::vector<Message> dispatched;
    void Record(UINT message, WPARAM wParam, LPARAM lParam);

    std::vector<Message> messages;
    // Called for each recorded message as it arrives.
    std::function<void(const Message&)> onMessage;
};

// Runs the messages waiting in this thread's queue.
void Pump();

// 0xAARRGGBB, premultiplied.
using Pixel = uint32_t;
constexpr Pixel Opaque(uint8_t r, uint8_t g, uint8_t b) {
    return 0xFF000000u | (uint32_t{r} << 16) | (uint32_t{g} << 8) | b;
}

class Canvas {
public:
    Canvas(int32_t width, int32_t height);
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    HDC DC() const { return m_dc; }
    Pixel At(int32_t x, int32_t y) const { return m_bits[y * m_stride + x]; }
    int32_t Width() const { return m_width; }
    int32_t Height() const { return m_height; }
    void Clear();
    // Pixels in the rectangle [x0, x1) x [y0, y1) that match.
    int32_t Count(int32_t x0, int32_t y0, int32_t x1, int32_t y1, const std::function<bool(Pixel)>& match) const;

private:
    int32_t m_width;
    int32_t m_height;
    HDC m_dc;
    HBITMAP m_bitmap;
    HGDIOBJ m_old;
    uint32_t* m_bits = nullptr;
    int32_t m_stride = 0;
};

class ViewTest : public ::testing::Test {
protected:
    ViewTest();
    ~ViewTest() override;

    // Writes "layout\<name>" on the application's side.
    void Layout(const std::string& name, const std::string& xml);
    // A horizontal strip of frames, each frameWidth x frameHeight in one
    // colour, listed in "value\image.xml" with its frame count and patch.
    void StripImage(const std::string& name, const std::vector<Pixel>& frames, int32_t frameWidth,
                    int32_t frameHeight, const std::string& patch = "0,0,0,0");
    // Raw image bytes under "image\<name>", listed with one frame.
    void RawImage(const std::string& name, const std::string& bytes);
    void Colors(const std::string& entries);
    void Strings(const std::string& entries);

    // The dialog (made with its window on first use).
    CRecordDialog* Dialog();
    // Builds the layout's elements into the dialog.
    void Build(const std::string& layout);
    UI::CVelourView* View(int32_t id);
    template <class T>
    T* ViewAs(int32_t id) {
        T* view = dynamic_cast<T*>(View(id));
        EXPECT_NE(view, nullptr) << "view " << id;
        return view;
    }
    // Runs the waiting messages; those posted to the dialog that a control
    // posts are recorded instead.
    void Pump();
    // The recorded messages of one kind.
    std::vector<Message> Messages(UINT message) const;

    velour_test::TempFolder m_tmp;
    velour_test::ResourceFolders m_res;

private:
    void WriteImageList();

    std::map<std::string, std::string> m_imageEntries;
    CRecordDialog* m_pDialog = nullptr;
};

// Makes the dialog's own layout keep the view at (0, 0) with that size.
void Place(UI::CVelourView* view, int32_t width, int32_t height);

// Down and up at the view's centre, as the dialog would deliver them.
void Click(UI::CVelourView* view);
UI::CPoint Centre(const UI::CVelourView* view);

}  // namespace view_test
