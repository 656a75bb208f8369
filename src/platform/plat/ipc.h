// Talking to other processes of the same user: window handles that other
// processes can address, synchronous cross-process WM_COPYDATA, questions
// about another process's windows, named shared memory, a named
// single-instance lock and the broadcast of a registered message.
//
// Every process that issues window handles claims a slot in the per-user
// runtime folder (a lock file held with flock) and listens on the Unix socket
// of that slot. A handle carries its owner's slot in its high bits, so the
// handle alone finds the socket of the process that owns it. A process that
// dies leaves a socket file and a lock file that nobody holds; the next
// process that claims the slot removes the stale socket.
#pragma once

#include "plat/types.h"

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// The copy-data block of WM_COPYDATA (its lParam points at one); global like
// the other names of the windowing model.
struct COPYDATASTRUCT {
    DWORD_PTR dwData = 0;
    DWORD cbData = 0;
    void* lpData = nullptr;
};

namespace plat::ipc {

// Largest copy-data payload that crosses processes (the packet writer's
// buffer size); larger packets are refused on both sides.
constexpr size_t kMaxCopyDataBytes = size_t{1} << 24;

// ---- Runtime folder -------------------------------------------------------

// The per-user folder that holds the sockets and lock files:
// $XDG_RUNTIME_DIR/velour, else velour-<uid> in $TMPDIR or /tmp. Created
// with mode 0700 and checked (a real folder, owned by this user, no access
// for others) at every call; empty when it cannot be made safe. The
// transport finds it once per process.
std::string RuntimeDir();

// Makes (or checks) path as a private folder of ours: a real folder owned by
// this user and closed to everybody else (a folder of ours open to others is
// closed); false for anything else.
bool MakePrivateFolder(const std::string& path);

// ---- Window handles -------------------------------------------------------

// Bits of a handle: the owner's slot above, a per-process serial below.
constexpr int kSlotBits = 10;
constexpr int kSerialBits = 32 - kSlotBits;
constexpr uint32_t kMaxSlot = (uint32_t{1} << kSlotBits) - 1;
constexpr uint32_t kSerialMask = (uint32_t{1} << kSerialBits) - 1;
constexpr uint32_t kFirstSerial = 0x10000;

// A new window handle, never null, never one of the special handles below
// 0x10000 or at the top of the range, and unique among the live handles of
// every process of this user that could claim a slot. The first call claims the
// slot and starts listening. Thread-safe. When no slot can be had (no safe
// runtime folder, every slot taken) the handles are local: slot 0, not
// reachable from other processes.
HWND AllocateWindowHandle();

// The slot of this process (1..kMaxSlot), 0 before the first handle or when
// the process could not claim one.
uint32_t ProcessSlot();

// The slot a handle names (0 for local-only handles).
constexpr uint32_t SlotOf(HWND h) { return h.id >> kSerialBits; }

// True when the handle was issued by another process (and so must be asked
// for over its socket).
bool IsForeignHandle(HWND h);

// ---- What the window system provides --------------------------------------

// The local side of the transport. Requests from other processes are
// answered through these; a missing function answers "no such window".
struct LocalWindows {
    // Called on a transport thread: deliver WM_COPYDATA (wParam, data) to the
    // local window through its thread's message loop like any sent message,
    // wait until the window procedure returned and give its result. False
    // when the window does not exist.
    std::function<bool(HWND target, WPARAM wParam, const COPYDATASTRUCT& data, LRESULT& result)> deliverCopyData;
    // Whether a local window exists, and its rectangle in screen coordinates.
    std::function<bool(HWND)> isWindow;
    std::function<bool(HWND, RECT&)> getWindowRect;
    // Post the registered message of this name to the process's top-level
    // windows (called on a transport thread; must not wait for them).
    std::function<void(const std::wstring& name, WPARAM, LPARAM)> broadcast;
    // Called on a thread that waits for another process's reply: wait until
    // fd is readable while serving the messages other threads or processes
    // send to this thread (so two processes sending to each other do not
    // deadlock). Returns false on an error of the wait itself.
    std::function<bool(int fd)> waitServingSent;
};

// The window system's implementation, in place from the start: delivery
// through the target window's thread (plat/user SendMessage, so it is served
// in any loop of that thread, nested modal loops and sends included).
LocalWindows WindowSystemWindows();
void SetLocalWindows(LocalWindows windows);

// ---- Asking another process ------------------------------------------------

// Sends WM_COPYDATA to a window of another process and waits for the
// receiver's result. The bytes are copied before the call returns; they need
// not outlive it. False (result 0) when the window or its process is gone,
// the payload is larger than kMaxCopyDataBytes, or the transport failed.
bool SendCopyData(HWND target, WPARAM wParam, const COPYDATASTRUCT& data, LRESULT* result);

// Queues WM_COPYDATA for a window of another process and returns at once;
// the receiver's result is dropped. Packets posted to one process arrive in
// the order they were posted, each once the one before was answered, so a
// receiver that stopped or hangs holds up no thread but the one that feeds
// it. False (nothing queued) when the target is not another process's
// window, the payload is larger than kMaxCopyDataBytes, or what already
// waits for that process is at its bound (it has not answered for long).
bool PostCopyData(HWND target, WPARAM wParam, const COPYDATASTRUCT& data);

// The end of the transport's own threads, for the end of the process once
// its windows are gone: the listener stops taking requests (other processes
// find this one gone), requests being served finish, packets still waiting
// to be posted are dropped, every request waiting for another process's
// reply fails at once, and every thread is joined. Later requests fail.
void StopServing();

// IsWindow and GetWindowRect for a window of another process.
bool IsForeignWindow(HWND target);
bool GetForeignWindowRect(HWND target, RECT* rect);

// The process id of the process that sent the copy-data block the caller is
// handling: meaningful inside the WM_COPYDATA handler, for the block its
// lParam points at. A block that did not come from another process (sent
// within this process) gives this process's id.
pid_t GetCopyDataSender(const COPYDATASTRUCT* data);

// The test every connecting peer must pass: a real process of this user.
bool AcceptPeer(pid_t pid, uid_t uid, uid_t ownUid);

// ---- Named shared memory ----------------------------------------------------

// A named block of shared memory readable and writable by this user only
// (mode 0600). Names are per user: the same name used by two users names two
// blocks. Move-only; the destructor unmaps (and closes) but does not remove
// the name.
class SharedMemory {
public:
    SharedMemory() = default;
    ~SharedMemory();
    SharedMemory(SharedMemory&& other) noexcept;
    SharedMemory& operator=(SharedMemory&& other) noexcept;
    SharedMemory(const SharedMemory&) = delete;
    SharedMemory& operator=(const SharedMemory&) = delete;

    // Creates a new block of exactly size bytes (zero-filled) and maps it
    // read-write. A block of the same name left by an earlier process of this
    // user is replaced; one owned by anybody else makes the call fail.
    static SharedMemory Create(const std::string& name, size_t size);
    // Opens an existing block and maps it; fails unless it is this user's,
    // mode 0600 and exactly size bytes long.
    static SharedMemory Open(const std::string& name, size_t size, bool writable = true);
    // Removes the name (mappings stay valid). False when there was none.
    static bool Remove(const std::string& name);
    // Which block the name stands for now and its size: a block made anew
    // under the name has another identity, while a mapping keeps its
    // block's. False when there is no such block of ours.
    static bool Identify(const std::string& name, uint64_t* identity, size_t* size);

    bool valid() const { return data_ != nullptr; }
    void* data() const { return data_; }
    size_t size() const { return size_; }
    uint64_t identity() const { return identity_; }
    void Unmap();

private:
    void* data_ = nullptr;
    size_t size_ = 0;
    uint64_t identity_ = 0;
};

// The byte count a*b*c, false when it does not fit size_t.
bool MultiplySize(size_t a, size_t b, size_t c, size_t* out);

// ---- Single instance ----------------------------------------------------------

// A lock named per user, held until Release or the end of the process (the
// kernel drops it when the process dies, however it dies).
class InstanceLock {
public:
    enum class State { Acquired, HeldElsewhere, Failed };

    InstanceLock() = default;
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    State Acquire(const std::wstring& name);
    // The same lock on a lock file at a path of the caller's choosing, in a
    // folder that only this user may change.
    State AcquireFile(const std::string& path);
    void Release();
    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
    std::string path_;
};

// Posts the registered message of this name, with wParam and lParam, to the
// top-level windows of every process of this user (this one included).
// Processes that do not answer within a short time are skipped. Returns the
// number of processes reached.
int BroadcastRegisteredMessage(const std::wstring& name, WPARAM wParam, LPARAM lParam);

}  // namespace plat::ipc
