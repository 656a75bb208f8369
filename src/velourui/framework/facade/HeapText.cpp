#include "HeapText.h"

#include <mutex>
#include <map>

namespace UI::heap_text {

namespace {

// Copies may be made on any thread; they are taken on the window thread.
std::mutex& Lock() {
    static std::mutex lock;
    return lock;
}

// Each pending copy with its page's origin.
std::map<const std::wstring*, std::wstring>& Pending() {
    static std::map<const std::wstring*, std::wstring> pending;
    return pending;
}

}  // namespace

LPARAM Make(const std::wstring& text, const std::wstring& origin) {
    auto* copy = new std::wstring(text);
    std::lock_guard<std::mutex> guard(Lock());
    Pending().emplace(copy, origin);
    return reinterpret_cast<LPARAM>(copy);
}

std::unique_ptr<std::wstring> Take(LPARAM param, std::wstring* origin) {
    auto* copy = reinterpret_cast<std::wstring*>(param);
    std::lock_guard<std::mutex> guard(Lock());
    auto it = copy == nullptr ? Pending().end() : Pending().find(copy);
    if (it == Pending().end()) return nullptr;
    if (origin != nullptr) *origin = std::move(it->second);
    Pending().erase(it);
    return std::unique_ptr<std::wstring>(copy);
}

}  // namespace UI::heap_text
