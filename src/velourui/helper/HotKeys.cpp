// Named system-wide hot keys of the main window.
#include <map>

#include "plat/hotkey.h"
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
    if (flags & HOTKEYF_ALT) modifiers |= plat::MOD_ALT;
    if (flags & HOTKEYF_CONTROL) modifiers |= plat::MOD_CONTROL;
    if (flags & HOTKEYF_SHIFT) modifiers |= plat::MOD_SHIFT;
    return modifiers;
}

}  // namespace

void CVelourUIHelper::SetMainHWND(HWND hwnd) { MainWindow() = hwnd; }
HWND CVelourUIHelper::GetMainHWND() { return MainWindow(); }

BOOL CVelourUIHelper::RegHotKey(uint32_t virtualKey, uint16_t modifiers, const std::wstring& name) {
    UnRegHotKey(name);
    if (name.empty() || plat::GlobalFindAtom(name.c_str()) != 0) return FALSE;
    const ATOM atom = plat::GlobalAddAtom(name.c_str());
    if (atom == 0) return FALSE;
    const HWND hwnd = GetMainHWND();
    if (!plat::RegisterHotKey(hwnd, atom, ToRegistrationModifiers(modifiers), virtualKey)) {
        // A failed registration must not keep the name taken.
        plat::GlobalDeleteAtom(atom);
        return FALSE;
    }
    Registered()[atom] = hwnd;
    return TRUE;
}

BOOL CVelourUIHelper::UnRegHotKey(const std::wstring& name) {
    if (name.empty()) return FALSE;
    const ATOM atom = plat::GlobalFindAtom(name.c_str());
    auto& registered = Registered();
    auto it = atom != 0 ? registered.find(atom) : registered.end();
    if (it == registered.end()) return FALSE;
    plat::UnregisterHotKey(it->second, atom);
    plat::GlobalDeleteAtom(atom);
    registered.erase(it);
    return TRUE;
}

}  // namespace UI
