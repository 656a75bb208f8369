// A window class that records the messages its windows receive, and a fixture
// that cleans up what a test left behind.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "plat/user.h"
#include "plat/user_headless.h"

namespace test {

using namespace plat;

struct Rec {
    HWND hwnd;
    UINT msg;
    WPARAM w;
    LPARAM l;
    bool operator==(const Rec& o) const { return hwnd == o.hwnd && msg == o.msg && w == o.w && l == o.l; }
};

using Handler = std::function<std::optional<LRESULT>(HWND, UINT, WPARAM, LPARAM)>;

class UserTest : public ::testing::Test {
public:
    static UserTest* current;
    std::vector<Rec> log;
    std::map<HWND, Handler> handlers;
    Handler all;  // for every window, before its own handler
    std::vector<HWND> created;

    static LRESULT CALLBACK_Proc(HWND h, UINT m, WPARAM w, LPARAM l);

    void SetUp() override;
    void TearDown() override;

    // Popup window of the recording class; the class with CS_DBLCLKS when dbl.
    HWND Make(int32_t x, int32_t y, int32_t cx, int32_t cy, DWORD style = WS_POPUP, DWORD ex = 0, HWND parent = HWND(),
              bool dbl = false);
    // Messages recorded, filtered to the given numbers (all when empty).
    std::vector<UINT> Msgs(HWND h, std::initializer_list<UINT> only = {});
    std::vector<Rec> Of(UINT msg);
    // Takes and dispatches until the queue is empty; returns the messages taken.
    std::vector<MSG> Pump();
};

}  // namespace test
