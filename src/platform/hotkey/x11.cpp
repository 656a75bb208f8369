// Hot keys on X11: a passive grab of the key on the root window, for each
// state of NumLock and CapsLock (X matches modifier states exactly), and a
// GDK event filter that turns the grabbed presses into WM_HOTKEY. The filter
// runs where GDK reads events: on the thread that runs the event loop, which
// is also the thread that must register the keys.
// Our headers come first: Xlib's macros (None, KeyPress...) must not reach them.
#include "hotkey_backend.h"
#include "../user/core.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <array>
#include <map>
#include <utility>

namespace plat::hotkey {
namespace {

// The key symbol a virtual key stands for (a US layout for the punctuation).
KeySym SymOf(UINT vk) {
    if (vk >= 'A' && vk <= 'Z') return XK_a + (vk - 'A');
    if (vk >= '0' && vk <= '9') return XK_0 + (vk - '0');
    if (vk >= VK_F1 && vk <= VK_F24) return XK_F1 + (vk - VK_F1);
    if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9) return XK_KP_0 + (vk - VK_NUMPAD0);
    switch (vk) {
        case VK_BACK: return XK_BackSpace;
        case VK_TAB: return XK_Tab;
        case VK_CLEAR: return XK_Clear;
        case VK_RETURN: return XK_Return;
        case VK_PAUSE: return XK_Pause;
        case VK_CAPITAL: return XK_Caps_Lock;
        case VK_ESCAPE: return XK_Escape;
        case VK_SPACE: return XK_space;
        case VK_PRIOR: return XK_Page_Up;
        case VK_NEXT: return XK_Page_Down;
        case VK_END: return XK_End;
        case VK_HOME: return XK_Home;
        case VK_LEFT: return XK_Left;
        case VK_UP: return XK_Up;
        case VK_RIGHT: return XK_Right;
        case VK_DOWN: return XK_Down;
        case VK_SNAPSHOT: return XK_Print;
        case VK_INSERT: return XK_Insert;
        case VK_DELETE: return XK_Delete;
        case VK_APPS: return XK_Menu;
        case VK_MULTIPLY: return XK_KP_Multiply;
        case VK_ADD: return XK_KP_Add;
        case VK_SEPARATOR: return XK_KP_Separator;
        case VK_SUBTRACT: return XK_KP_Subtract;
        case VK_DECIMAL: return XK_KP_Decimal;
        case VK_DIVIDE: return XK_KP_Divide;
        case VK_NUMLOCK: return XK_Num_Lock;
        case VK_SCROLL: return XK_Scroll_Lock;
        case VK_OEM_1: return XK_semicolon;
        case VK_OEM_PLUS: return XK_equal;
        case VK_OEM_COMMA: return XK_comma;
        case VK_OEM_MINUS: return XK_minus;
        case VK_OEM_PERIOD: return XK_period;
        case VK_OEM_2: return XK_slash;
        case VK_OEM_3: return XK_grave;
        case VK_OEM_4: return XK_bracketleft;
        case VK_OEM_5: return XK_backslash;
        case VK_OEM_6: return XK_bracketright;
        case VK_OEM_7: return XK_apostrophe;
        case VK_OEM_102: return XK_less;
    }
    return NoSymbol;
}

unsigned MaskOf(UINT modifiers) {
    unsigned m = 0;
    if (modifiers & MOD_ALT) m |= Mod1Mask;
    if (modifiers & MOD_CONTROL) m |= ControlMask;
    if (modifiers & MOD_SHIFT) m |= ShiftMask;
    if (modifiers & MOD_WIN) m |= Mod4Mask;
    return m;
}

UINT ModifiersOf(unsigned state) {
    UINT m = 0;
    if (state & Mod1Mask) m |= MOD_ALT;
    if (state & ControlMask) m |= MOD_CONTROL;
    if (state & ShiftMask) m |= MOD_SHIFT;
    if (state & Mod4Mask) m |= MOD_WIN;
    return m;
}

class X11Backend final : public Backend {
public:
    explicit X11Backend(GdkDisplay* display)
        : display_(display), x_(GDK_DISPLAY_XDISPLAY(display)), root_(DefaultRootWindow(x_)) {
        numLock_ = NumLockMask();
        gdk_window_add_filter(nullptr, &X11Backend::Filter, this);
    }

    bool IsHeadless() const override { return false; }
    bool OnDisplayThread() const override { return user::GetBackend().IsEventThread(); }

    bool Grab(UINT modifiers, UINT vk) override {
        const KeySym sym = SymOf(vk);
        const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(x_, sym);
        if (!code) return false;
        gdk_x11_display_error_trap_push(display_);
        for (unsigned extra : Extras()) XGrabKey(x_, code, MaskOf(modifiers) | extra, root_, False, GrabModeAsync, GrabModeAsync);
        if (gdk_x11_display_error_trap_pop(display_) != 0) {
            // Another client holds the key (BadAccess): give back what we got.
            UngrabCode(code, modifiers);
            return false;
        }
        keys_[{code, modifiers}] = Key{vk, false};
        return true;
    }

    void Ungrab(UINT modifiers, UINT vk) override {
        const KeySym sym = SymOf(vk);
        const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(x_, sym);
        if (!code) return;
        UngrabCode(code, modifiers);
        keys_.erase({code, modifiers});
    }

private:
    struct Key {
        UINT vk = 0;
        bool down = false;
    };

    unsigned NumLockMask() const {
        unsigned mask = 0;
        const KeyCode num = XKeysymToKeycode(x_, XK_Num_Lock);
        XModifierKeymap* map = XGetModifierMapping(x_);
        if (!map) return Mod2Mask;
        for (int mod = 0; mod < 8 && num; ++mod)
            for (int k = 0; k < map->max_keypermod; ++k)
                if (map->modifiermap[mod * map->max_keypermod + k] == num) mask = 1u << mod;
        XFreeModifiermap(map);
        return mask ? mask : Mod2Mask;
    }

    std::array<unsigned, 4> Extras() const { return {0u, LockMask, numLock_, LockMask | numLock_}; }

    void UngrabCode(KeyCode code, UINT modifiers) {
        gdk_x11_display_error_trap_push(display_);
        for (unsigned extra : Extras()) XUngrabKey(x_, code, MaskOf(modifiers) | extra, root_);
        XSync(x_, False);  // the key is free for others at once
        gdk_x11_display_error_trap_pop_ignored(display_);
    }

    static GdkFilterReturn Filter(GdkXEvent* xevent, GdkEvent*, gpointer data) {
        auto* self = static_cast<X11Backend*>(data);
        auto* e = static_cast<XEvent*>(xevent);
        if ((e->type != KeyPress && e->type != KeyRelease) || e->xkey.window != self->root_) return GDK_FILTER_CONTINUE;
        const UINT mods = ModifiersOf(e->xkey.state);
        auto it = self->keys_.find({static_cast<KeyCode>(e->xkey.keycode), mods});
        if (it == self->keys_.end()) return GDK_FILTER_CONTINUE;
        if (e->type == KeyRelease) {
            it->second.down = false;
        } else {
            const bool repeat = it->second.down;
            it->second.down = true;
            DeliverHotKey(mods, it->second.vk, repeat);
        }
        return GDK_FILTER_REMOVE;
    }

    GdkDisplay* display_;
    Display* x_;
    Window root_;
    unsigned numLock_ = Mod2Mask;
    std::map<std::pair<KeyCode, UINT>, Key> keys_;  // touched on the event-loop thread only
};

}  // namespace

std::unique_ptr<Backend> MakeX11Backend() {
    // The window layer has opened the display already.
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display)) return nullptr;
    return std::make_unique<X11Backend>(display);
}

}  // namespace plat::hotkey
