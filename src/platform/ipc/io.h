// Helpers shared by the transport, the lock and the shared memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace plat::ipc::detail {

// Writes or reads exactly n bytes; false on error, timeout or end of stream.
bool WriteAll(int fd, const void* data, size_t n);
bool ReadAll(int fd, void* data, size_t n);

void PutU32(uint8_t* p, uint32_t v);
void PutU64(uint8_t* p, uint64_t v);
uint32_t GetU32(const uint8_t* p);
uint64_t GetU64(const uint8_t* p);

// The runtime folder, found once per process (RuntimeDir() checks anew).
std::string CachedRuntimeDir();

// A name made safe as one file-name component: bytes outside [A-Za-z0-9._-]
// become %XX, so no name can climb out of the folder or clash with another.
std::string EscapeName(const std::string& utf8);

uint32_t RandomU32();

// The transport's request header: magic, kind, target, payload length (u32
// each), then two u64 arguments, all big-endian.
constexpr size_t kRequestHeaderBytes = 32;
struct RequestHeader {
    uint32_t kind = 0;
    uint32_t target = 0;
    uint32_t length = 0;
    uint64_t a = 0;
    uint64_t b = 0;
};
// What a listener does with a header from a peer: read the payload of
// header.length bytes that follows and serve it, answer with a refusal
// without reading more (an unknown kind, a payload too big for its kind),
// or close without an answer (too short, not our magic).
enum class HeaderVerdict { Serve, Refuse, Drop };
HeaderVerdict ParseRequestHeader(const uint8_t* bytes, size_t size, RequestHeader* header);

// Takes the exclusive flock of a lock file of ours at path (made if need be):
// the descriptor, or -1 with *busy set when another process holds it. The
// lock is on the file still at path, so a holder may remove the file while
// it holds the lock (RemoveLockFile) without two processes ever holding
// "the same" lock.
int TakeLockFile(const std::string& path, bool* busy);
// Removes the file, then drops the lock.
void RemoveLockFile(int fd, const std::string& path);

}  // namespace plat::ipc::detail
