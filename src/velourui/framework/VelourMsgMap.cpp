/*
 * Keeps per-class tables that map messages, command ids, command id ranges, update-UI ids and
 * named extension calls to handlers. Each table links to its base class's table through
 * m_pBaseMap. Registration refuses an empty handler with an assertion and stores nothing. Lookups
 * walk from the given map down the base chain and return the first match, so a derived class's
 * entry hides its base's. ShapeOf classifies a message number by how its parameters are packed. A
 * program-wide origin string, set by OriginScope objects, tells extension handlers who is asking.
 */
#include "velourui/VelourMsgMap.h"

#include "plat/debug.h"

namespace UI {

namespace msgmap_detail {
// Only asserts; the key is not used, and every caller returns without storing anything.
void RefuseHandler(UINT key) {
    // A handler that cannot take what the dispatcher passes for its key.
    (void)key;
    VELOUR_ASSERT(!"handler parameters do not fit the message");
}
}  // namespace msgmap_detail

// Numbers not listed fall to Other; each listed one names the unpacking its handler expects.
MsgShape CVelourMsgMap::ShapeOf(UINT message) {
    switch (message) {
    case 1:    // WM_CREATE
    case 2:    // WM_DESTROY
    case 8:    // WM_KILLFOCUS
    case 16:   // WM_CLOSE
    case 20:   // WM_ERASEBKGND
    case 126:  // WM_DISPLAYCHANGE
    case 130:  // WM_NCDESTROY
    case 675:  // WM_MOUSELEAVE
        return MsgShape::Flag;
    case 3:    // WM_MOVE
    case 132:  // WM_NCHITTEST
        return MsgShape::Point;
    case 5:  // WM_SIZE
        return MsgShape::Size;
    case 6:  // WM_ACTIVATE
        return MsgShape::Activate;
    case 7:    // WM_SETFOCUS
    case 275:  // WM_TIMER
        return MsgShape::WParam;
    case 15:  // WM_PAINT
        return MsgShape::Paint;
    case 17:   // WM_QUERYENDSESSION
    case 74:   // WM_COPYDATA
    case 269:  // WM_IME_STARTCOMPOSITION
    case 270:  // WM_IME_ENDCOMPOSITION
    case 271:  // WM_IME_COMPOSITION
    case 274:  // WM_SYSCOMMAND
    case 532:  // WM_SIZING
    case 534:  // WM_MOVING
        return MsgShape::WParamLParam;
    case 32:   // WM_SETCURSOR
    case 786:  // WM_HOTKEY
        return MsgShape::LoHiLParam;
    case 36:  // WM_GETMINMAXINFO
    case 71:  // WM_WINDOWPOSCHANGED
        return MsgShape::LParam;
    case 161:  // WM_NCLBUTTONDOWN
    case 162:  // WM_NCLBUTTONUP
    case 512:  // WM_MOUSEMOVE
    case 513:  // WM_LBUTTONDOWN
    case 514:  // WM_LBUTTONUP
    case 515:  // WM_LBUTTONDBLCLK
    case 516:  // WM_RBUTTONDOWN
    case 517:  // WM_RBUTTONUP
    case 673:  // WM_MOUSEHOVER
        return MsgShape::Mouse;
    case 256:  // WM_KEYDOWN
    case 257:  // WM_KEYUP
    case 258:  // WM_CHAR
    case 260:  // WM_SYSKEYDOWN
    case 261:  // WM_SYSKEYUP
        return MsgShape::Key;
    case 522:  // WM_MOUSEWHEEL
        return MsgShape::Wheel;
    default:
        return MsgShape::Other;
    }
}

void CVelourMsgMap::AddHandle(UINT message, MsgHandler handler) {
    if (!handler) {
        msgmap_detail::RefuseHandler(message);
        return;
    }
    m_mapMsg.emplace(message, std::move(handler));
}

void CVelourMsgMap::AddCommandHandle(UINT id, CommandHandler handler) {
    if (!handler) {
        msgmap_detail::RefuseHandler(id);
        return;
    }
    m_mapCommand.emplace(id, std::move(handler));
}

// The range is stored under its (first, last) pair; overlapping ranges are allowed and settled at
// lookup.
void CVelourMsgMap::AddCommandRangeHandle(UINT first, UINT last, CommandHandler handler) {
    if (!handler) {
        msgmap_detail::RefuseHandler(first);
        return;
    }
    m_mapCommandRange.emplace(CommandRange(first, last), std::move(handler));
}

void CVelourMsgMap::AddUpdateCommandUIHandle(UINT id, UpdateCommandUIHandler handler) {
    if (!handler) {
        msgmap_detail::RefuseHandler(id);
        return;
    }
    m_mapUpdateCommandUI.emplace(id, std::move(handler));
}

CommandHandler CVelourMsgMap::FindCommandRangeHandle(UINT id) const {
    // This class's ranges are searched before its base's. The handler is returned by copy; an
    // empty one means no range in the chain holds id.
    for (const CVelourMsgMap* map = this; map; map = map->m_pBaseMap) {
        for (const auto& [range, handler] : map->m_mapCommandRange) {
            // Example: with [100,199] and [150,160], id 155 matches [100,199] first; id 90 stops
            // at the very first range.
            if (range.first > id)
                break;  // later ranges start higher still
            if (id <= range.second)
                return handler;
        }
    }
    return {};
}

// Returns the map that holds the entry as well as the handler, so a caller can continue from that
// map's base for the same message. handler may be null when only the map is wanted.
const CVelourMsgMap* CVelourMsgMap::FindHandleMap(UINT message, const MsgHandler** handler) const {
    for (const CVelourMsgMap* map = this; map; map = map->m_pBaseMap) {
        auto it = map->m_mapMsg.find(message);
        if (it != map->m_mapMsg.end()) {
            if (handler)
                *handler = &it->second;
            return map;
        }
    }
    return nullptr;
}

// Same chain walk as FindHandleMap, over single command ids.
const CVelourMsgMap* CVelourMsgMap::FindCommandHandleMap(UINT id, const CommandHandler** handler) const {
    for (const CVelourMsgMap* map = this; map; map = map->m_pBaseMap) {
        auto it = map->m_mapCommand.find(id);
        if (it != map->m_mapCommand.end()) {
            if (handler)
                *handler = &it->second;
            return map;
        }
    }
    return nullptr;
}

// Same chain walk as FindHandleMap, over update-UI ids.
const CVelourMsgMap* CVelourMsgMap::FindUpdateCommandUIHandleMap(UINT id,
                                                                 const UpdateCommandUIHandler** handler) const {
    for (const CVelourMsgMap* map = this; map; map = map->m_pBaseMap) {
        auto it = map->m_mapUpdateCommandUI.find(id);
        if (it != map->m_mapUpdateCommandUI.end()) {
            if (handler)
                *handler = &it->second;
            return map;
        }
    }
    return nullptr;
}

void CVelourExtensionMsgMap::AddHandle(const std::wstring& name, ExtensionHandler handler) {
    if (!handler) {
        msgmap_detail::RefuseHandler(0);
        return;
    }
    m_mapHandle.emplace(name, std::move(handler));
}

namespace {
std::wstring& CurrentOrigin() {
    // One origin for the whole program, empty until a scope sets it.
    static std::wstring origin;
    return origin;
}
}  // namespace

const std::wstring& CVelourExtensionMsgMap::GetQueryOrigin() { return CurrentOrigin(); }

// The previous origin is moved out before the new one goes in, and the destructor puts it back.
// Nested scopes therefore restore correctly only when they end in reverse order of creation.
CVelourExtensionMsgMap::OriginScope::OriginScope(std::wstring origin) : m_previous(std::move(CurrentOrigin())) {
    CurrentOrigin() = std::move(origin);
}

CVelourExtensionMsgMap::OriginScope::~OriginScope() { CurrentOrigin() = std::move(m_previous); }

// Returns an empty handler when no map in the chain has the name.
ExtensionHandler CVelourExtensionMsgMap::FindHandle(const std::wstring& name) const {
    for (const CVelourExtensionMsgMap* map = this; map; map = map->m_pBaseMap) {
        auto it = map->m_mapHandle.find(name);
        if (it != map->m_mapHandle.end())
            return it->second;
    }
    return {};
}

}  // namespace UI
