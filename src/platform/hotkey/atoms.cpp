// The process's atom table: names held by a count, numbered from 0xC000.
#include <cwctype>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "plat/hotkey.h"

namespace {

// Atoms start here, and an atom's slot is its value minus this, so 0xC000 is slot 0.
constexpr ATOM kFirst = 0xC000;
// There are 0x4000 slots (16384), so the largest atom handed out is 0xFFFF.
constexpr size_t kSlots = 0x10000 - kFirst;
constexpr size_t kMaxName = 255;

struct Entry {
    std::wstring name;  // as first added
    uint32_t holders = 0;
};

struct Table {
    std::mutex mu;
    std::vector<Entry> slots;  // index = atom - kFirst; holders 0 = free
    // Keyed by the folded name, so "Foo" and "FOO" find the same atom.
    std::unordered_map<std::wstring, ATOM> byKey;  // folded name -> atom
};

Table& T() {
    static Table* t = new Table;  // lives as long as the process
    return *t;
}

std::wstring Fold(const std::wstring& s) {
    std::wstring out = s;
    for (wchar_t& c : out) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    return out;
}

bool ValidName(const wchar_t* name, std::wstring* out) {
    if (!name) return false;
    size_t n = 0;
    while (name[n] && n <= kMaxName) ++n;
    // The scan stops at 256 characters, so a longer name is refused without reading all of it; an
    // empty name is refused too.
    if (n == 0 || n > kMaxName) return false;
    out->assign(name, n);
    return true;
}

}  // namespace

// A name already present gets its holder count raised and returns the same atom; a new name takes
// the lowest free slot, and deleted slots are reused before the vector grows.
ATOM GlobalAddAtom(const wchar_t* name) {
    std::wstring s;
    if (!ValidName(name, &s)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    Table& t = T();
    std::lock_guard lk(t.mu);
    const std::wstring key = Fold(s);
    auto it = t.byKey.find(key);
    if (it != t.byKey.end()) {
        ++t.slots[it->second - kFirst].holders;
        return it->second;
    }
    size_t slot = 0;
    while (slot < t.slots.size() && t.slots[slot].holders) ++slot;
    // Reached only when all 16384 slots are held.
    if (slot == kSlots) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (slot == t.slots.size()) t.slots.emplace_back();
    // The name is kept as first spelled, and later adds in another case do not change it.
    t.slots[slot] = Entry{s, 1};
    const ATOM atom = static_cast<ATOM>(kFirst + slot);
    t.byKey.emplace(key, atom);
    return atom;
}

ATOM GlobalFindAtom(const wchar_t* name) {
    std::wstring s;
    if (!ValidName(name, &s)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    Table& t = T();
    std::lock_guard lk(t.mu);
    auto it = t.byKey.find(Fold(s));
    if (it == t.byKey.end()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return it->second;
}

// Returns 0 on success, and returns the atom itself when it is out of range or not held; the atom
// is freed only once every add has been matched by a delete.
ATOM GlobalDeleteAtom(ATOM atom) {
    Table& t = T();
    std::lock_guard lk(t.mu);
    if (atom < kFirst || static_cast<size_t>(atom - kFirst) >= t.slots.size() || !t.slots[atom - kFirst].holders) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return atom;
    }
    Entry& e = t.slots[atom - kFirst];
    if (--e.holders == 0) {
        // The slot stays in the vector with holders 0, so the next new name can take it.
        t.byKey.erase(Fold(e.name));
        e.name.clear();
    }
    return 0;
}

std::wstring GlobalGetAtomName(ATOM atom) {
    Table& t = T();
    std::lock_guard lk(t.mu);
    // A freed slot had its name cleared, so it also yields an empty string.
    if (atom < kFirst || static_cast<size_t>(atom - kFirst) >= t.slots.size()) return {};
    return t.slots[atom - kFirst].name;
}
