// A window of another program on an X display, for tests of what a
// program hears (and does not) while it lacks the keyboard. Link X11.
#pragma once

#include <X11/Xlib.h>
#include <poll.h>

#include <chrono>
#include <string>

namespace velour_test {

// A window of another program on the same display: it takes the keyboard
// and tells of the keys let go there.
class OtherProgramWindow {
public:
    // On that display ("" for $DISPLAY), at that place, clear of what the
    // test clicks.
    explicit OtherProgramWindow(const std::string& display = "", int x = 400, int y = 300)
        : display_(XOpenDisplay(display.empty() ? nullptr : display.c_str())) {
        if (display_ == nullptr) return;
        window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), x, y, 200, 100, 0, 0, 0);
        XSelectInput(display_, window_, KeyReleaseMask | FocusChangeMask | StructureNotifyMask);
        XMapWindow(display_, window_);
        XSync(display_, False);
    }
    ~OtherProgramWindow() {
        if (display_ == nullptr) return;
        XDestroyWindow(display_, window_);
        XCloseDisplay(display_);
    }
    OtherProgramWindow(const OtherProgramWindow&) = delete;
    OtherProgramWindow& operator=(const OtherProgramWindow&) = delete;
    bool Open() const { return display_ != nullptr; }
    // Takes the keyboard once it shows.
    bool TakeKeyboard() {
        if (!Await(MapNotify)) return false;
        XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
        return Await(FocusIn);
    }
    // Waits (bounded) for an event of that type on the window.
    bool Await(int type) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (;;) {
            while (XPending(display_) > 0) {
                XEvent e;
                XNextEvent(display_, &e);
                if (e.type == type) return true;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd fd{ConnectionNumber(display_), POLLIN, 0};
            ::poll(&fd, 1, static_cast<int>(left.count()));
        }
    }

private:
    Display* display_ = nullptr;
    ::Window window_ = 0;
};

}  // namespace velour_test
