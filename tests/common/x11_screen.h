// What an X test reads off the screen: a shown top-level window by its name,
// and the pixels of a rectangle of the root window.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <string>
#include <vector>

namespace velour_test {

// The shown (viewable) top-level window of that name, with its place on the
// screen and its size in where; 0 when there is none.
inline Window FindShownWindow(Display* d, const std::string& name, XWindowAttributes* where = nullptr) {
    Window root, parent, *children = nullptr, found = 0;
    unsigned count = 0;
    if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count && !found; ++i) {
            XWindowAttributes attributes;
            char* title = nullptr;
            if (XGetWindowAttributes(d, children[i], &attributes) && attributes.map_state == IsViewable &&
                XFetchName(d, children[i], &title) && title && name == title) {
                found = children[i];
                if (where) *where = attributes;
            }
            if (title) XFree(title);
        }
        if (children) XFree(children);
    }
    return found;
}

// The screen's pixels in that rectangle (root coordinates), row by row;
// empty when they cannot be read.
inline std::vector<unsigned long> ScreenPixels(Display* d, int x, int y, int width, int height) {
    std::vector<unsigned long> pixels;
    XImage* image = XGetImage(d, DefaultRootWindow(d), x, y, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (!image) return pixels;
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column) pixels.push_back(XGetPixel(image, column, row));
    XDestroyImage(image);
    return pixels;
}

}  // namespace velour_test
