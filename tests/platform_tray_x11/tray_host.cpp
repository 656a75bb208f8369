// A minimal notification-area host for tests: owns the screen's system-tray
// selection, docks every icon that asks (XEmbed) side by side in its own
// window, and prints "docked X Y W H" (screen coordinates) for each.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstring>

int main() {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return 2;
    const int screen = DefaultScreen(d);
    const Window root = RootWindow(d, screen);
    constexpr int kX = 100, kY = 100, kSize = 24, kGap = 4;
    XSetWindowAttributes a{};
    a.background_pixel = 0x0000FF;  // blue: what an empty icon shows through
    a.event_mask = SubstructureNotifyMask | StructureNotifyMask;
    const Window host = XCreateWindow(d, root, kX, kY, 200, kSize + 2 * kGap, 0, CopyFromParent, InputOutput,
                                      CopyFromParent, CWBackPixel | CWEventMask, &a);
    XMapWindow(d, host);

    char name[64];
    std::snprintf(name, sizeof name, "_NET_SYSTEM_TRAY_S%d", screen);
    const Atom selection = XInternAtom(d, name, False);
    const Atom opcode = XInternAtom(d, "_NET_SYSTEM_TRAY_OPCODE", False);
    const Atom manager = XInternAtom(d, "MANAGER", False);
    const Atom xembed = XInternAtom(d, "_XEMBED", False);
    const Atom orientation = XInternAtom(d, "_NET_SYSTEM_TRAY_ORIENTATION", False);
    long horizontal = 0;
    XChangeProperty(d, host, orientation, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&horizontal), 1);
    XSetSelectionOwner(d, selection, host, CurrentTime);
    if (XGetSelectionOwner(d, selection) != host) return 3;

    XClientMessageEvent m{};
    m.type = ClientMessage;
    m.window = root;
    m.message_type = manager;
    m.format = 32;
    m.data.l[0] = CurrentTime;
    m.data.l[1] = static_cast<long>(selection);
    m.data.l[2] = static_cast<long>(host);
    XSendEvent(d, root, False, StructureNotifyMask, reinterpret_cast<XEvent*>(&m));
    XFlush(d);
    std::printf("ready\n");
    std::fflush(stdout);

    int docked = 0;
    for (;;) {
        XEvent e;
        XNextEvent(d, &e);
        if (e.type != ClientMessage || e.xclient.message_type != opcode || e.xclient.data.l[1] != 0) continue;
        const Window icon = static_cast<Window>(e.xclient.data.l[2]);
        const int x = kGap + docked * (kSize + kGap);
        ++docked;
        // As an embedder should: the icon outlives the host (back on the
        // root window) when the host goes.
        XAddToSaveSet(d, icon);
        XReparentWindow(d, icon, host, x, kGap);
        XResizeWindow(d, icon, kSize, kSize);
        XClientMessageEvent n{};
        n.type = ClientMessage;
        n.window = icon;
        n.message_type = xembed;
        n.format = 32;
        n.data.l[0] = CurrentTime;
        n.data.l[1] = 0;  // XEMBED_EMBEDDED_NOTIFY
        n.data.l[3] = static_cast<long>(host);
        n.data.l[4] = 0;
        XSendEvent(d, icon, False, NoEventMask, reinterpret_cast<XEvent*>(&n));
        XMapWindow(d, icon);
        XSync(d, False);
        std::printf("docked %d %d %d %d\n", kX + x, kY + kGap, kSize, kSize);
        std::fflush(stdout);
    }
}
