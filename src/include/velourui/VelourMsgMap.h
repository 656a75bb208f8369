// Per-class handler tables of views and dialogs, and how they are filled.
//
// A class with handlers owns a static `messageMap`, links it to its base
// class's map in `InitMessageMap` and returns it from `GetMessageMap`. The
// window's dispatchers (CVelourWindow::OnMessage and friends) walk these
// tables from the most derived class towards the root, and for commands and
// notifications from a view up through its ancestors.
#pragma once

#include "plat/gdi.h"
#include "plat/types.h"
#include "velourui/Geometry.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

namespace UI {

class CVelourView;
class JsonObject;

// The library's notification range: dispatched only with the source view in
// lParam, bubbling from that view towards its window.
constexpr UINT WM_VELOUR_NOTIFY_FIRST = 2025;
constexpr UINT WM_VELOUR_NOTIFY_LAST = 2123;
// WM_COMMAND wParam of the update-command-UI pass; lParam is the update list.
constexpr WPARAM ID_UPDATE_COMMAND_UI = 0xFF62;

// What a message handler may receive; the dispatcher picks the parameters
// from the message number (see CVelourMsgMap::ShapeOf).
struct MsgArgs {
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    BOOL* handled = nullptr;  // TRUE on entry; a handler clears it to pass the message on
    HDC dc = nullptr;         // WM_PAINT: the device context of BeginPaint
};

// How the parameters of a message reach its handler. Every shape but Other
// ends with the handled flag (BOOL&).
enum class MsgShape {
    Flag,           // (flag)
    Point,          // (CPoint, flag)
    Size,           // (WPARAM, CSize, flag)
    Activate,       // (UINT low wParam, UINT high wParam, LPARAM, flag)
    WParam,         // (WPARAM, flag)
    Paint,          // (HDC, flag)
    WParamLParam,   // (WPARAM, LPARAM, flag)
    LoHiLParam,     // (WPARAM, UINT low lParam, UINT high lParam, flag)
    LParam,         // (LPARAM, flag)
    Mouse,          // (WPARAM, CPoint, flag)
    Key,            // (UINT low wParam, UINT low lParam, UINT high lParam, flag)
    Wheel,          // (UINT low wParam, UINT high wParam, CPoint, flag)
    Other,          // (WPARAM, LPARAM), no flag
};

namespace msgmap_detail {

template <MsgShape S> struct ShapeArgs;
template <> struct ShapeArgs<MsgShape::Flag> { using type = std::tuple<BOOL&>; };
template <> struct ShapeArgs<MsgShape::Point> { using type = std::tuple<CPoint, BOOL&>; };
template <> struct ShapeArgs<MsgShape::Size> { using type = std::tuple<WPARAM, CSize, BOOL&>; };
template <> struct ShapeArgs<MsgShape::Activate> { using type = std::tuple<UINT, UINT, LPARAM, BOOL&>; };
template <> struct ShapeArgs<MsgShape::WParam> { using type = std::tuple<WPARAM, BOOL&>; };
template <> struct ShapeArgs<MsgShape::Paint> { using type = std::tuple<HDC, BOOL&>; };
template <> struct ShapeArgs<MsgShape::WParamLParam> { using type = std::tuple<WPARAM, LPARAM, BOOL&>; };
template <> struct ShapeArgs<MsgShape::LoHiLParam> { using type = std::tuple<WPARAM, UINT, UINT, BOOL&>; };
template <> struct ShapeArgs<MsgShape::LParam> { using type = std::tuple<LPARAM, BOOL&>; };
template <> struct ShapeArgs<MsgShape::Mouse> { using type = std::tuple<WPARAM, CPoint, BOOL&>; };
template <> struct ShapeArgs<MsgShape::Key> { using type = std::tuple<UINT, UINT, UINT, BOOL&>; };
template <> struct ShapeArgs<MsgShape::Wheel> { using type = std::tuple<UINT, UINT, CPoint, BOOL&>; };
template <> struct ShapeArgs<MsgShape::Other> { using type = std::tuple<WPARAM, LPARAM>; };

// The arguments of shape S, unpacked from a message.
template <MsgShape S> typename ShapeArgs<S>::type Unpack(const MsgArgs& a);

}  // namespace msgmap_detail

// A message handler with its parameters erased: calls the member function on
// the view and answers the result (1 for handlers that return nothing).
using MsgHandler = std::function<LRESULT(CVelourView&, const MsgArgs&)>;
// Commands and command ranges: (high 16 bits of wParam, wParam, lParam).
using CommandHandler = std::function<void(CVelourView&, UINT, WPARAM, LPARAM)>;
// Update-command-UI: called on the handler owner with the view to update.
using UpdateCommandUIHandler = std::function<void(CVelourView&, CVelourView*)>;
// Page queries of the browser views: (data, name of the script callback).
using ExtensionHandler = std::function<void(CVelourView&, const JsonObject&, const std::wstring&)>;

class CVelourMsgMap {
public:
    using CommandRange = std::pair<UINT, UINT>;

    CVelourMsgMap() = default;
    CVelourMsgMap(const CVelourMsgMap&) = delete;
    CVelourMsgMap& operator=(const CVelourMsgMap&) = delete;

    void SetBaseMap(const CVelourMsgMap* base) { m_pBaseMap = base; }
    const CVelourMsgMap* GetBaseMap() const { return m_pBaseMap; }

    // The way a handler of this message receives its parameters.
    static MsgShape ShapeOf(UINT message);

    // Each Add keeps the first handler of a key. A handler whose parameters do
    // not fit what the dispatcher passes for the key is refused (debug
    // assertion) rather than called with the wrong arguments.
    template <class T, class R, class... A>
    void AddHandle(UINT message, R (T::*handler)(A...));
    template <class T, class R>
    void AddCommandHandle(UINT id, R (T::*handler)(UINT, WPARAM, LPARAM));
    template <class T, class R>
    void AddCommandRangeHandle(UINT first, UINT last, R (T::*handler)(UINT, WPARAM, LPARAM));
    template <class T, class R>
    void AddUpdateCommandUIHandle(UINT id, R (T::*handler)(CVelourView*));

    // Type-erased forms, also used by the templates above.
    void AddHandle(UINT message, MsgHandler handler);
    void AddCommandHandle(UINT id, CommandHandler handler);
    void AddCommandRangeHandle(UINT first, UINT last, CommandHandler handler);
    void AddUpdateCommandUIHandle(UINT id, UpdateCommandUIHandler handler);

    // The first range in key order that holds the id, in this map and then
    // in its base maps; an empty handler when none does.
    CommandHandler FindCommandRangeHandle(UINT id) const;

    // Chain walks: the first map from this one towards the root that holds
    // the key, with its handler; null when none does.
    const CVelourMsgMap* FindHandleMap(UINT message, const MsgHandler** handler) const;
    const CVelourMsgMap* FindCommandHandleMap(UINT id, const CommandHandler** handler) const;
    const CVelourMsgMap* FindUpdateCommandUIHandleMap(UINT id, const UpdateCommandUIHandler** handler) const;

private:
    const CVelourMsgMap* m_pBaseMap = nullptr;
    std::map<UINT, MsgHandler> m_mapMsg;
    std::map<UINT, CommandHandler> m_mapCommand;
    std::map<CommandRange, CommandHandler> m_mapCommandRange;
    std::map<UINT, UpdateCommandUIHandler> m_mapUpdateCommandUI;
};

class CVelourExtensionMsgMap {
public:
    CVelourExtensionMsgMap() = default;
    CVelourExtensionMsgMap(const CVelourExtensionMsgMap&) = delete;
    CVelourExtensionMsgMap& operator=(const CVelourExtensionMsgMap&) = delete;

    void SetBaseMap(const CVelourExtensionMsgMap* base) { m_pBaseMap = base; }
    const CVelourExtensionMsgMap* GetBaseMap() const { return m_pBaseMap; }

    template <class T, class R>
    void AddHandle(const std::wstring& name, R (T::*handler)(const JsonObject&, const std::wstring&));
    // A handler that also receives the origin of the page that sent the
    // query ("https://host:port", "null" for opaque pages, empty when the
    // view does not know it), so it can answer only the program's own pages.
    template <class T, class R>
    void AddHandle(const std::wstring& name,
                   R (T::*handler)(const JsonObject&, const std::wstring& callback, const std::wstring& origin));
    void AddHandle(const std::wstring& name, ExtensionHandler handler);

    // The origin of the page query being dispatched now (UI thread), empty
    // outside a dispatch.
    static const std::wstring& GetQueryOrigin();
    // Sets it for the life of the object.
    class OriginScope {
    public:
        explicit OriginScope(std::wstring origin);
        ~OriginScope();
        OriginScope(const OriginScope&) = delete;
        OriginScope& operator=(const OriginScope&) = delete;

    private:
        std::wstring m_previous;
    };

    // Exact, case-sensitive name; then the base map; empty when absent.
    ExtensionHandler FindHandle(const std::wstring& name) const;

private:
    const CVelourExtensionMsgMap* m_pBaseMap = nullptr;
    std::map<std::wstring, ExtensionHandler> m_mapHandle;
};

// Runs a class's InitMessageMap once during static initialisation.
struct CVelourMsgMapRegistrar {
    explicit CVelourMsgMapRegistrar(void (*init)()) { init(); }
};

// ---------------------------------------------------------------------------
// Template definitions.

namespace msgmap_detail {

inline UINT Lo(uintptr_t v) { return static_cast<UINT>(v & 0xFFFF); }
inline UINT Hi(uintptr_t v) { return static_cast<UINT>((v >> 16) & 0xFFFF); }
inline CPoint PointOf(LPARAM l) {
    return CPoint(static_cast<int16_t>(l & 0xFFFF), static_cast<int16_t>((l >> 16) & 0xFFFF));
}

template <> inline ShapeArgs<MsgShape::Flag>::type Unpack<MsgShape::Flag>(const MsgArgs& a) {
    return {*a.handled};
}
template <> inline ShapeArgs<MsgShape::Point>::type Unpack<MsgShape::Point>(const MsgArgs& a) {
    return {PointOf(a.lParam), *a.handled};
}
template <> inline ShapeArgs<MsgShape::Size>::type Unpack<MsgShape::Size>(const MsgArgs& a) {
    CPoint p = PointOf(a.lParam);
    return {a.wParam, CSize(p.x, p.y), *a.handled};
}
template <> inline ShapeArgs<MsgShape::Activate>::type Unpack<MsgShape::Activate>(const MsgArgs& a) {
    return {Lo(a.wParam), Hi(a.wParam), a.lParam, *a.handled};
}
template <> inline ShapeArgs<MsgShape::WParam>::type Unpack<MsgShape::WParam>(const MsgArgs& a) {
    return {a.wParam, *a.handled};
}
template <> inline ShapeArgs<MsgShape::Paint>::type Unpack<MsgShape::Paint>(const MsgArgs& a) {
    return {a.dc, *a.handled};
}
template <> inline ShapeArgs<MsgShape::WParamLParam>::type Unpack<MsgShape::WParamLParam>(const MsgArgs& a) {
    return {a.wParam, a.lParam, *a.handled};
}
template <> inline ShapeArgs<MsgShape::LoHiLParam>::type Unpack<MsgShape::LoHiLParam>(const MsgArgs& a) {
    return {a.wParam, Lo(static_cast<uintptr_t>(a.lParam)), Hi(static_cast<uintptr_t>(a.lParam)), *a.handled};
}
template <> inline ShapeArgs<MsgShape::LParam>::type Unpack<MsgShape::LParam>(const MsgArgs& a) {
    return {a.lParam, *a.handled};
}
template <> inline ShapeArgs<MsgShape::Mouse>::type Unpack<MsgShape::Mouse>(const MsgArgs& a) {
    return {a.wParam, PointOf(a.lParam), *a.handled};
}
template <> inline ShapeArgs<MsgShape::Key>::type Unpack<MsgShape::Key>(const MsgArgs& a) {
    // A character is a whole code point (past U+FFFF too), so the first
    // value is not cut to 16 bits.
    return {static_cast<UINT>(a.wParam), Lo(static_cast<uintptr_t>(a.lParam)), Hi(static_cast<uintptr_t>(a.lParam)),
            *a.handled};
}
template <> inline ShapeArgs<MsgShape::Wheel>::type Unpack<MsgShape::Wheel>(const MsgArgs& a) {
    return {Lo(a.wParam), Hi(a.wParam), PointOf(a.lParam), *a.handled};
}
template <> inline ShapeArgs<MsgShape::Other>::type Unpack<MsgShape::Other>(const MsgArgs& a) {
    return {a.wParam, a.lParam};
}

template <class R>
constexpr bool kReturnOk = std::is_void_v<R> || std::is_convertible_v<R, LRESULT>;

// Calls the member function with the arguments of shape S when its
// parameters are exactly those of S.
template <MsgShape S, class T, class R, class... A>
bool TryMake(MsgShape shape, R (T::*pmf)(A...), MsgHandler& out) {
    if constexpr (std::is_same_v<std::tuple<A...>, typename ShapeArgs<S>::type>) {
        if (shape != S)
            return false;
        out = [pmf](CVelourView& view, const MsgArgs& args) -> LRESULT {
            T& self = static_cast<T&>(view);
            auto call = [&](auto&&... xs) -> LRESULT {
                if constexpr (std::is_void_v<R>) {
                    (self.*pmf)(std::forward<decltype(xs)>(xs)...);
                    return 1;
                } else {
                    return static_cast<LRESULT>((self.*pmf)(std::forward<decltype(xs)>(xs)...));
                }
            };
            return std::apply(call, Unpack<S>(args));
        };
        return true;
    } else {
        (void)shape;
        (void)pmf;
        (void)out;
        return false;
    }
}

template <class T, class R, class... A>
bool MakeMsgHandler(MsgShape shape, R (T::*pmf)(A...), MsgHandler& out) {
    return TryMake<MsgShape::Flag>(shape, pmf, out) || TryMake<MsgShape::Point>(shape, pmf, out) ||
           TryMake<MsgShape::Size>(shape, pmf, out) || TryMake<MsgShape::Activate>(shape, pmf, out) ||
           TryMake<MsgShape::WParam>(shape, pmf, out) || TryMake<MsgShape::Paint>(shape, pmf, out) ||
           TryMake<MsgShape::WParamLParam>(shape, pmf, out) || TryMake<MsgShape::LoHiLParam>(shape, pmf, out) ||
           TryMake<MsgShape::LParam>(shape, pmf, out) || TryMake<MsgShape::Mouse>(shape, pmf, out) ||
           TryMake<MsgShape::Key>(shape, pmf, out) || TryMake<MsgShape::Wheel>(shape, pmf, out) ||
           TryMake<MsgShape::Other>(shape, pmf, out);
}

void RefuseHandler(UINT key);

}  // namespace msgmap_detail

template <class T, class R, class... A>
void CVelourMsgMap::AddHandle(UINT message, R (T::*handler)(A...)) {
    static_assert(std::is_base_of_v<CVelourView, T>, "handlers are members of view classes");
    static_assert(msgmap_detail::kReturnOk<R>, "a handler returns nothing or a result");
    MsgHandler erased;
    if (!handler || !msgmap_detail::MakeMsgHandler(ShapeOf(message), handler, erased)) {
        msgmap_detail::RefuseHandler(message);
        return;
    }
    AddHandle(message, std::move(erased));
}

namespace msgmap_detail {
template <class T, class R>
CommandHandler MakeCommandHandler(R (T::*pmf)(UINT, WPARAM, LPARAM)) {
    static_assert(std::is_base_of_v<CVelourView, T>, "handlers are members of view classes");
    if (!pmf)
        return {};
    return [pmf](CVelourView& view, UINT code, WPARAM w, LPARAM l) { (static_cast<T&>(view).*pmf)(code, w, l); };
}
}  // namespace msgmap_detail

template <class T, class R>
void CVelourMsgMap::AddCommandHandle(UINT id, R (T::*handler)(UINT, WPARAM, LPARAM)) {
    AddCommandHandle(id, msgmap_detail::MakeCommandHandler(handler));
}

template <class T, class R>
void CVelourMsgMap::AddCommandRangeHandle(UINT first, UINT last, R (T::*handler)(UINT, WPARAM, LPARAM)) {
    AddCommandRangeHandle(first, last, msgmap_detail::MakeCommandHandler(handler));
}

template <class T, class R>
void CVelourMsgMap::AddUpdateCommandUIHandle(UINT id, R (T::*handler)(CVelourView*)) {
    static_assert(std::is_base_of_v<CVelourView, T>, "handlers are members of view classes");
    if (!handler) {
        msgmap_detail::RefuseHandler(id);
        return;
    }
    AddUpdateCommandUIHandle(id, [handler](CVelourView& owner, CVelourView* view) {
        (static_cast<T&>(owner).*handler)(view);
    });
}

template <class T, class R>
void CVelourExtensionMsgMap::AddHandle(const std::wstring& name,
                                       R (T::*handler)(const JsonObject&, const std::wstring&)) {
    static_assert(std::is_base_of_v<CVelourView, T>, "handlers are members of view classes");
    if (!handler) {
        msgmap_detail::RefuseHandler(0);
        return;
    }
    AddHandle(name, [handler](CVelourView& view, const JsonObject& data, const std::wstring& callback) {
        (static_cast<T&>(view).*handler)(data, callback);
    });
}

template <class T, class R>
void CVelourExtensionMsgMap::AddHandle(const std::wstring& name,
                                       R (T::*handler)(const JsonObject&, const std::wstring&, const std::wstring&)) {
    static_assert(std::is_base_of_v<CVelourView, T>, "handlers are members of view classes");
    if (!handler) {
        msgmap_detail::RefuseHandler(0);
        return;
    }
    AddHandle(name, [handler](CVelourView& view, const JsonObject& data, const std::wstring& callback) {
        (static_cast<T&>(view).*handler)(data, callback, GetQueryOrigin());
    });
}

}  // namespace UI

// In a class with handlers:
//   VELOUR_DECLARE_MESSAGE_MAP()
// and in one source file:
//   VELOUR_BEGIN_MESSAGE_MAP(CMyDialog, UI::CVelourDialog)
//       messageMap.AddHandle(WM_LBUTTONDOWN, &CMyDialog::OnLButtonDown);
//   VELOUR_END_MESSAGE_MAP()
// The map is linked to the base class's map and filled during static
// initialisation; only the base map's address is taken, so the order of
// source files does not matter.
#define VELOUR_DECLARE_MESSAGE_MAP()            \
public:                                         \
    static ::UI::CVelourMsgMap messageMap;      \
    static void InitMessageMap();               \
    ::UI::CVelourMsgMap* GetMessageMap() override;

#define VELOUR_BEGIN_MESSAGE_MAP(theClass, baseClass)                                   \
    ::UI::CVelourMsgMap theClass::messageMap;                                           \
    ::UI::CVelourMsgMap* theClass::GetMessageMap() { return &theClass::messageMap; }    \
    static const ::UI::CVelourMsgMapRegistrar s_velourMsgMapRegistrar_##theClass(      \
        &theClass::InitMessageMap);                                                     \
    void theClass::InitMessageMap() {                                                   \
        messageMap.SetBaseMap(&baseClass::messageMap);

#define VELOUR_END_MESSAGE_MAP() }
