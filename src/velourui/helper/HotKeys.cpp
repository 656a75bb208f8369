// Named system-wide hot keys of the main window.
#include <map>

#include "plat/hotkey.h"
#include "velourui/VelourUI.h"
#include "velourui/VelourUIHelper.h"

namespace UI {

namespace {

HWND& MainWindow() {
    static HWND hwnd;
    return hwnd;
}

// The atoms of the names this helper registered, with the window that holds
// each key: only these are ever unregistered, so a name that other code of
// the process holds is left alone.
std::map<ATOM, HWND>& Registered() {
    static std::map<ATOM, HWND> atoms;
    return atoms;
}

UINT ToRegistrationModifiers(uint16_t flags) {
    UINT modifiers = 0;
    if (flags & HOTKEYF_ALT) modifiers |= ::MOD_ALT;
    if (flags & HOTKEYF_CONTROL) modifiers |= ::MOD_CONTROL;
    if (flags & HOTKEYF_SHIFT) modifiers |= ::MOD_SHIFT;
    return modifiers;
}

}  // namespace

void CVelourUIHelper::SetMainHWND(HWND hwnd) { MainWindow() = hwnd; }
// A window set here wins; otherwise the application's main window.
HWND CVelourUIHelper::GetMainHWND() { return MainWindow() ? MainWindow() : VelourUI::GetMainHWND(); }

BOOL CVelourUIHelper::RegHotKey(uint32_t virtualKey, uint16_t modifiers, const std::wstring& name) {
    UnRegHotKey(name);
    if (name.empty() || ::GlobalFindAtom(name.c_str()) != 0) return FALSE;
    const ATOM atom = ::GlobalAddAtom(name.c_str());
    if (atom == 0) return FALSE;
    const HWND hwnd = GetMainHWND();
    if (!::RegisterHotKey(hwnd, atom, ToRegistrationModifiers(modifiers), virtualKey)) {
        // A failed registration must not keep the name taken.
        ::GlobalDeleteAtom(atom);
        return FALSE;
    }
    Registered()[atom] = hwnd;
    return TRUE;
}

BOOL CVelourUIHelper::UnRegHotKey(const std::wstring& name) {
    if (name.empty()) return FALSE;
    const ATOM atom = ::GlobalFindAtom(name.c_str());
    auto& registered = Registered();
    auto it = atom != 0 ? registered.find(atom) : registered.end();
    if (it == registered.end()) return FALSE;
    ::UnregisterHotKey(it->second, atom);
    ::GlobalDeleteAtom(atom);
    registered.erase(it);
    return TRUE;
}

}  // namespace UI
