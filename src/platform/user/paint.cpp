// Window device contexts: painting and layered-window updates draw into the
// window's surface through the drawing layer's memory DCs.
#include <algorithm>
#include <cstring>
#include <map>

#include "state.h"

namespace plat::user {
namespace {

struct WindowDC {
    HWND hwnd;
    HBITMAP bitmap = nullptr;
    HGDIOBJ old = nullptr;
    RECT only{};  // a paint DC: drawing is clipped to this rectangle
    bool clipped = false;
};

std::map<HDC, WindowDC>& DCs() {
    static auto* m = new std::map<HDC, WindowDC>();
    return *m;
}

// The rows and columns of r inside a w x h surface.
RECT Within(const RECT& r, int32_t w, int32_t h) {
    return RECT{std::clamp(r.left, 0, w), std::clamp(r.top, 0, h), std::clamp(r.right, 0, w), std::clamp(r.bottom, 0, h)};
}

// A memory DC holding a copy of what the window shows, at the window's size.
// A paint DC needs the copy only where it may draw.
HDC MakeWindowDC(HWND hwnd, const RECT* only = nullptr) {
    int32_t w, h;
    {
        Lock lock(S().mu);
        Window* win = FindLive(hwnd);
        if (!win) {
            SetError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        w = std::max(win->rect.right - win->rect.left, 1);
        h = std::max(win->rect.bottom - win->rect.top, 1);
    }
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bmp = CreateCompatibleBitmap(dc, w, h);
    if (!dc || !bmp) {
        if (bmp) DeleteObject(bmp);
        if (dc) DeleteDC(dc);
        return nullptr;
    }
    HGDIOBJ old = SelectObject(dc, bmp);
    plat::PixelBuffer pb;
    if (plat::GetDCPixels(dc, &pb)) {
        Lock lock(S().mu);
        if (Window* win = FindLive(hwnd)) {
            const Surface& s = win->surface;
            RECT r = Within(only ? *only : RECT{0, 0, w, h}, std::min(w, s.width), std::min(h, s.height));
            for (int32_t y = r.top; y < r.bottom; ++y)
                std::memcpy(pb.bits + static_cast<size_t>(y) * pb.stride + static_cast<size_t>(r.left) * 4,
                            &s.pixels[static_cast<size_t>(y) * s.width + r.left],
                            static_cast<size_t>(r.right - r.left) * 4);
        }
        plat::MarkDirty(dc);
    }
    Lock lock(S().mu);
    WindowDC wdc{hwnd, bmp, old};
    if (only) {
        wdc.only = *only;
        wdc.clipped = true;
    }
    DCs()[dc] = wdc;
    return dc;
}

// Puts the DC's pixels on the window and frees the DC.
bool FinishWindowDC(HWND hwnd, HDC dc) {
    WindowDC wdc;
    {
        Lock lock(S().mu);
        auto it = DCs().find(dc);
        if (it == DCs().end() || (hwnd && it->second.hwnd != hwnd)) return false;
        wdc = it->second;
        DCs().erase(it);
    }
    plat::PixelBuffer pb;
    bool present = false;
    if (plat::GetDCPixels(dc, &pb)) {
        Lock lock(S().mu);
        Window* w = FindLive(wdc.hwnd);
        // A layered window shows only what UpdateLayeredWindow gave it:
        // drawing on its DC is dropped, as on the original platform, so a
        // paint cycle around an update cannot overwrite the update.
        if (w && (w->exStyle & WS_EX_LAYERED)) w = nullptr;
        if (w) {
            Surface& s = w->surface;
            // Outside a paint DC's rectangle nothing was drawn: only the
            // rectangle goes back, unless the window changed size meanwhile.
            RECT r{0, 0, pb.width, pb.height};
            if (wdc.clipped && s.width == pb.width && s.height == pb.height &&
                s.pixels.size() == static_cast<size_t>(pb.width) * pb.height) {
                r = Within(wdc.only, pb.width, pb.height);
            } else {
                s.width = pb.width;
                s.height = pb.height;
                s.pixels.resize(static_cast<size_t>(pb.width) * pb.height);
            }
            for (int32_t y = r.top; y < r.bottom; ++y)
                std::memcpy(&s.pixels[static_cast<size_t>(y) * pb.width + r.left],
                            pb.bits + static_cast<size_t>(y) * pb.stride + static_cast<size_t>(r.left) * 4,
                            static_cast<size_t>(r.right - r.left) * 4);
            s.alpha = 255;
            present = IsTopLevelShown(w);
        }
    }
    SelectObject(dc, wdc.old);
    DeleteObject(wdc.bitmap);
    DeleteDC(dc);
    if (present) GetBackend().Present(Root(wdc.hwnd));
    return true;
}

}  // namespace
}  // namespace plat::user

using namespace plat::user;

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps) {
    if (!ps) {
        SetError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    RECT paint;
    bool erase;
    {
        Lock lock(S().mu);
        Window* w = FindLive(hwnd);
        if (!w) {
            SetError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        paint = w->hasUpdate ? w->update : RECT{};
        erase = w->hasUpdate && w->erase;
        w->hasUpdate = false;
        w->erase = false;
    }
    HDC dc = MakeWindowDC(hwnd, &paint);
    if (!dc) return nullptr;
    IntersectClipRect(dc, paint.left, paint.top, paint.right, paint.bottom);
    ps->hdc = dc;
    ps->rcPaint = paint;
    ps->fErase = erase ? !SendMessage(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) : FALSE;
    return dc;
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps) {
    if (!ps || !ps->hdc) return FALSE;
    return FinishWindowDC(hwnd, ps->hdc) ? TRUE : FALSE;
}

HDC GetDC(HWND hwnd) { return MakeWindowDC(hwnd); }

int ReleaseDC(HWND hwnd, HDC hdc) { return FinishWindowDC(hwnd, hdc) ? 1 : 0; }

BOOL UpdateLayeredWindow(HWND hwnd, HDC, const POINT* pos, const SIZE* size, HDC src, const POINT* srcPt, COLORREF key,
                         const BLENDFUNCTION* blend, DWORD flags) {
    {
        Lock lock(S().mu);
        Window* w = FindLive(hwnd);
        if (!w) {
            SetError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        if (!(w->exStyle & WS_EX_LAYERED)) {
            SetError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
    }
    if (!src) {
        // Without a source only the position changes.
        if (pos) SetWindowPos(hwnd, HWND(), pos->x, pos->y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        return TRUE;
    }
    plat::PixelBuffer pb;
    if (!plat::GetDCPixels(src, &pb)) {
        SetError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    RECT cur;
    GetWindowRect(hwnd, &cur);
    SIZE sz = size ? *size : SIZE{cur.right - cur.left, cur.bottom - cur.top};
    POINT sp = srcPt ? *srcPt : POINT{0, 0};
    if (sz.cx < 0 || sz.cy < 0 || sp.x < 0 || sp.y < 0 || static_cast<int64_t>(sp.x) + sz.cx > pb.width ||
        static_cast<int64_t>(sp.y) + sz.cy > pb.height) {
        SetError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    BYTE alpha = 255;
    if (flags & ULW_ALPHA) alpha = blend ? blend->SourceConstantAlpha : 255;
    const uint8_t* first = pb.bits + static_cast<size_t>(sp.y) * pb.stride + static_cast<size_t>(sp.x) * 4;
    // Taken as they are: straight from the source, without a copy between.
    if (!(flags & (ULW_OPAQUE | ULW_COLORKEY))) {
        return plat::UpdateLayeredWindowPixels(hwnd, pos, size ? &sz : nullptr, first, pb.stride, alpha);
    }
    std::vector<uint32_t> px(static_cast<size_t>(sz.cx) * sz.cy);
    for (int32_t y = 0; y < sz.cy; ++y)
        std::memcpy(&px[static_cast<size_t>(y) * sz.cx], first + static_cast<size_t>(y) * pb.stride,
                    static_cast<size_t>(sz.cx) * 4);
    if (flags & ULW_OPAQUE)
        for (auto& p : px) p |= 0xFF000000u;
    if (flags & ULW_COLORKEY) {
        uint32_t k = (static_cast<uint32_t>(GetRValue(key)) << 16) | (static_cast<uint32_t>(GetGValue(key)) << 8) | GetBValue(key);
        for (auto& p : px) {
            if ((p & 0x00FFFFFFu) == k) p = 0;
            else if (!(flags & ULW_ALPHA)) p |= 0xFF000000u;
        }
    }
    return plat::UpdateLayeredWindowPixels(hwnd, pos, size ? &sz : nullptr, px.data(), sz.cx * 4, alpha);
}
