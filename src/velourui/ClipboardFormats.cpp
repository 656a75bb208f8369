#include "velourui/ClipboardFormats.h"

#include <map>
#include <mutex>
#include <vector>

namespace UI {

namespace {

struct Registry {
    std::mutex mutex;
    std::map<std::wstring, UINT> ids;
    std::vector<std::wstring> names;  // index = id - kFirstId
};

Registry& TheRegistry() {
    static Registry* registry = new Registry();
    return *registry;
}

}  // namespace

UINT CClipboardFormatRegistry::Register(const std::wstring& name) {
    if (name.empty()) return 0;
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (auto it = r.ids.find(name); it != r.ids.end()) return it->second;
    if (r.names.size() > kLastId - kFirstId) return 0;
    const UINT id = kFirstId + static_cast<UINT>(r.names.size());
    r.names.push_back(name);
    r.ids.emplace(name, id);
    return id;
}

UINT CClipboardFormatRegistry::Find(const std::wstring& name) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.ids.find(name);
    return it == r.ids.end() ? 0 : it->second;
}

std::wstring CClipboardFormatRegistry::GetName(UINT id) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (id < kFirstId || id - kFirstId >= r.names.size()) return {};
    return r.names[id - kFirstId];
}

}  // namespace UI
