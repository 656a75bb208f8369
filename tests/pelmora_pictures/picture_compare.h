// Comparing what a window shows with a reference picture in the source tree.
#pragma once

#include "plat/user.h"

#include <cstdint>
#include <string>
#include <vector>

namespace pictures {

struct Tolerance {
    int channel = 8;      // largest difference of a colour or alpha channel that still matches
    double share = 0.0;   // fraction of the pixels that may differ by more
    std::vector<RECT> ignore;  // parts that differ from run to run, in window coordinates
};

struct Picture {
    int32_t width = 0, height = 0;
    std::vector<uint32_t> pixels;  // premultiplied ARGB, row by row
};

bool Grab(HWND hwnd, Picture& picture);
// What the screen shows of the window: its own surface with its visible
// child windows, then each visible window of `above` (popups it owns, such
// as a web page's host) with theirs, at their places, cut to the window.
bool GrabShown(HWND hwnd, const std::vector<HWND>& above, Picture& picture);
// Empty when the file is missing or no PNG.
Picture Load(const std::string& path);
bool Save(const Picture& picture, const std::string& path);

// The reference tests/pelmora_pictures/reference/<name>.png. Empty when the
// picture matches; else why not, with the picture and a difference image
// (mismatching pixels red over a faded copy) saved under the build folder.
// With PELMORA_PICTURES_UPDATE=1 in the environment the picture becomes the
// reference instead.
// With save false nothing is written (a caller that waits for a match).
std::string Check(const std::string& name, const Picture& picture, Tolerance tolerance = {}, bool save = true);
bool UpdateMode();

// A window whose outermost ring of pixels is opaque has a frame drawn at its
// edge; inside it nothing may be see-through. Without a compositor the gtk
// backend cuts pixels fainter than half opaque out of a layered window, so
// such a gap shows whatever lies beneath inside the frame. Empty when the
// picture has no such gap, else where the first one is.
std::string SeeThroughInsideFrame(const Picture& picture);

}  // namespace pictures
