// The other end of the X11 drag tests: a second process, so that every drag
// crosses the X server. Reports what happened on stdout, one line each.
//
//   source X Y TEXT FILE...   a window of ours at (X, Y) that starts a drag
//                             of TEXT, the files and a view of its own when
//                             its left button goes down; prints
//                             "outcome RESULT EFFECT"
//   target X Y EFFECT         a window of ours with a drop target answering
//                             EFFECT; prints "enter FORMATS" and
//                             "drop TEXT|FILES|BITMAP|HTML"
//   gtk-source X Y BIGBYTES   a plain GTK program's drag of a URI list with
//                             other addresses, 300000 bytes of text and
//                             BIGBYTES bytes under a registered format
#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "plat/dnd.h"
#include "plat/text.h"
#include "plat/user.h"

namespace {

// Each report is flushed at once. stdout is a pipe to the test process, which waits for these
// lines while a drag runs.
void Say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// Set by Proc on a left press. RunSource waits for it before starting the drag.
bool g_down = false;

// Only records a left press and paints the client area in one solid colour; everything else goes
// to DefWindowProc.
LRESULT Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_LBUTTONDOWN) g_down = true;
    if (m == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(h, &ps);
        HBRUSH b = CreateSolidBrush(RGB(40, 160, 40));
        RECT r;
        GetClientRect(h, &r);
        FillRect(dc, &r, b);
        DeleteObject(b);
        EndPaint(h, &ps);
        return 0;
    }
    return DefWindowProc(h, m, w, l);
}

// Makes a borderless 200x150 popup at screen point (x, y). The tests aim inside it; for example,
// (400, 120) lies within a window placed at (300, 50).
HWND MakeWindow(int32_t x, int32_t y) {
    WNDCLASSEX c;
    c.lpfnWndProc = &Proc;
    c.lpszClassName = L"DndPeer";
    RegisterClassEx(&c);
    return CreateWindowEx(0, L"DndPeer", L"Peer", WS_POPUP | WS_VISIBLE, x, y, 200, 150, HWND());
}

// Dispatches every pending message, then tests done, sleeping 5 ms between rounds. It returns true
// once done holds, or false when ms run out. A done that is always false just pumps for ms.
template <class F>
bool Pump(F done, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        MSG m;
        while (PeekMessage(&m, HWND(), 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessage(&m);
        }
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

class ButtonSource : public plat::DropSource {
public:
    Step QueryContinueDrag(bool escape, DWORD keys) override {
        if (escape) return Step::Cancel;
        // A released left button drops; escape has already been handled above.
        return (keys & MK_LBUTTON) ? Step::Continue : Step::Drop;
    }
};

class Target : public plat::DropTarget {
public:
    explicit Target(DWORD answer) : answer_(answer) {}
    // Lists each format followed by a comma. Registered ones (from kFirstRegisteredClipboardFormat
    // up) appear by name and standard ones by number, so the test can compare the whole line, as
    // in "enter 13,2,15,HTML Format,".
    DWORD DragEnter(const plat::DragData& d, DWORD, POINT, DWORD) override {
        std::string f;
        for (UINT x : d.Formats())
            f += (x >= plat::kFirstRegisteredClipboardFormat ? plat::WideToUtf8(plat::GetClipboardFormatName(x))
                                                             : std::to_string(x)) + ",";
        Say("enter " + f);
        return answer_;
    }
    DWORD DragOver(DWORD, POINT, DWORD) override { return answer_; }
    void DragLeave() override { Say("leave"); }
    // Reports "drop TEXT|FILES|BITMAP|HTML". Missing text or HTML shows as -, and each file ends
    // in ;. A bitmap shows as WxH plus its first pixel in eight hex digits (the test's 2x1 bitmap
    // gives 2x1:ff0000ff), and with no bitmap that field stays empty.
    DWORD Drop(const plat::DragData& d, DWORD, POINT, DWORD) override {
        std::string line = "drop " + plat::WideToUtf8(d.GetText(CF_UNICODETEXT).value_or(L"-")) + "|";
        for (const std::wstring& f : d.GetFiles().value_or(std::vector<std::wstring>{})) line += plat::WideToUtf8(f) + ";";
        line += "|";
        if (HBITMAP b = d.GetBitmap()) {
            BITMAP bm;
            GetObject(b, sizeof bm, &bm);
            char px[16];
            // The first pixel is read only when the width is positive; otherwise 0 is printed.
            std::snprintf(px, sizeof px, "%08x", bm.bmWidth > 0 ? static_cast<const uint32_t*>(bm.bmBits)[0] : 0u);
            line += std::to_string(bm.bmWidth) + "x" + std::to_string(bm.bmHeight) + ":" + px;
            DeleteObject(b);
        }
        line += "|" + plat::WideToUtf8(d.GetText(plat::RegisterClipboardFormat(plat::kHtmlClipboardFormatName)).value_or(L"-"));
        Say(line);
        // Ends RunTarget's wait for the drop.
        dropped = true;
        return answer_;
    }
    bool dropped = false;

private:
    DWORD answer_;
};

// Exits with 2 if the window cannot be made and 3 if no left press comes within 20 s. ready is
// printed after 200 ms of pumping, so the window is shown before the test presses on it.
int RunSource(int32_t x, int32_t y, const std::string& text, const std::vector<std::string>& files) {
    HWND h = MakeWindow(x, y);
    if (!h) return 2;
    Pump([] { return false; }, 200);
    Say("ready");
    if (!Pump([] { return g_down; }, 20000)) return 3;
    plat::DragData data;
    // Text and paths arrive as UTF-8 arguments and are widened before being set.
    data.SetText(CF_UNICODETEXT, plat::Utf8ToWide(text));
    std::vector<std::wstring> paths;
    for (const std::string& f : files) paths.push_back(plat::Utf8ToWide(f));
    data.SetFiles(paths);
    // A dragged view of this process: a token that means nothing elsewhere.
    static int view = 0;
    const std::vector<uint8_t> token = plat::MakeLocalObjectPayload(&view);
    // The same registered name the tests use, so both processes agree on the format.
    data.SetData(plat::RegisterClipboardFormat(L"20E4088A92C4421e9F338680C623884D"), token.data(), token.size());
    ButtonSource source;
    // Printed before DoDragDrop, which blocks until the drag ends. The test starts moving the
    // pointer when it sees this line.
    Say("dragging");
    const plat::DragOutcome out = plat::DoDragDrop(data, source, DROPEFFECT_COPY | DROPEFFECT_MOVE);
    const char* r = out.result == plat::DragResult::Dropped     ? "Dropped"
                    : out.result == plat::DragResult::Cancelled ? "Cancelled"
                                                                : "Failed";
    // Prints the numeric effect, e.g. "outcome Dropped 1" when the target took a copy.
    Say(std::string("outcome ") + r + " " + std::to_string(out.effect));
    DestroyWindow(h);
    return 0;
}

// Exits with 2 without a window and 4 if the drop target cannot be registered.
int RunTarget(int32_t x, int32_t y, DWORD answer) {
    HWND h = MakeWindow(x, y);
    if (!h) return 2;
    Target target(answer);
    if (!plat::RegisterDragDrop(h, &target)) return 4;
    Pump([] { return false; }, 200);
    Say("ready");
    // Waits up to 20 s for a drop. When a drag only leaves, the wait runs out unless the test ends
    // the process first.
    Pump([&] { return target.dropped; }, 20000);
    Pump([] { return false; }, 300);  // lets the finish reach the source
    plat::RevokeDragDrop(h);
    DestroyWindow(h);
    return 0;
}

// Global because the drag-data-get handler is a lambda without captures, turned into a plain
// function pointer with +.
std::string g_big;

// Runs a plain GTK drag source offering three targets, whose info numbers 1, 2 and 3 pick the data
// in drag-data-get. Returns 2 when GTK cannot start.
int RunGtkSource(int32_t x, int32_t y, size_t bigBytes) {
    if (!gtk_init_check(nullptr, nullptr)) return 2;
    g_big.assign(bigBytes, 'b');
    GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_decorated(GTK_WINDOW(win), FALSE);
    gtk_window_move(GTK_WINDOW(win), x, y);
    gtk_window_set_default_size(GTK_WINDOW(win), 200, 150);
    GtkWidget* box = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(win), box);
    static const GtkTargetEntry targets[] = {
        {const_cast<gchar*>("text/uri-list"), 0, 1},
        {const_cast<gchar*>("text/plain;charset=utf-8"), 0, 2},
        {const_cast<gchar*>("application/x-velour-format.Big"), 0, 3},
    };
    // The drag starts on a button-1 press and offers only copy.
    gtk_drag_source_set(box, GDK_BUTTON1_MASK, targets, 3, GDK_ACTION_COPY);
    g_signal_connect(box, "drag-data-get",
                     G_CALLBACK(+[](GtkWidget*, GdkDragContext*, GtkSelectionData* sel, guint info, guint, gpointer) {
                         std::string d;
                         // info 1 gives four URIs, of which only the host-less file ones name
                         // local files. info 2 gives 300000 bytes of text, larger than one
                         // transfer. Anything else gives bigBytes bytes.
                         if (info == 1)
                             d = "file:///tmp/velour%20a.txt\r\nhttp://example.invalid/b.txt\r\n"
                                 "file://elsewhere.invalid/c.txt\r\nfile:///tmp/d.txt\r\n";
                         else if (info == 2)
                             d = std::string(300000, 't');
                         else
                             d = g_big;
                         // Format 8 sends the data as plain bytes.
                         gtk_selection_data_set(sel, gtk_selection_data_get_target(sel), 8,
                                                reinterpret_cast<const guchar*>(d.data()), static_cast<gint>(d.size()));
                     }), nullptr);
    // When the drag ends, this reports it and leaves gtk_main, so the process exits.
    g_signal_connect(box, "drag-end", G_CALLBACK(+[](GtkWidget*, GdkDragContext*, gpointer) {
                         Say("ended");
                         gtk_main_quit();
                     }), nullptr);
    gtk_widget_show_all(win);
    // ready comes after 300 ms, so the window is mapped before the test presses on it.
    g_timeout_add(300, +[](gpointer) -> gboolean {
        Say("ready");
        return G_SOURCE_REMOVE;
    }, nullptr);
    // Quits after 20 s whether or not a drag happened.
    g_timeout_add(20000, +[](gpointer) -> gboolean {
        gtk_main_quit();
        return G_SOURCE_REMOVE;
    }, nullptr);
    gtk_main();
    return 0;
}

}  // namespace

// Needs a mode, a position and one more argument for every mode; unknown modes and missing
// arguments exit with 1. In source mode, every argument after the text is a file path.
int main(int argc, char** argv) {
    if (argc < 4) return 1;
    const std::string mode = argv[1];
    const int32_t x = std::atoi(argv[2]), y = std::atoi(argv[3]);
    if (mode == "source" && argc >= 5)
        return RunSource(x, y, argv[4], std::vector<std::string>(argv + 5, argv + argc));
    if (mode == "target" && argc >= 5) return RunTarget(x, y, static_cast<DWORD>(std::atoi(argv[4])));
    if (mode == "gtk-source" && argc >= 5) return RunGtkSource(x, y, std::strtoull(argv[4], nullptr, 10));
    return 1;
}
