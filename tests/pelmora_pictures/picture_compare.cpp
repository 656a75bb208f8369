/*
 * Turns window contents into pixel pictures and checks them against reference PNGs kept in the
 * source tree. GrabShown composes a window, its visible children and any windows above it into one
 * picture using premultiplied "over". Load and Save convert between that picture and cairo's
 * native 32-bit ARGB surfaces. Check compares channel by channel within a tolerance, skipping
 * ignored rectangles, and on failure writes the picture and a coloured difference map to the build
 * folder. Setting PELMORA_PICTURES_UPDATE=1 makes Check rewrite the references instead.
 * SeeThroughInsideFrame reports translucent pixels inside an opaque one-pixel border.
 */
#include "picture_compare.h"

#include "plat/user_headless.h"

#include <cairo.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace pictures {

namespace {

std::string ReferencePath(const std::string& name) {
    return std::string(VELOUR_SOURCE_DIR) + "/tests/pelmora_pictures/reference/" + name + ".png";
}

std::string OutputPath(const std::string& name) {
    const std::string folder = std::string(VELOUR_BINARY_DIR) + "/pictures";
    // The folder is created on each call, so a fresh build tree needs no setup before the first
    // failure is saved.
    std::filesystem::create_directories(folder);
    return folder + "/" + name + ".png";
}

// One 8-bit channel of a packed pixel: shift 24 gives alpha, 16 red, 8 green and 0 blue.
int Channel(uint32_t p, int shift) { return static_cast<int>((p >> shift) & 0xFF); }

}  // namespace

bool UpdateMode() {
    const char* update = std::getenv("PELMORA_PICTURES_UPDATE");
    return update && std::string(update) == "1";
}

bool Grab(HWND hwnd, Picture& picture) {
    // A window with no size counts as a failed grab.
    return plat::headless::GetWindowPixels(hwnd, &picture.width, &picture.height, &picture.pixels) &&
           picture.width > 0 && picture.height > 0;
}

namespace {

// Premultiplied "over": the source on top of what is there.
uint32_t Over(uint32_t src, uint32_t dst) {
    const uint32_t a = src >> 24;
    if (a == 255) return src;
    if (a == 0) return dst;
    uint32_t out = 0;
    for (int shift : {0, 8, 16, 24}) {
        const uint32_t s = (src >> shift) & 0xFF, d = (dst >> shift) & 0xFF;
        // Rounded premultiplied blend. With source alpha 128, source channel 100 and destination
        // channel 200: (200 * 127 + 127) / 255 = 100, so the result is 200. The min keeps a
        // channel at 255 at most.
        out |= std::min<uint32_t>(255, s + (d * (255 - a) + 127) / 255) << shift;
    }
    return out;
}

// The window and its visible children (bottom first), each at its screen
// place relative to origin.
void Compose(HWND hwnd, POINT origin, Picture& into) {
    Picture own;
    RECT r{};
    if (!::IsWindowVisible(hwnd) || !::GetWindowRect(hwnd, &r)) return;
    // The return value is ignored on purpose: an empty picture skips the copy loop, but the
    // window's children are still composed.
    Grab(hwnd, own);  // a window that never painted shows nothing of its own
    const LONG ox = r.left - origin.x, oy = r.top - origin.y;
    for (int32_t y = 0; y < own.height; ++y) {
        const LONG ty = oy + y;
        // Rows and columns that fall outside the target picture are clipped rather than written
        // out of bounds.
        if (ty < 0 || ty >= into.height) continue;
        for (int32_t x = 0; x < own.width; ++x) {
            const LONG tx = ox + x;
            if (tx < 0 || tx >= into.width) continue;
            uint32_t& d = into.pixels[static_cast<size_t>(ty) * into.width + tx];
            d = Over(own.pixels[static_cast<size_t>(y) * own.width + x], d);
        }
    }
    std::vector<HWND> children;
    for (HWND c = ::GetWindow(hwnd, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT)) children.push_back(c);
    // GW_CHILD starts at the top of the z-order, so walking the list backwards paints the bottom
    // child first and leaves the topmost child on top.
    for (auto it = children.rbegin(); it != children.rend(); ++it) Compose(*it, origin, into);
}

}  // namespace

bool GrabShown(HWND hwnd, const std::vector<HWND>& above, Picture& picture) {
    RECT r{};
    // The first grab only sizes the picture to hwnd. Its pixels are cleared next and rebuilt by
    // composing.
    if (!Grab(hwnd, picture) || !::GetWindowRect(hwnd, &r)) return false;
    const POINT origin{r.left, r.top};
    std::fill(picture.pixels.begin(), picture.pixels.end(), 0u);
    Compose(hwnd, origin, picture);
    // Windows in `above` are drawn in the order given, clipped to hwnd's rectangle.
    for (HWND w : above) Compose(w, origin, picture);
    return true;
}

Picture Load(const std::string& path) {
    Picture picture;
    cairo_surface_t* surface = cairo_image_surface_create_from_png(path.c_str());
    const cairo_format_t format = cairo_image_surface_get_format(surface);
    // An opaque picture is stored without alpha and read back as RGB24.
    if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS &&
        (format == CAIRO_FORMAT_ARGB32 || format == CAIRO_FORMAT_RGB24)) {
        cairo_surface_flush(surface);
        picture.width = cairo_image_surface_get_width(surface);
        picture.height = cairo_image_surface_get_height(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        const unsigned char* data = cairo_image_surface_get_data(surface);
        picture.pixels.resize(static_cast<size_t>(picture.width) * picture.height);
        for (int y = 0; y < picture.height; ++y) {
            // Rows are addressed through the stride, because cairo may pad each row beyond width *
            // 4 bytes.
            const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
            for (int x = 0; x < picture.width; ++x)
                picture.pixels[static_cast<size_t>(y) * picture.width + x] =
                    format == CAIRO_FORMAT_RGB24 ? row[x] | 0xFF000000u : row[x];
        }
    }
    cairo_surface_destroy(surface);
    return picture;
}

bool Save(const Picture& picture, const std::string& path) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, picture.width, picture.height);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) return false;
    // The surface is flushed before its memory is written directly, and marked dirty afterwards,
    // so cairo's view of the data and the written bytes agree.
    cairo_surface_flush(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    for (int y = 0; y < picture.height; ++y)
        std::copy(picture.pixels.begin() + static_cast<size_t>(y) * picture.width,
                  picture.pixels.begin() + static_cast<size_t>(y + 1) * picture.width,
                  reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y) * stride));
    cairo_surface_mark_dirty(surface);
    const bool ok = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return ok;
}

std::string Check(const std::string& name, const Picture& picture, Tolerance tolerance, bool save) {
    // In update mode a saved check rewrites the reference and returns an empty string, which
    // counts as a pass.
    if (UpdateMode() && save) {
        std::filesystem::create_directories(std::filesystem::path(ReferencePath(name)).parent_path());
        return Save(picture, ReferencePath(name)) ? std::string() : "cannot write " + ReferencePath(name);
    }
    const Picture reference = Load(ReferencePath(name));
    std::string why;
    if (reference.pixels.empty()) {
        why = "no reference " + ReferencePath(name) + " (scripts/update-pictures.sh makes it)";
    } else if (reference.width != picture.width || reference.height != picture.height) {
        why = "size " + std::to_string(picture.width) + "x" + std::to_string(picture.height) + ", reference " +
              std::to_string(reference.width) + "x" + std::to_string(reference.height);
    } else {
        Picture diff = picture;
        size_t differing = 0;
        for (size_t i = 0; i < picture.pixels.size(); ++i) {
            const uint32_t a = picture.pixels[i], b = reference.pixels[i];
            int worst = 0;
            // Alpha is compared as well, so a change in transparency alone counts as a difference.
            for (int shift : {0, 8, 16, 24}) worst = std::max(worst, std::abs(Channel(a, shift) - Channel(b, shift)));
            const LONG x = static_cast<LONG>(i % picture.width), y = static_cast<LONG>(i / picture.width);
            bool ignored = false;
            for (const RECT& r : tolerance.ignore)
                ignored = ignored || (x >= r.left && x < r.right && y >= r.top && y < r.bottom);
            if (ignored) {
                // Ignored pixels are opaque blue in the difference map, and failing pixels are
                // opaque red.
                diff.pixels[i] = 0xFF0000FFu;
            } else if (worst > tolerance.channel) {
                ++differing;
                diff.pixels[i] = 0xFFFF0000u;
            } else {
                // Faded: a quarter of the grey level, opaque.
                const int grey = (Channel(a, 16) + Channel(a, 8) + Channel(a, 0)) / 3 / 4 + 191;
                diff.pixels[i] = 0xFF000000u | grey << 16 | grey << 8 | grey;
            }
        }
        const double share = static_cast<double>(differing) / static_cast<double>(picture.pixels.size());
        // The share is measured over all pixels. With 300 failing pixels out of 640 * 480 = 307200
        // the share is about 0.098%, and the check passes if tolerance.share is at least that.
        if (differing == 0 || share <= tolerance.share) return {};
        why = std::to_string(differing) + " pixels differ by more than " + std::to_string(tolerance.channel) +
              " (" + std::to_string(share * 100) + "%)";
        // Without `save` the message is returned and no files are written.
        if (!save) return why;
        why += "; difference: " + OutputPath(name + "-diff");
        Save(diff, OutputPath(name + "-diff"));
    }
    if (!save) return why;
    Save(picture, OutputPath(name));
    return why + "; picture: " + OutputPath(name);
}

std::string SeeThroughInsideFrame(const Picture& picture) {
    const int32_t w = picture.width, h = picture.height;
    // Pictures smaller than 3x3, or with too few pixels for their stated size, are not checked.
    if (w < 3 || h < 3 || picture.pixels.size() < static_cast<size_t>(w) * h) return {};
    auto alpha = [&](int32_t x, int32_t y) { return picture.pixels[static_cast<size_t>(y) * w + x] >> 24; };
    for (int32_t x = 0; x < w; ++x)
        if (alpha(x, 0) != 255 || alpha(x, h - 1) != 255) return {};
    for (int32_t y = 0; y < h; ++y)
        if (alpha(0, y) != 255 || alpha(w - 1, y) != 255) return {};
    size_t gaps = 0;
    std::string first;
    for (int32_t y = 1; y < h - 1; ++y)
        for (int32_t x = 1; x < w - 1; ++x)
            if (alpha(x, y) < 128 && gaps++ == 0)
                first = "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
    if (gaps == 0) return {};
    return std::to_string(gaps) + " see-through pixels inside the frame, the first at " + first;
}

}  // namespace pictures
