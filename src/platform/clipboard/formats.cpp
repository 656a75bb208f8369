// The process-wide table of registered clipboard format names.
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "plat/clipboard.h"

namespace plat {

namespace {

// Two views of the same table: ids maps a name to its number and names holds each name at its
// number minus kFirstRegisteredClipboardFormat. The std::less<> comparator lets find() take a
// wstring_view without building a wstring.
struct Registry {
    std::mutex mutex;
    std::map<std::wstring, UINT, std::less<>> ids;
    std::vector<std::wstring> names;  // index = number - first number
};

Registry& TheRegistry() {
    static Registry* registry = new Registry();  // never destroyed: used until exit
    return *registry;
}

}  // namespace

// Numbers are handed out in order, so the first name gets kFirstRegisteredClipboardFormat and the
// next gets one more. A name seen before gets its old number again. Returns 0 for an empty name or
// when the range is used up.
UINT RegisterClipboardFormat(std::wstring_view name) {
    if (name.empty()) return 0;
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (auto it = r.ids.find(name); it != r.ids.end()) return it->second;
    // Full once names holds last - first + 1 entries, which is every number in the range.
    if (r.names.size() > kLastRegisteredClipboardFormat - kFirstRegisteredClipboardFormat) return 0;
    const UINT id = kFirstRegisteredClipboardFormat + static_cast<UINT>(r.names.size());
    r.names.emplace_back(name);
    r.ids.emplace(std::wstring(name), id);
    return id;
}

UINT FindClipboardFormat(std::wstring_view name) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.ids.find(name);
    return it == r.ids.end() ? 0 : it->second;
}

std::wstring GetClipboardFormatName(UINT format) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // The check on format < kFirstRegisteredClipboardFormat comes first, so the unsigned
    // subtraction after it cannot wrap. Predefined and unknown numbers give an empty name.
    if (format < kFirstRegisteredClipboardFormat || format - kFirstRegisteredClipboardFormat >= r.names.size())
        return {};
    return r.names[format - kFirstRegisteredClipboardFormat];
}

}  // namespace plat
