// Drag and drop on the desktop: X11's XDND protocol through GDK's own drag
// contexts, with our windows as bare GdkWindows.
//
// Target side: windows with a drop target are XDND-aware; the enter, motion,
// leave and drop events of a drag over them become the target's calls.
// Another program's data is asked for when the target first reads a format
// (clip::ConvertSelection, shared with the clipboard), read in parts when
// it is large, and checked like the clipboard's: 64 MiB at most, image
// sides up to 32767, only local file: addresses.
//
// Source side: DoDragDrop offers the data under the XDND selection, takes
// the pointer and keyboard, moves the drag with the pointer and asks the
// drop source at each step; it returns once the target has finished (or the
// drag was cancelled or refused). A drag from this program to its own
// windows hands the target the data as it is.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstring>
#include <deque>
#include <memory>

#include "clipboard/gtk_formats.h"
#include "dnd_internal.h"
#include "plat/user.h"
#include "user/gtk_hooks.h"

namespace plat::dnd {

namespace {

using clip::Item;
using Clock = std::chrono::steady_clock;

// How long a drop may wait for the target to finish.
constexpr auto kFinishTimeout = std::chrono::seconds(30);

DWORD EffectsOf(GdkDragAction a) {
    DWORD e = DROPEFFECT_NONE;
    if (a & GDK_ACTION_COPY) e |= DROPEFFECT_COPY;
    if (a & GDK_ACTION_MOVE) e |= DROPEFFECT_MOVE;
    if (a & GDK_ACTION_LINK) e |= DROPEFFECT_LINK;
    return e;
}

GdkDragAction ActionsOf(DWORD effects) {
    int a = 0;
    if (effects & DROPEFFECT_COPY) a |= GDK_ACTION_COPY;
    if (effects & DROPEFFECT_MOVE) a |= GDK_ACTION_MOVE;
    if (effects & DROPEFFECT_LINK) a |= GDK_ACTION_LINK;
    return static_cast<GdkDragAction>(a);
}

// XDND answers with one action: the one asked for when the effect has it.
GdkDragAction OneAction(DWORD effect, GdkDragAction preferred) {
    const GdkDragAction all = ActionsOf(effect);
    if (preferred & all) return preferred;
    for (GdkDragAction a : {GDK_ACTION_COPY, GDK_ACTION_MOVE, GDK_ACTION_LINK})
        if (all & a) return a;
    return static_cast<GdkDragAction>(0);
}

DWORD KeyStateOf(guint state) {
    DWORD k = 0;
    if (state & GDK_BUTTON1_MASK) k |= MK_LBUTTON;
    if (state & GDK_BUTTON2_MASK) k |= MK_MBUTTON;
    if (state & GDK_BUTTON3_MASK) k |= MK_RBUTTON;
    if (state & GDK_SHIFT_MASK) k |= MK_SHIFT;
    if (state & GDK_CONTROL_MASK) k |= MK_CONTROL;
    return k;
}

POINT PointOf(double x, double y) { return POINT{static_cast<int32_t>(x), static_cast<int32_t>(y)}; }

GdkDevice* Pointer() { return gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())); }

// Runs the main loop once, waking at least every 50 ms.
void Iterate() {
    const guint tick = g_timeout_add(50, +[](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr);
    g_main_context_iteration(nullptr, TRUE);
    // Removed unless it has fired (and removed itself).
    if (GSource* s = g_main_context_find_source_by_id(nullptr, tick)) g_source_destroy(s);
}

// A drag of this program, while DoDragDrop runs.
struct SourceDrag {
    GdkDragContext* context = nullptr;
    const DragData* data = nullptr;
    std::shared_ptr<const clip::Content> content;
    DropSource* source = nullptr;
    DWORD allowed = DROPEFFECT_NONE;
    DWORD keys = MK_LBUTTON;
    POINT pt;
    guint32 time = GDK_CURRENT_TIME;
    GdkWindow* dest = nullptr;  // the window the drag is over (ours or not)
    GdkDragProtocol protocol = GDK_DRAG_PROTO_NONE;
    DWORD effect = DROPEFFECT_NONE;  // the last answer of the target
    bool dropping = false;
    Clock::time_point dropDeadline;
    bool done = false;
    DragOutcome outcome;
};

// A drag over one of our top-level windows.
struct TargetDrag {
    GdkDragContext* context = nullptr;
    HWND top;
    HWND over;                 // the window with the target now told of the drag
    DropTarget* target = nullptr;
    DWORD effect = DROPEFFECT_NONE;
    DWORD allowed = DROPEFFECT_NONE;
    DWORD keys = 0;
    POINT pt;
    guint32 time = GDK_CURRENT_TIME;
    bool local = false;
    std::shared_ptr<bool> alive;  // fetches stop once the drag is over
    std::unique_ptr<DragData> data;
};

class Dnd {
public:
    static Dnd& Get() {
        static Dnd* dnd = new Dnd();  // lives until exit: GDK keeps calling it
        return *dnd;
    }

    void Registered(HWND window) {
        if (GdkWindow* gw = user::GdkWindowOf(window)) gdk_window_register_dnd(gw);
    }

    DragOutcome Run(const DragData& data, DropSource& source, DWORD allowed);

    static bool OnEvent(GdkEvent* e) { return Get().Handle(e); }

private:
    Dnd() {
        ipc_ = gtk_invisible_new();
        gtk_widget_show(ipc_);  // realized and mapped (off screen)
        GdkWindow* w = IpcWindow();
        gdk_window_set_events(w, static_cast<GdkEventMask>(gdk_window_get_events(w) | GDK_PROPERTY_CHANGE_MASK |
                                                            GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK |
                                                            GDK_BUTTON_RELEASE_MASK | GDK_KEY_PRESS_MASK |
                                                            GDK_KEY_RELEASE_MASK));
        g_signal_connect(ipc_, "selection-get",
                         G_CALLBACK(+[](GtkWidget*, GtkSelectionData* sel, guint info, guint, gpointer self) {
                             auto* d = static_cast<Dnd*>(self);
                             if (d->src_ && d->src_->content) clip::FillSelection(*d->src_->content, sel, info);
                         }), this);
        user::SetGdkEventHook(&Dnd::OnEvent);
    }

    GdkWindow* IpcWindow() const { return gtk_widget_get_window(ipc_); }

    bool Handle(GdkEvent* e);
    void Step(bool escape);
    // The target took the drop: with the effect of its last answer, which our
    // own targets send just before they finish.
    void Finished(GdkDragContext* context) {
        if (src_ && src_->context == context && !src_->done && src_->dropping)
            Finish(DragResult::Dropped, src_->effect);
    }
    void Finish(DragResult result, DWORD effect) {
        src_->outcome.result = result;
        src_->outcome.effect = effect;
        src_->done = true;
    }

    // Target side.
    void Enter(HWND top, GdkEventDND* e);
    void Motion(GdkEventDND* e);
    void Leave();
    void Drop(GdkEventDND* e);
    void Answer(DWORD effect, guint32 time);
    // A target revoked during the drag may be gone: it hears nothing more.
    bool Registered() const { return tgt_.target && TargetOf(tgt_.over) == tgt_.target; }
    void EndTarget();
    void Later(GdkEvent* e) { deferred_.push_back(gdk_event_copy(e)); }
    void RunDeferred();

    GtkWidget* ipc_ = nullptr;
    SourceDrag* src_ = nullptr;
    TargetDrag tgt_;
    int inTarget_ = 0;  // calls into a drop target under way
    std::deque<GdkEvent*> deferred_;
};

bool Dnd::Handle(GdkEvent* e) {
    // Our own drag sees all input while it runs.
    if (src_ && !src_->done) {
        switch (e->type) {
        case GDK_MOTION_NOTIFY:
            src_->pt = PointOf(e->motion.x_root, e->motion.y_root);
            src_->keys = KeyStateOf(e->motion.state);
            src_->time = e->motion.time;
            if (!src_->dropping) Step(false);
            return true;
        case GDK_BUTTON_PRESS:
        case GDK_BUTTON_RELEASE: {
            // The state is the one before this button changed.
            guint state = e->button.state;
            const guint mask = e->button.button == 1   ? GDK_BUTTON1_MASK
                               : e->button.button == 2 ? GDK_BUTTON2_MASK
                               : e->button.button == 3 ? GDK_BUTTON3_MASK
                                                       : 0;
            state = e->type == GDK_BUTTON_PRESS ? (state | mask) : (state & ~mask);
            src_->pt = PointOf(e->button.x_root, e->button.y_root);
            src_->keys = KeyStateOf(state);
            src_->time = e->button.time;
            if (!src_->dropping) Step(false);
            return true;
        }
        case GDK_KEY_PRESS:
        case GDK_KEY_RELEASE: {
            guint state = e->key.state;
            const bool down = e->type == GDK_KEY_PRESS;
            const guint kv = e->key.keyval;
            auto flip = [&](guint mask) { state = down ? (state | mask) : (state & ~mask); };
            if (kv == GDK_KEY_Shift_L || kv == GDK_KEY_Shift_R) flip(GDK_SHIFT_MASK);
            if (kv == GDK_KEY_Control_L || kv == GDK_KEY_Control_R) flip(GDK_CONTROL_MASK);
            src_->keys = KeyStateOf(state);
            src_->time = e->key.time;
            if (!src_->dropping) Step(down && kv == GDK_KEY_Escape);
            return true;
        }
        case GDK_GRAB_BROKEN:
            if (e->any.window == IpcWindow() && !src_->dropping) {
                // Another program took the pointer: the drag cannot go on.
                if (src_->dest) gdk_drag_abort(src_->context, src_->time);
                Finish(DragResult::Cancelled, DROPEFFECT_NONE);
                return true;
            }
            break;
        case GDK_DRAG_STATUS:
            if (e->dnd.context == src_->context) {
                src_->effect = EffectsOf(gdk_drag_context_get_selected_action(src_->context)) & src_->allowed;
                src_->source->GiveFeedback(src_->effect);
                return true;
            }
            break;
        case GDK_DROP_FINISHED:
            if (e->dnd.context == src_->context) {
                Finished(src_->context);
                return true;
            }
            break;
        default: break;
        }
    }

    switch (e->type) {
    case GDK_DRAG_ENTER:
    case GDK_DRAG_MOTION:
    case GDK_DRAG_LEAVE:
    case GDK_DROP_START: break;
    default: return false;
    }
    const HWND top = user::HwndOfGdkWindow(e->dnd.window);
    if (!top) return false;
    if (inTarget_) {
        // A target is still busy with the last step (reading data): motion
        // is answered as before, the rest waits its turn.
        if (e->type == GDK_DRAG_MOTION && e->dnd.context == tgt_.context) Answer(tgt_.effect, e->dnd.time);
        else Later(e);
        return true;
    }
    switch (e->type) {
    case GDK_DRAG_ENTER: Enter(top, &e->dnd); break;
    case GDK_DRAG_MOTION:
        if (e->dnd.context != tgt_.context) Enter(top, &e->dnd);
        Motion(&e->dnd);
        break;
    case GDK_DRAG_LEAVE:
        if (e->dnd.context == tgt_.context) Leave();
        break;
    case GDK_DROP_START:
        if (e->dnd.context == tgt_.context) Drop(&e->dnd);
        else gdk_drop_finish(e->dnd.context, FALSE, e->dnd.time);
        break;
    default: break;
    }
    RunDeferred();
    return true;
}

// ---------------------------------------------------------------------------
// Source side

DragOutcome Dnd::Run(const DragData& data, DropSource& source, DWORD allowed) {
    DragOutcome failed;
    if (src_) return failed;  // one drag at a time
    GdkWindow* ipc = IpcWindow();
    auto content = std::make_shared<clip::Content>();
    for (const auto& [f, item] : DragDataAccess::Of(data).content.items)
        if (!DragTargetsOf(f).empty()) content->Put(f, item);

    SourceDrag drag;
    drag.data = &data;
    drag.content = content;
    drag.source = &source;
    drag.allowed = allowed;
    drag.time = gdk_x11_get_server_time(ipc);

    GtkTargetList* list = clip::DragTargets(*content);
    gint n = 0;
    GtkTargetEntry* table = gtk_target_table_new_from_list(list, &n);
    gtk_target_list_unref(list);
    GList* atoms = nullptr;
    for (gint i = 0; i < n; ++i) atoms = g_list_append(atoms, gdk_atom_intern(table[i].target, FALSE));
    drag.context = gdk_drag_begin_for_device(ipc, Pointer(), atoms);
    g_list_free(atoms);
    if (!drag.context) {
        gtk_target_table_free(table, n);
        return failed;
    }
    // Known only once a protocol is chosen; our drags speak XDND.
    const GdkAtom selection = gdk_atom_intern_static_string("XdndSelection");
    gtk_selection_clear_targets(ipc_, selection);
    gtk_selection_add_targets(ipc_, selection, table, static_cast<guint>(n));
    gtk_target_table_free(table, n);
    gtk_selection_owner_set(ipc_, selection, drag.time);

    GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
    // Without the grab the drag still follows the button's implicit grab.
    const bool grabbed = gdk_seat_grab(seat, ipc, GDK_SEAT_CAPABILITY_ALL, FALSE, nullptr, nullptr, nullptr,
                                       nullptr) == GDK_GRAB_SUCCESS;
    GdkModifierType mask{};
    gdouble x = 0, y = 0;
    gdk_window_get_device_position_double(gdk_screen_get_root_window(gdk_screen_get_default()), Pointer(), &x, &y,
                                          &mask);
    drag.pt = PointOf(x, y);
    drag.keys = KeyStateOf(mask);

    src_ = &drag;
    // The target's finish comes as a signal (older GDK: an event, below).
    g_signal_connect(drag.context, "dnd-finished", G_CALLBACK(+[](GdkDragContext* c, gpointer self) {
                         static_cast<Dnd*>(self)->Finished(c);
                     }), this);
    g_signal_connect(drag.context, "cancel", G_CALLBACK(+[](GdkDragContext* c, GdkDragCancelReason, gpointer self) {
                         auto* d = static_cast<Dnd*>(self);
                         if (d->src_ && d->src_->context == c && !d->src_->done && d->src_->dropping)
                             d->Finish(DragResult::Dropped, DROPEFFECT_NONE);
                     }), this);    Step(false);
    while (!drag.done) {
        Iterate();
        // The thread's own messages go on meanwhile (timers, posts), as in
        // any modal loop; the end of the program cancels the drag.
        MSG m;
        while (!drag.done && PeekMessage(&m, HWND(), 0, 0, PM_REMOVE)) {
            if (m.message == WM_QUIT) {
                if (drag.dest) gdk_drag_abort(drag.context, drag.time);
                Finish(DragResult::Cancelled, DROPEFFECT_NONE);
                PostQuitMessage(static_cast<int>(m.wParam));
                break;
            }
            TranslateMessage(&m);
            DispatchMessage(&m);
        }
        if (drag.dropping && Clock::now() > drag.dropDeadline) {
            // The target never said it finished: nothing is known to be taken.
            Finish(DragResult::Dropped, DROPEFFECT_NONE);
        }
    }
    src_ = nullptr;
    if (grabbed) gdk_seat_ungrab(seat);
    gtk_selection_owner_set(nullptr, selection, drag.time);
    g_object_unref(drag.context);
    return drag.outcome;
}

void Dnd::Step(bool escape) {
    SourceDrag& d = *src_;
    switch (d.source->QueryContinueDrag(escape, d.keys)) {
    case DropSource::Step::Cancel:
        if (d.dest) gdk_drag_abort(d.context, d.time);
        Finish(DragResult::Cancelled, DROPEFFECT_NONE);
        return;
    case DropSource::Step::Drop:
        if (d.dest && d.effect != DROPEFFECT_NONE) {
            d.dropping = true;
            d.dropDeadline = Clock::now() + kFinishTimeout;
            gdk_drag_drop(d.context, d.time);
        } else {
            if (d.dest) gdk_drag_abort(d.context, d.time);
            Finish(DragResult::Dropped, DROPEFFECT_NONE);
        }
        return;
    case DropSource::Step::Continue: break;
    }
    GdkWindow* dest = nullptr;
    GdkDragProtocol protocol = GDK_DRAG_PROTO_NONE;
    gdk_drag_find_window_for_screen(d.context, nullptr, gdk_screen_get_default(), d.pt.x, d.pt.y, &dest, &protocol);
    if (dest != d.dest) {
        d.dest = dest;
        d.protocol = protocol;
        if (d.effect != DROPEFFECT_NONE || !dest) {
            d.effect = DROPEFFECT_NONE;  // until the new window answers
            d.source->GiveFeedback(d.effect);
        }
    }
    // What the keys ask for, as on other desktops: Ctrl copies, Shift moves.
    DWORD want = DROPEFFECT_COPY;
    if ((d.keys & MK_SHIFT) && !(d.keys & MK_CONTROL)) want = DROPEFFECT_MOVE;
    if (!(want & d.allowed)) want = d.allowed;
    gdk_drag_motion(d.context, dest, protocol, d.pt.x, d.pt.y, OneAction(want, static_cast<GdkDragAction>(0)),
                    ActionsOf(d.allowed), d.time);
}

// ---------------------------------------------------------------------------
// Target side

void Dnd::Enter(HWND top, GdkEventDND* e) {
    if (tgt_.context) Leave();
    tgt_ = TargetDrag();
    tgt_.context = static_cast<GdkDragContext*>(g_object_ref(e->context));
    tgt_.top = top;
    tgt_.alive = std::make_shared<bool>(true);
    tgt_.allowed = EffectsOf(gdk_drag_context_get_actions(e->context));
    tgt_.time = e->time;
    tgt_.data = std::make_unique<DragData>();
    GdkWindow* from = gdk_drag_context_get_source_window(e->context);
    tgt_.local = src_ && from && gdk_x11_window_get_xid(from) == gdk_x11_window_get_xid(IpcWindow());
    if (tgt_.local) {
        // Our own drag: the data as it is, with nothing left out.
        *tgt_.data = *src_->data;
        return;
    }
    std::vector<GdkAtom> targets;
    for (GList* l = gdk_drag_context_list_targets(e->context); l; l = l->next)
        targets.push_back(static_cast<GdkAtom>(l->data));
    DragData::Impl& impl = DragDataAccess::Of(*tgt_.data);
    impl.offered = clip::OfferedFormats(targets);
    std::weak_ptr<bool> alive = tgt_.alive;
    GdkDragContext* context = tgt_.context;
    impl.fetch = [this, alive, context, targets](UINT format) -> std::optional<Item> {
        if (alive.expired() || tgt_.context != context) return std::nullopt;
        const GdkAtom target = clip::TargetFor(targets, format);
        if (target == GDK_NONE) return std::nullopt;
        // The time of the drag's last step, as the owner expects.
        std::optional<clip::Received> got =
            clip::ConvertSelection(gdk_drag_get_selection(context), target, tgt_.time);
        if (!got) return std::nullopt;
        return clip::ItemFromTarget(format, target, got->type, got->bits, got->bytes.data(), got->bytes.size());
    };
}

void Dnd::Motion(GdkEventDND* e) {
    TargetDrag& t = tgt_;
    t.pt = PointOf(e->x_root, e->y_root);
    t.time = e->time;
    if (t.local) {
        t.keys = src_->keys;
    } else {
        GdkModifierType mask{};
        gdk_window_get_device_position(e->window, Pointer(), nullptr, nullptr, &mask);
        t.keys = KeyStateOf(mask);
    }
    t.allowed = EffectsOf(gdk_drag_context_get_actions(e->context));
    // The window under the point with a target, within this top-level.
    HWND over = WindowFromPoint(t.pt);
    if (!over || GetAncestor(over, GA_ROOT) != t.top) over = t.top;
    DropTarget* target = nullptr;
    for (HWND w = over; w; w = GetParent(w)) {
        if ((target = TargetOf(w))) {
            over = w;
            break;
        }
    }
    if (!target) over = HWND();
    ++inTarget_;
    if (over != t.over || target != t.target) {
        if (Registered()) t.target->DragLeave();
        t.over = over;
        t.target = target;
        t.effect = target ? target->DragEnter(*t.data, t.keys, t.pt, t.allowed) & t.allowed : DROPEFFECT_NONE;
    } else if (target) {
        t.effect = target->DragOver(t.keys, t.pt, t.allowed) & t.allowed;
    }
    --inTarget_;
    if (tgt_.context == e->context) Answer(t.effect, e->time);
}

void Dnd::Answer(DWORD effect, guint32 time) {
    gdk_drag_status(tgt_.context, OneAction(effect, gdk_drag_context_get_suggested_action(tgt_.context)), time);
}

void Dnd::Leave() {
    if (Registered()) {
        ++inTarget_;
        tgt_.target->DragLeave();
        --inTarget_;
    }
    EndTarget();
}

void Dnd::Drop(GdkEventDND* e) {
    TargetDrag& t = tgt_;
    t.time = e->time;
    DWORD effect = DROPEFFECT_NONE;
    ++inTarget_;
    if (Registered() && t.effect != DROPEFFECT_NONE) {
        effect = t.target->Drop(*t.data, t.keys, t.pt, t.allowed) & t.allowed;
    } else if (Registered()) {
        t.target->DragLeave();
    }
    --inTarget_;
    // The action the drop ends with travels in the status before the finish.
    Answer(effect, e->time);
    gdk_drop_finish(t.context, effect != DROPEFFECT_NONE, e->time);
    EndTarget();
}

void Dnd::EndTarget() {
    if (tgt_.context) g_object_unref(tgt_.context);
    tgt_ = TargetDrag();
}

void Dnd::RunDeferred() {
    while (!inTarget_ && !deferred_.empty()) {
        GdkEvent* e = deferred_.front();
        deferred_.pop_front();
        Handle(e);
        gdk_event_free(e);
    }
}

}  // namespace

bool Live() {
    static const bool live = std::string(GetBackendName()) == "gtk";
    return live;
}

void LiveRegistered(HWND window) {
    if (user::OnGdkThread()) Dnd::Get().Registered(window);
}

DragOutcome LiveDoDragDrop(const DragData& data, DropSource& source, DWORD allowed) {
    if (!user::OnGdkThread()) return DragOutcome();  // GDK belongs to the thread of the windows
    return Dnd::Get().Run(data, source, allowed);
}

}  // namespace plat::dnd
