// Tokens that stand for objects of this process in clipboard and drag
// payloads. A payload is "VLOB", the process id, a random number drawn once
// per process and a serial; it resolves only here and only while the object
// is registered.
#include <sys/random.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <mutex>

#include "plat/clipboard.h"

namespace plat {

namespace {

constexpr uint8_t kMagic[4] = {'V', 'L', 'O', 'B'};
constexpr size_t kPayloadSize = 4 + 4 + 8 + 8;

struct Objects {
    std::mutex mutex;
    uint64_t nonce = 0;
    uint64_t nextSerial = 1;
    std::map<const void*, uint64_t> serials;
    std::map<uint64_t, const void*> objects;
};

Objects& O() {
    static Objects* o = [] {
        auto* objects = new Objects();  // lives until exit
        uint64_t n = 0;
        if (getrandom(&n, sizeof n, 0) != static_cast<ssize_t>(sizeof n)) n = 0;
        // Without randomness the process id still ties the token to us.
        objects->nonce = n ^ 0x9E3779B97F4A7C15ull;
        return objects;
    }();
    return *o;
}

void PutU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void PutU64(uint8_t* p, uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t GetU32(const uint8_t* p) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(p[i]) << (8 * i);
    return v;
}
uint64_t GetU64(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(p[i]) << (8 * i);
    return v;
}

}  // namespace

std::vector<uint8_t> MakeLocalObjectPayload(const void* object) {
    if (!object) return {};
    Objects& o = O();
    std::lock_guard<std::mutex> lock(o.mutex);
    uint64_t serial;
    if (auto it = o.serials.find(object); it != o.serials.end()) {
        serial = it->second;
    } else {
        serial = o.nextSerial++;
        o.serials.emplace(object, serial);
        o.objects.emplace(serial, object);
    }
    std::vector<uint8_t> payload(kPayloadSize);
    std::memcpy(payload.data(), kMagic, 4);
    PutU32(payload.data() + 4, static_cast<uint32_t>(getpid()));
    PutU64(payload.data() + 8, o.nonce);
    PutU64(payload.data() + 16, serial);
    return payload;
}

void* ResolveLocalObjectPayload(const void* data, size_t size) {
    if (!data || size != kPayloadSize) return nullptr;
    const auto* p = static_cast<const uint8_t*>(data);
    if (std::memcmp(p, kMagic, 4) != 0) return nullptr;
    if (GetU32(p + 4) != static_cast<uint32_t>(getpid())) return nullptr;
    Objects& o = O();
    std::lock_guard<std::mutex> lock(o.mutex);
    if (GetU64(p + 8) != o.nonce) return nullptr;
    auto it = o.objects.find(GetU64(p + 16));
    return it == o.objects.end() ? nullptr : const_cast<void*>(it->second);
}

void ForgetLocalObject(const void* object) {
    Objects& o = O();
    std::lock_guard<std::mutex> lock(o.mutex);
    auto it = o.serials.find(object);
    if (it == o.serials.end()) return;
    o.objects.erase(it->second);
    o.serials.erase(it);
}

}  // namespace plat
