// What other parts of the platform layer need of the gtk window backend
// (drag and drop). Internal; every call belongs to the event thread.
#pragma once

#include "plat/types.h"

#include <functional>

typedef union _GdkEvent GdkEvent;
typedef struct _GdkWindow GdkWindow;

namespace plat::user {

// Whether the calling thread runs the gtk backend's windows.
bool OnGdkThread();

// Sees every event of the display before the window layer does; returns
// true for events it took. One hook at a time.
using GdkEventHook = bool (*)(GdkEvent* event);
void SetGdkEventHook(GdkEventHook hook);

// The GdkWindow of the top-level window that holds hwnd; null on other
// backends, on other threads and for windows not on screen.
GdkWindow* GdkWindowOf(HWND hwnd);
// The top-level window of ours a GdkWindow belongs to, else null.
HWND HwndOfGdkWindow(GdkWindow* window);

// Runs fn on the main-loop thread once a window of the program has been
// painted (or a second after the first call, when none is): for work the
// first paint does not need, such as what loads GTK's theme. Calls run in the
// order made; any thread may call.
void AfterFirstPaint(std::function<void()> fn);

}  // namespace plat::user
