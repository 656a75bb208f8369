// Program resources: blobs embedded in the executable at build time, found by
// type ("XML", "IMAGE", "VELOUR"...) and numeric id. The build generates one
// table per program (velour_embed_resources in cmake/VelourResources.cmake)
// that registers itself before main runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace plat {

struct ProgramResource {
    const char* type;
    uint32_t id;
    const unsigned char* data;
    size_t size;
};

// Adds a table; the entries must live for the whole run. A later table's
// entry replaces an earlier one of the same type and id.
void RegisterProgramResources(const ProgramResource* table, size_t count);

// The bytes of the resource, or nullptr when there is none. size is set
// only when found.
const unsigned char* FindProgramResource(std::string_view type, uint32_t id, size_t& size);

}  // namespace plat
