// Shared fixtures of the animation tests: a main dialog that runs the timers,
// pages that paint themselves in one colour with a stripe at their leading
// edge, and pixel read-back from memory DCs.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "plat/gdi.h"
#include "plat/user.h"
#include "plat/user_headless.h"
#include "velourui/VelourDialog.h"
#include "velourui/VelourView.h"
#include "velourui/XMLNode.h"

namespace anim_test {

// Opaque colours as read back from a DC (0xAARRGGBB).
constexpr uint32_t kRed = 0xFFFF0000;
constexpr uint32_t kBlue = 0xFF0000FF;
constexpr uint32_t kGreen = 0xFF00FF00;
constexpr uint32_t kClear = 0x00000000;

// A page: fills its rectangle with one colour and, when stripe is set, its
// first 10 columns (or rows, vertical) with green; logs the clicks it gets.
class CPage : public UI::CVelourView {
public:
    CPage(UI::CVelourView* parent, int32_t id, uint32_t color, bool stripe = true, bool vertical = false);
    void DrawForeground(HDC hdc) override;
    void HandleLButtonDown(const UI::CPoint& point, BOOL& handled) override;
    uint32_t color;
    bool stripe;
    bool vertical;
    int clicks = 0;
};

// A dialog whose EndDialog path only counts.
class CTestDialog : public UI::CVelourDialog {
public:
    BOOL HandleEndDialog() override {
        ++ends;
        return TRUE;
    }
    int ends = 0;
};

// A 32-bit memory DC of that size, cleared to transparent.
class CMemory {
public:
    CMemory(int32_t width, int32_t height);
    ~CMemory();
    CMemory(const CMemory&) = delete;
    CMemory& operator=(const CMemory&) = delete;
    uint32_t Pixel(int32_t x, int32_t y) const;
    void Fill(uint32_t color);
    HDC dc = nullptr;

private:
    HBITMAP m_bitmap = nullptr;
    HGDIOBJ m_old = nullptr;
};

UI::CXMLNode Node(const std::wstring& xml);

// A shown modeless dialog that is the main window, so timers run on it.
class AnimTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Takes and dispatches until the queue is empty.
    static void Pump();
    // Removes the queued messages of that number for the dialog; returns
    // their (wParam, lParam).
    std::vector<std::pair<WPARAM, LPARAM>> Take(UINT message);

    CTestDialog* m_dialog = nullptr;
    HWND m_hwnd;
};

}  // namespace anim_test
