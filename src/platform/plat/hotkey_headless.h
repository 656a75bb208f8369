// Test access to the hot keys of the headless backend. Every call does
// nothing (or returns nothing) on the gtk backend.
#pragma once

#include "plat/types.h"

namespace plat::headless {

// The registered combination posts its WM_HOTKEY, as a key press on the
// keyboard would; false when no window holds it.
bool PressHotKey(UINT modifiers, UINT vk);
// Pretends that another program holds the combination: RegisterHotKey fails
// for it until it is released.
void SetHotKeyHeldElsewhere(UINT modifiers, UINT vk, bool held);
// Forgets every registration and every combination held elsewhere.
void ResetHotKeys();

}  // namespace plat::headless
