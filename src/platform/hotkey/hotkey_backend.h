// Between the hot-key registry and the backend that watches the keyboard.
#pragma once

#include <memory>

#include "plat/hotkey.h"

namespace plat::hotkey {

class Backend {
public:
    virtual ~Backend() = default;
    virtual bool IsHeadless() const = 0;
    // Whether this thread may grab: X requests go out on the display's
    // connection, which only the thread that runs the windows uses.
    virtual bool OnDisplayThread() const { return true; }
    // Takes the combination (modifiers without MOD_NOREPEAT) for this process;
    // false when another program holds it or the key has no key code.
    virtual bool Grab(UINT modifiers, UINT vk) = 0;
    virtual void Ungrab(UINT modifiers, UINT vk) = 0;
};

// Null when no X display can be opened.
std::unique_ptr<Backend> MakeX11Backend();

// The backend reports a press of a grabbed combination; repeat is true for
// the key's auto-repeat while it is held.
void DeliverHotKey(UINT modifiers, UINT vk, bool repeat);

}  // namespace plat::hotkey
