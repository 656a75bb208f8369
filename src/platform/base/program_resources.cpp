#include "plat/program_resources.h"

#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace plat {

namespace {
struct Registry {
    std::mutex lock;
    std::map<std::pair<std::string, uint32_t>, std::pair<const unsigned char*, size_t>> entries;
};

// Tables register from static constructors, so the registry must exist
// before any of them runs, whatever the order of initialisation.
Registry& GetRegistry() {
    static Registry registry;
    return registry;
}
}  // namespace

void RegisterProgramResources(const ProgramResource* table, size_t count) {
    Registry& r = GetRegistry();
    std::lock_guard<std::mutex> guard(r.lock);
    for (size_t i = 0; i < count; ++i) {
        r.entries[{table[i].type, table[i].id}] = {table[i].data, table[i].size};
    }
}

const unsigned char* FindProgramResource(std::string_view type, uint32_t id, size_t& size) {
    Registry& r = GetRegistry();
    std::lock_guard<std::mutex> guard(r.lock);
    const auto it = r.entries.find({std::string(type), id});
    if (it == r.entries.end()) return nullptr;
    size = it->second.second;
    return it->second.first;
}

}  // namespace plat
