#include "HeapText.h"

#include <mutex>
#include <set>

namespace UI::heap_text {

namespace {

// Copies may be made on any thread; they are taken on the window thread.
std::mutex& Lock() {
    static std::mutex lock;
    return lock;
}

std::set<const std::wstring*>& Pending() {
    static std::set<const std::wstring*> pending;
    return pending;
}

}  // namespace

LPARAM Make(const std::wstring& text) {
    auto* copy = new std::wstring(text);
    std::lock_guard<std::mutex> guard(Lock());
    Pending().insert(copy);
    return reinterpret_cast<LPARAM>(copy);
}

std::unique_ptr<std::wstring> Take(LPARAM param) {
    auto* copy = reinterpret_cast<std::wstring*>(param);
    std::lock_guard<std::mutex> guard(Lock());
    if (copy == nullptr || Pending().erase(copy) == 0) return nullptr;
    return std::unique_ptr<std::wstring>(copy);
}

}  // namespace UI::heap_text
