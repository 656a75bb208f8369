// The GTK dialog provider under Xvfb: each test answers the dialog the way a
// user would (choosing files, switching the type, picking a colour) from a
// timer that runs inside the dialog's own loop.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>
#include <filesystem>
#include <fstream>
#include <functional>

#include "plat/shell.h"
#include "plat/text.h"
#include "plat/user.h"
#include "res_test_support.h"
#include "xvfb_support.h"

// Last: Xlib's macros would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk/gdkx.h>

namespace fs = std::filesystem;

namespace {

class X11Dialogs : public testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("GSETTINGS_BACKEND", "memory", 1);
        setenv("NO_AT_BRIDGE", "1", 1);
        unsetenv("GTK_USE_PORTAL");
        xvfb_ = new velour_test::Xvfb();
    }
    static void TearDownTestSuite() {
        delete xvfb_;
        xvfb_ = nullptr;
    }
    void SetUp() override {
        if (xvfb_->Missing()) GTEST_SKIP() << xvfb_->Error();
        ASSERT_TRUE(xvfb_->Error().empty()) << xvfb_->Error();
    }
    static velour_test::Xvfb* xvfb_;
};
velour_test::Xvfb* X11Dialogs::xvfb_ = nullptr;

// Calls act with the first shown dialog of the type until it returns true;
// a dialog still open after 30 s is cancelled.
struct Answer {
    GType type;
    std::function<bool(GtkDialog*)> act;
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bool answered = false;
};

// Presses the dialog's button for a response, as a user would (a bare
// response would skip the checks the file chooser makes on saving).
void Click(GtkDialog* d, gint response) {
    if (GtkWidget* button = gtk_dialog_get_widget_for_response(d, response)) gtk_widget_activate(button);
    else gtk_dialog_response(d, response);
}

gboolean Poll(gpointer data) {
    auto* a = static_cast<Answer*>(data);
    GList* tops = gtk_window_list_toplevels();
    GtkDialog* dialog = nullptr;
    for (GList* l = tops; l; l = l->next)
        if (G_TYPE_CHECK_INSTANCE_TYPE(l->data, a->type) && gtk_widget_get_visible(GTK_WIDGET(l->data)))
            dialog = GTK_DIALOG(l->data);
    g_list_free(tops);
    if (!dialog) return G_SOURCE_CONTINUE;
    if (std::chrono::steady_clock::now() > a->deadline) {
        gtk_dialog_response(dialog, GTK_RESPONSE_CANCEL);
        return G_SOURCE_REMOVE;
    }
    if (!a->act(dialog)) return G_SOURCE_CONTINUE;
    a->answered = true;
    return G_SOURCE_REMOVE;
}

void AnswerWith(Answer& a) { g_timeout_add(20, Poll, &a); }

std::vector<std::string> Chosen(GtkFileChooser* chooser) {
    std::vector<std::string> out;
    GSList* names = gtk_file_chooser_get_filenames(chooser);
    for (GSList* n = names; n; n = n->next) out.emplace_back(static_cast<char*>(n->data));
    g_slist_free_full(names, g_free);
    return out;
}

TEST_F(X11Dialogs, OpenDialogReturnsTheChosenFiles) {
    velour_test::TempFolder dir;
    const fs::path a = dir.Path() / "one.PNG", b = dir.Path() / "two.png";
    std::ofstream(a) << "x";
    std::ofstream(b) << "y";
    std::ofstream(dir.Path() / "three.txt") << "not an image";
    Answer answer{GTK_TYPE_FILE_CHOOSER_DIALOG, [&](GtkDialog* d) {
                      GtkFileChooser* chooser = GTK_FILE_CHOOSER(d);
                      // The folder loads in the background: go there and select
                      // everything in it until both files show as chosen.
                      gtk_file_chooser_set_current_folder(chooser, dir.Path().c_str());
                      gtk_file_chooser_select_all(chooser);
                      if (Chosen(chooser).size() != 2) return false;
                      // The button would first act on the focused row alone.
                      gtk_dialog_response(d, GTK_RESPONSE_ACCEPT);
                      return true;
                  }};
    AnswerWith(answer);
    plat::OpenFileDialogRequest r;
    r.title = L"Open";
    r.filters = {{L"Images", L"*.png;*.jpg"}, {L"All", L"*.*"}};
    r.multiple = true;
    std::optional<std::vector<std::wstring>> got = plat::GetDialogProvider().OpenFiles(r);
    ASSERT_TRUE(answer.answered);
    ASSERT_TRUE(got);
    std::sort(got->begin(), got->end());
    EXPECT_EQ(*got, (std::vector<std::wstring>{plat::Utf8ToWide(a.string()), plat::Utf8ToWide(b.string())}));
}

TEST_F(X11Dialogs, SaveDialogRunsTheFilterHookAndReportsTheFilter) {
    velour_test::TempFolder dir;
    std::vector<std::pair<size_t, std::wstring>> hook;
    plat::SaveFileDialogRequest r;
    r.title = L"Save";
    r.folder = plat::Utf8ToWide(dir.Path().string());
    r.fileName = L"picture.png";
    r.filters = {{L"png Files(*.png)", L"*.png"}, {L"bmp Files(*.bmp)", L"*.bmp"}, {L"jpg Files(*.jpg)", L"*.jpg"}};
    r.onFilterChange = [&](size_t filter, const std::wstring& name) {
        hook.emplace_back(filter, name);
        static const wchar_t* ext[] = {L"png", L"bmp", L"jpg"};
        return name.substr(0, name.rfind(L'.')) + L"." + ext[filter];
    };
    std::string shownName;
    Answer answer{GTK_TYPE_FILE_CHOOSER_DIALOG, [&](GtkDialog* d) {
                      GtkFileChooser* chooser = GTK_FILE_CHOOSER(d);
                      GSList* filters = gtk_file_chooser_list_filters(chooser);
                      gtk_file_chooser_set_filter(chooser, GTK_FILE_FILTER(g_slist_nth_data(filters, 2)));
                      g_slist_free(filters);
                      gchar* name = gtk_file_chooser_get_current_name(chooser);
                      shownName = name ? name : "";
                      g_free(name);
                      Click(d, GTK_RESPONSE_ACCEPT);
                      return true;
                  }};
    AnswerWith(answer);
    std::optional<plat::SaveFileDialogResult> got = plat::GetDialogProvider().SaveFile(r);
    ASSERT_TRUE(answer.answered);
    EXPECT_EQ(hook, (std::vector<std::pair<size_t, std::wstring>>{{2, L"picture.png"}}));
    EXPECT_EQ(shownName, "picture.jpg");
    ASSERT_TRUE(got);
    EXPECT_EQ(got->path, plat::Utf8ToWide((dir.Path() / "picture.jpg").string()));
    EXPECT_EQ(got->filter, 2u);
}

TEST_F(X11Dialogs, CancelReturnsNothing) {
    Answer answer{GTK_TYPE_FILE_CHOOSER_DIALOG, [](GtkDialog* d) {
                      Click(d, GTK_RESPONSE_CANCEL);
                      return true;
                  }};
    AnswerWith(answer);
    EXPECT_EQ(plat::GetDialogProvider().BrowseFolder({}), std::nullopt);
    EXPECT_TRUE(answer.answered);
}

TEST_F(X11Dialogs, FolderDialogStartsInTheInitialFolder) {
    velour_test::TempFolder dir;
    fs::create_directories(dir.Path() / "inner");
    Answer answer{GTK_TYPE_FILE_CHOOSER_DIALOG, [&](GtkDialog* d) {
                      gchar* current = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(d));
                      const bool there = current && fs::path(current) == dir.Path() / "inner";
                      g_free(current);
                      if (!there) return false;
                      Click(d, GTK_RESPONSE_ACCEPT);
                      return true;
                  }};
    AnswerWith(answer);
    plat::FolderDialogRequest r;
    r.initialFolder = plat::Utf8ToWide((dir.Path() / "inner").string());
    std::optional<std::wstring> got = plat::GetDialogProvider().BrowseFolder(r);
    ASSERT_TRUE(answer.answered);
    EXPECT_EQ(got, r.initialFolder);
}

TEST_F(X11Dialogs, ColourDialogStartsAtTheInitialColourAndReturnsTheChoice) {
    GdkRGBA shown{};
    Answer answer{GTK_TYPE_COLOR_CHOOSER_DIALOG, [&](GtkDialog* d) {
                      gtk_color_chooser_get_rgba(GTK_COLOR_CHOOSER(d), &shown);
                      const GdkRGBA pick{0.0, 128 / 255.0, 1.0, 1.0};
                      gtk_color_chooser_set_rgba(GTK_COLOR_CHOOSER(d), &pick);
                      Click(d, GTK_RESPONSE_OK);
                      return true;
                  }};
    AnswerWith(answer);
    plat::ColorDialogRequest r;
    r.initial = RGB(255, 0, 0);
    r.customColors.fill(RGB(255, 255, 255));
    std::optional<COLORREF> got = plat::GetDialogProvider().ChooseColor(r);
    ASSERT_TRUE(answer.answered);
    EXPECT_DOUBLE_EQ(shown.red, 1.0);
    EXPECT_DOUBLE_EQ(shown.green, 0.0);
    EXPECT_EQ(got, RGB(0, 128, 255));
}

// The colours of the chooser's swatches (its palettes and custom row).
void CollectSwatches(GtkWidget* w, std::vector<GdkRGBA>* out) {
    if (std::string(G_OBJECT_TYPE_NAME(w)) == "GtkColorSwatch" &&
        g_object_class_find_property(G_OBJECT_GET_CLASS(w), "rgba")) {
        GdkRGBA* rgba = nullptr;
        g_object_get(w, "rgba", &rgba, nullptr);
        if (rgba) {
            out->push_back(*rgba);
            gdk_rgba_free(rgba);
        }
    }
    if (GTK_IS_CONTAINER(w))
        gtk_container_forall(GTK_CONTAINER(w), [](GtkWidget* c, gpointer data) {
            CollectSwatches(c, static_cast<std::vector<GdkRGBA>*>(data));
        }, out);
}

size_t CountSwatches(const std::vector<GdkRGBA>& swatches, COLORREF c) {
    auto byte = [](double v) { return static_cast<COLORREF>(std::lround(v * 255)); };
    return static_cast<size_t>(std::count_if(swatches.begin(), swatches.end(), [&](const GdkRGBA& s) {
        return (byte(s.red) | byte(s.green) << 8 | byte(s.blue) << 16) == c && s.alpha == 1.0;
    }));
}

// The chooser keeps its standard palette; the program's custom colours
// (white: an unused place) come beside it only where there are some.
TEST_F(X11Dialogs, ColourDialogShowsTheStandardPaletteAndOnlyTheCustomColoursThereAre) {
    struct Case {
        const char* name;
        std::vector<COLORREF> custom;
    };
    const Case cases[] = {{"none", {}}, {"two", {RGB(1, 2, 3), RGB(200, 100, 50)}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<GdkRGBA> swatches;
        Answer answer{GTK_TYPE_COLOR_CHOOSER_DIALOG, [&](GtkDialog* d) {
                          CollectSwatches(GTK_WIDGET(d), &swatches);
                          gtk_dialog_response(d, GTK_RESPONSE_CANCEL);
                          return true;
                      }};
        AnswerWith(answer);
        plat::ColorDialogRequest r;
        r.customColors.fill(RGB(255, 255, 255));
        std::copy(c.custom.begin(), c.custom.end(), r.customColors.begin());
        plat::GetDialogProvider().ChooseColor(r);
        ASSERT_TRUE(answer.answered);
        // The standard palette: its reds and its black among them, and no
        // more whites than it has (one, and the chooser's own two: the
        // colour being edited and the button that adds one), never a row
        // of empty white places.
        EXPECT_EQ(CountSwatches(swatches, RGB(0xe0, 0x1b, 0x24)), 1u);
        EXPECT_EQ(CountSwatches(swatches, RGB(0x1a, 0x5f, 0xb4)), 1u);
        EXPECT_EQ(CountSwatches(swatches, RGB(0, 0, 0)), 1u);
        EXPECT_LE(CountSwatches(swatches, RGB(255, 255, 255)), 3u);
        for (COLORREF custom : c.custom) EXPECT_EQ(CountSwatches(swatches, custom), 1u) << custom;
    }
}

}  // namespace

namespace {

TEST_F(X11Dialogs, IconsComeFromTheDesktopsTheme) {
    for (int32_t size : {16, 32}) {
        HBITMAP icon = plat::GetFileTypeIcon(L"txt", size);
        ASSERT_NE(icon, nullptr);
        BITMAP bm;
        ASSERT_EQ(GetObject(icon, sizeof bm, &bm), static_cast<int32_t>(sizeof bm));
        EXPECT_EQ(bm.bmWidth, size);
        EXPECT_EQ(bm.bmHeight, size);
        bool visible = false;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                visible = visible || static_cast<const uint8_t*>(bm.bmBits)[y * bm.bmWidthBytes + x * 4 + 3] > 200;
        EXPECT_TRUE(visible);
        DeleteObject(icon);
    }
}

}  // namespace

namespace {

// The window layer's own top-level windows are bare GdkWindows: a dialog
// they own must still be transient for them and come up centred over them.
GdkWindow* BareToplevel() {
    GdkWindow* found = nullptr;
    GList* tops = gdk_screen_get_toplevel_windows(gdk_screen_get_default());
    for (GList* l = tops; l; l = l->next) {
        GdkWindow* w = GDK_WINDOW(l->data);
        void* widget = nullptr;
        gdk_window_get_user_data(w, &widget);
        if (!widget && gdk_window_is_visible(w)) found = w;
    }
    g_list_free(tops);
    return found;
}

struct Placement {
    bool transientForOwner = false;
    RECT rect{};
    // Set once the dialog has settled: the rectangle is then final.
    bool settled = false;
    RECT last{};
    int frames = 0;
    GtkWidget* dialog = nullptr;
    GdkFrameClock* clock = nullptr;
    gulong handler = 0;

    // Lets go of the dialog's frame clock; its handler is gone already when
    // the window's end disposed of the clock.
    void ReleaseClock() {
        if (!clock) return;
        if (g_signal_handler_is_connected(clock, handler)) g_signal_handler_disconnect(clock, handler);
        g_object_unref(clock);
        clock = nullptr;
    }
};

// Dialogs change size and place as they come up (the file chooser takes its
// size once shown, the placement follows each new size): the place is read
// from the server after a frame in which nothing was left to do (no event
// waiting, the drawn size the server's), twice in a row.
void AfterPaint(GdkFrameClock* clock, gpointer data) {
    auto* seen = static_cast<Placement*>(data);
    GtkWidget* dialog = seen->dialog;
    GdkWindow* w = gtk_widget_get_window(dialog);
    Display* display = GDK_WINDOW_XDISPLAY(w);
    XSync(display, False);
    XWindowAttributes a{};
    Window child = 0;
    int x = 0, y = 0;
    const bool read = XGetWindowAttributes(display, GDK_WINDOW_XID(w), &a) &&
                      XTranslateCoordinates(display, GDK_WINDOW_XID(w), a.root, 0, 0, &x, &y, &child);
    const RECT now{x, y, x + a.width, y + a.height};
    const bool quiet = read && !XPending(display) && !gdk_events_pending() &&
                       gtk_widget_get_allocated_width(dialog) == a.width &&
                       gtk_widget_get_allocated_height(dialog) == a.height;
    const bool same = now.left == seen->last.left && now.top == seen->last.top && now.right == seen->last.right &&
                      now.bottom == seen->last.bottom;
    seen->frames = !quiet ? 0 : same ? seen->frames + 1 : 1;
    seen->last = now;
    if (seen->frames >= 2) {
        seen->rect = now;
        seen->settled = true;
    } else {
        gdk_frame_clock_request_phase(clock, GDK_FRAME_CLOCK_PHASE_AFTER_PAINT);
    }
}

TEST_F(X11Dialogs, DialogsSitOverTheirOwner) {
    ASSERT_STREQ(plat::GetBackendName(), "gtk");
    static bool registered = false;
    if (!registered) {
        WNDCLASSEX c;
        c.lpfnWndProc = &DefWindowProc;
        c.lpszClassName = L"DialogOwnerWindow";
        ASSERT_NE(RegisterClassEx(&c), 0);
        registered = true;
    }
    // Away from the screen's centre, so that centring on the screen fails.
    HWND owner = CreateWindowEx(0, L"DialogOwnerWindow", L"owner", WS_POPUP, 20, 20, 500, 400, HWND());
    ASSERT_TRUE(owner);
    HWND child = CreateWindowEx(0, L"DialogOwnerWindow", L"", WS_CHILD, 10, 10, 50, 50, owner);
    ASSERT_TRUE(child);
    ShowWindow(owner, SW_SHOWNOACTIVATE);
    for (int i = 0; i < 50 && !BareToplevel(); ++i) g_main_context_iteration(nullptr, FALSE);
    GdkWindow* native = BareToplevel();
    ASSERT_NE(native, nullptr);
    RECT rect{};
    GetWindowRect(owner, &rect);

    auto observe = [&](GtkDialog* d, Placement* seen) {
        GdkWindow* w = gtk_widget_get_window(GTK_WIDGET(d));
        if (!w || !gtk_widget_get_mapped(GTK_WIDGET(d))) return false;
        Window parent = 0;
        if (XGetTransientForHint(GDK_WINDOW_XDISPLAY(w), GDK_WINDOW_XID(w), &parent))
            seen->transientForOwner = parent == GDK_WINDOW_XID(native);
        if (!seen->clock) {
            seen->dialog = GTK_WIDGET(d);
            seen->clock = GDK_FRAME_CLOCK(g_object_ref(gdk_window_get_frame_clock(w)));
            seen->handler = g_signal_connect(seen->clock, "after-paint", G_CALLBACK(AfterPaint), seen);
            gdk_frame_clock_request_phase(seen->clock, GDK_FRAME_CLOCK_PHASE_AFTER_PAINT);
        }
        if (!seen->settled) return false;
        gtk_dialog_response(d, GTK_RESPONSE_CANCEL);
        return true;
    };
    const POINT centre{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
    // Centred over the owner, but kept on the screen (the file chooser
    // is larger than the test's screen).
    GdkRectangle screen{};
    gdk_monitor_get_workarea(gdk_display_get_primary_monitor(gdk_display_get_default()), &screen);
    auto wantLeft = [&](int32_t width) { return std::max(0, std::min(centre.x - width / 2, screen.width - width)); };
    auto wantTop = [&](int32_t height) { return std::max(0, std::min(centre.y - height / 2, screen.height - height)); };
    struct Case {
        const char* name;
        GType type;
        std::function<void(HWND)> run;
    };
    const Case cases[] = {
        {"colour", GTK_TYPE_COLOR_CHOOSER_DIALOG, [](HWND h) {
             plat::ColorDialogRequest r;
             r.owner = h;
             plat::GetDialogProvider().ChooseColor(r);
         }},
        {"save", GTK_TYPE_FILE_CHOOSER_DIALOG, [](HWND h) {
             plat::SaveFileDialogRequest r;
             r.owner = h;
             r.fileName = L"a.txt";
             plat::GetDialogProvider().SaveFile(r);
         }},
        {"folder", GTK_TYPE_FILE_CHOOSER_DIALOG, [](HWND h) {
             plat::FolderDialogRequest r;
             r.owner = h;
             plat::GetDialogProvider().BrowseFolder(r);
         }},
        {"open", GTK_TYPE_FILE_CHOOSER_DIALOG, [](HWND h) {
             plat::OpenFileDialogRequest r;
             r.owner = h;
             plat::GetDialogProvider().OpenFiles(r);
         }},
    };
    bool centredInFull = false;  // at least one dialog fits: no clamping hides the centring
    for (const Case& c : cases) {
        // Owned through a child window too: its top-level window is the owner.
        for (HWND by : {owner, child}) {
            SCOPED_TRACE(testing::Message() << c.name << (by == child ? " (child)" : ""));
            Placement seen;
            Answer answer{c.type, [&](GtkDialog* d) { return observe(d, &seen); }};
            AnswerWith(answer);
            c.run(by);
            seen.ReleaseClock();
            ASSERT_TRUE(answer.answered);
            EXPECT_TRUE(seen.transientForOwner);
            EXPECT_NEAR(seen.rect.left, wantLeft(seen.rect.right - seen.rect.left), 2);
            EXPECT_NEAR(seen.rect.top, wantTop(seen.rect.bottom - seen.rect.top), 2);
            centredInFull = centredInFull || (std::abs((seen.rect.left + seen.rect.right) / 2 - centre.x) <= 2 &&
                                              std::abs((seen.rect.top + seen.rect.bottom) / 2 - centre.y) <= 2);
        }
    }
    EXPECT_TRUE(centredInFull);

    // A colour dialog given a point opens with its top-left corner there,
    // still over its owner, and is kept on the screen.
    const POINT points[] = {{rect.left + 30, rect.top + 40}, {screen.width - 10, screen.height - 10}};
    for (const POINT at : points) {
        SCOPED_TRACE(testing::Message() << "at " << at.x << "," << at.y);
        Placement seen;
        Answer answer{GTK_TYPE_COLOR_CHOOSER_DIALOG, [&](GtkDialog* d) { return observe(d, &seen); }};
        AnswerWith(answer);
        plat::ColorDialogRequest r;
        r.owner = owner;
        r.at = at;
        plat::GetDialogProvider().ChooseColor(r);
        seen.ReleaseClock();
        ASSERT_TRUE(answer.answered);
        EXPECT_TRUE(seen.transientForOwner);
        const int32_t width = seen.rect.right - seen.rect.left;
        const int32_t height = seen.rect.bottom - seen.rect.top;
        EXPECT_NEAR(seen.rect.left, std::max(0, std::min<int32_t>(at.x, screen.width - width)), 2);
        EXPECT_NEAR(seen.rect.top, std::max(0, std::min<int32_t>(at.y, screen.height - height)), 2);
    }
    DestroyWindow(owner);
}

}  // namespace
