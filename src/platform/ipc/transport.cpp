// Cross-process requests: each process with windows listens on the socket of
// its slot; a request is one connection carrying one packet, answered by one
// reply.
//
// Request: magic, kind, target handle, payload length (u32 each), then two
// u64 arguments, then the payload. Reply: magic, status (u32), result (u64),
// payload length (u32), then the payload. All numbers big-endian.
#include "plat/ipc.h"

#include "io.h"

#include "plat/debug.h"
#include "plat/text.h"
#include "plat/thread_set.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <list>
#include <unordered_set>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace plat::ipc {

namespace {

using namespace detail;

constexpr uint32_t kMagic = 0x564C4950;  // "VLIP"
constexpr size_t kRequestHeader = kRequestHeaderBytes;
constexpr size_t kReplyHeader = 20;
constexpr size_t kMaxNameBytes = 4096;
constexpr size_t kMaxReplyPayload = 16;

enum Kind : uint32_t { kCopyData = 1, kIsWindow = 2, kWindowRect = 3, kBroadcast = 4 };
enum Status : uint32_t { kOk = 0, kNoWindow = 1, kRefused = 2 };

// How long a peer may take to hand over a packet once it has connected, and a
// broadcast receiver to answer.
constexpr int kTransferTimeoutSeconds = 10;
constexpr int kBroadcastTimeoutMs = 2000;

struct State {
    std::mutex mu;
    bool claimTried = false;
    uint32_t slot = 0;
    int lockFd = -1;
    int listenFd = -1;
    pid_t owner = 0;
    std::string sockPath;
    std::string lockPath;
    std::atomic<uint32_t> serial{0};
    std::shared_ptr<const LocalWindows> windows = std::make_shared<LocalWindows>(WindowSystemWindows());

    std::mutex inflightMu;
    std::unordered_map<const COPYDATASTRUCT*, pid_t> inflight;

    // The end of serving: readable once StopServing ran. The connections
    // of requests waiting for their replies are shut down then.
    int stopFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    bool stopped = false;  // under mu
    std::thread listener;  // under mu
    std::mutex requestsMu;
    std::unordered_set<int> requests;
};

// Never destroyed: other threads may ask other processes up to the very
// end. The transport's own threads end with StopServing.
State& TheState() {
    static State* state = new State;
    return *state;
}

std::shared_ptr<const LocalWindows> Windows() {
    State& s = TheState();
    std::lock_guard lock(s.mu);
    return s.windows;
}

std::string SlotPath(const std::string& dir, uint32_t slot, const char* suffix) {
    return dir + "/w" + std::to_string(slot) + suffix;
}

// Built by appending: GCC 12 misreads "w" + std::string as overlapping copies.
std::string SlotSocketName(uint32_t slot) {
    std::string name("w");
    name += std::to_string(slot);
    name += ".sock";
    return name;
}

bool MakeAddress(const std::string& path, sockaddr_un* addr) {
    std::memset(addr, 0, sizeof *addr);
    addr->sun_family = AF_UNIX;
    if (path.size() >= sizeof addr->sun_path) return false;
    std::memcpy(addr->sun_path, path.c_str(), path.size() + 1);
    return true;
}

bool PeerOf(int fd, pid_t* pid) {
    struct ucred cred {};
    socklen_t len = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) return false;
    if (!AcceptPeer(cred.pid, cred.uid, geteuid())) return false;
    *pid = cred.pid;
    return true;
}

void SetTimeouts(int fd, int seconds) {
    timeval tv{};
    tv.tv_sec = seconds;
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

bool SendReply(int fd, Status status, int64_t result, const void* payload = nullptr, size_t size = 0) {
    uint8_t head[kReplyHeader];
    PutU32(head, kMagic);
    PutU32(head + 4, status);
    PutU64(head + 8, static_cast<uint64_t>(result));
    PutU32(head + 16, static_cast<uint32_t>(size));
    return WriteAll(fd, head, sizeof head) && (size == 0 || WriteAll(fd, payload, size));
}

size_t MaxPayload(uint32_t kind) {
    switch (kind) {
        case kCopyData: return kMaxCopyDataBytes;
        case kBroadcast: return kMaxNameBytes;
        case kIsWindow:
        case kWindowRect: return 0;
        default: return 0;
    }
}

// What the payloads of requests being read, waiting for a thread or being
// served may hold at once, for one peer process and for all of them: a peer
// that announces many large packets and sends them slowly would otherwise
// make this process hold 16 MiB for each of its connections. The largest
// packet always fits, twice from one peer; a payload that does not fit yet
// is not read (its sender waits) until earlier ones are done, or its time
// runs out.
constexpr size_t kMaxHeldPerPeer = 2 * kMaxCopyDataBytes;
constexpr size_t kMaxHeldTotal = 4 * kMaxCopyDataBytes;

class Budget {
public:
    Budget() : wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

    bool Take(pid_t peer, size_t bytes) {
        std::lock_guard lock(mu_);
        size_t& mine = perPeer_[peer];
        if (total_ + bytes > kMaxHeldTotal || mine + bytes > kMaxHeldPerPeer) {
            if (mine == 0) perPeer_.erase(peer);
            return false;
        }
        mine += bytes;
        total_ += bytes;
        return true;
    }
    // From any thread: wakes the listener, which may read a waiting payload now.
    void Give(pid_t peer, size_t bytes) {
        {
            std::lock_guard lock(mu_);
            auto it = perPeer_.find(peer);
            if (it != perPeer_.end()) {
                it->second -= std::min(it->second, bytes);
                if (it->second == 0) perPeer_.erase(it);
            }
            total_ -= std::min(total_, bytes);
        }
        const uint64_t one = 1;
        (void)!write(wake_, &one, sizeof one);
    }
    int WakeFd() const { return wake_; }
    void Drain() {
        uint64_t count = 0;
        (void)!read(wake_, &count, sizeof count);
    }

private:
    std::mutex mu_;
    std::unordered_map<pid_t, size_t> perPeer_;
    size_t total_ = 0;
    int wake_;
};

// Never destroyed, like the listener that uses it.
Budget& TheBudget() {
    static Budget* budget = new Budget;
    return *budget;
}

// The share of the budget a request's payload holds, given back with it.
class Held {
public:
    Held() = default;
    Held(pid_t peer, size_t bytes) : peer_(peer), bytes_(bytes) {}
    Held(Held&& other) noexcept : peer_(other.peer_), bytes_(std::exchange(other.bytes_, 0)) {}
    Held& operator=(Held&& other) noexcept {
        if (this != &other) {
            Release();
            peer_ = other.peer_;
            bytes_ = std::exchange(other.bytes_, 0);
        }
        return *this;
    }
    ~Held() { Release(); }
    bool Holds() const { return bytes_ != 0; }

private:
    void Release() {
        if (bytes_ != 0) TheBudget().Give(peer_, std::exchange(bytes_, 0));
    }
    pid_t peer_ = 0;
    size_t bytes_ = 0;
};

// A request read whole from a peer that passed the credential check.
struct Task {
    int fd = -1;
    pid_t peer = 0;
    RequestHeader header;
    std::vector<uint8_t> payload;
    Held held;  // declared last: given back once the payload is freed
};

// Answers one request and closes its connection.
void ServeRequest(Task& t) {
    const int fd = t.fd;
    SetTimeouts(fd, kTransferTimeoutSeconds);
    const uint32_t kind = t.header.kind;
    const HWND target(t.header.target);
    const size_t length = t.payload.size();
    const uint64_t a = t.header.a;
    const uint64_t b = t.header.b;
    auto windows = Windows();
    const bool ours = target && SlotOf(target) == ProcessSlot() && ProcessSlot() != 0;
    switch (kind) {
        case kCopyData: {
            LRESULT result = 0;
            bool delivered = false;
            if (ours && windows->deliverCopyData) {
                COPYDATASTRUCT cds;
                cds.dwData = static_cast<DWORD_PTR>(b);
                cds.cbData = static_cast<DWORD>(length);
                cds.lpData = length > 0 ? t.payload.data() : nullptr;
                State& s = TheState();
                {
                    std::lock_guard lock(s.inflightMu);
                    s.inflight[&cds] = t.peer;
                }
                delivered = windows->deliverCopyData(target, static_cast<WPARAM>(a), cds, result);
                std::lock_guard lock(s.inflightMu);
                s.inflight.erase(&cds);
            }
            SendReply(fd, delivered ? kOk : kNoWindow, delivered ? result : 0);
            break;
        }
        case kIsWindow: {
            bool alive = ours && windows->isWindow && windows->isWindow(target);
            SendReply(fd, alive ? kOk : kNoWindow, alive ? 1 : 0);
            break;
        }
        case kWindowRect: {
            RECT rc;
            if (ours && windows->getWindowRect && windows->getWindowRect(target, rc)) {
                uint8_t out[16];
                PutU32(out, static_cast<uint32_t>(rc.left));
                PutU32(out + 4, static_cast<uint32_t>(rc.top));
                PutU32(out + 8, static_cast<uint32_t>(rc.right));
                PutU32(out + 12, static_cast<uint32_t>(rc.bottom));
                SendReply(fd, kOk, 1, out, sizeof out);
            } else {
                SendReply(fd, kNoWindow, 0);
            }
            break;
        }
        case kBroadcast: {
            std::wstring name =
                Utf8ToWide(std::string_view(reinterpret_cast<const char*>(t.payload.data()), length));
            bool posted = !name.empty() && windows->broadcast;
            if (posted) windows->broadcast(name, static_cast<WPARAM>(a), static_cast<LPARAM>(b));
            SendReply(fd, posted ? kOk : kRefused, posted ? 1 : 0);
            break;
        }
    }
    close(fd);
}

// Threads that answer requests read whole. A request that waits for its
// window's thread must not hold up the others (the nested sends of two
// processes talking to each other come in while an earlier request still
// waits), so a request that finds no idle thread gets a new one, up to a
// cap; past it requests queue. Idle threads are kept for the next requests
// rather than made anew each time.
class Workers {
public:
    void Submit(Task task) {
        std::unique_lock lock(mu_);
        if (stopping_) {
            close(task.fd);
            return;
        }
        tasks_.push_back(std::move(task));
        if (idle_ >= tasks_.size()) {
            cv_.notify_one();
            return;
        }
        if (count_ >= kMaxThreads) return;  // served when a thread is free
        if (threads_.Start([this] { Loop(); })) {
            ++count_;
        } else if (count_ == 0) {
            close(tasks_.back().fd);
            tasks_.pop_back();
        }
    }

    // Wakes the idle threads, lets the busy ones finish their requests and
    // joins them all; requests not taken yet are dropped. A busy one may be
    // delivering to a window of the calling thread: the sent messages are
    // served meanwhile.
    void Stop() {
        {
            std::lock_guard lock(mu_);
            stopping_ = true;
            for (Task& t : tasks_) close(t.fd);
            tasks_.clear();
        }
        cv_.notify_all();
        auto windows = Windows();
        for (;;) {
            {
                std::lock_guard lock(mu_);
                if (count_ == 0) break;
            }
            if (!windows->waitServingSent || !windows->waitServingSent(done_)) {
                pollfd p{done_, POLLIN, 0};
                if (poll(&p, 1, -1) < 0 && errno != EINTR) break;
            }
            uint64_t n = 0;
            (void)!read(done_, &n, sizeof n);
        }
        threads_.JoinAll();
    }

private:
    static constexpr size_t kKeepIdle = 4;
    static constexpr size_t kMaxThreads = 32;

    void Loop() {
        std::unique_lock lock(mu_);
        for (;;) {
            ++idle_;
            bool got =
                cv_.wait_for(lock, std::chrono::seconds(30), [this] { return stopping_ || !tasks_.empty(); });
            --idle_;
            if (stopping_ || (!got && idle_ >= kKeepIdle)) break;
            if (tasks_.empty()) continue;
            Task t = std::move(tasks_.front());
            tasks_.pop_front();
            lock.unlock();
            ServeRequest(t);
            lock.lock();
        }
        --count_;
        if (stopping_ && count_ == 0) {
            const uint64_t one = 1;
            (void)!write(done_, &one, sizeof one);
        }
    }

    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<Task> tasks_;
    size_t idle_ = 0;
    size_t count_ = 0;
    bool stopping_ = false;
    int done_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);  // written when the last one ends in a stop
    plat::ThreadSet threads_;
};

// Never destroyed, like the state: stopped and joined by StopServing.
Workers& TheWorkers() {
    static Workers* workers = new Workers;
    return *workers;
}

// A connection whose request is still arriving.
struct Pending {
    Task task;
    std::chrono::steady_clock::time_point deadline;
    uint8_t head[kRequestHeader] = {};
    size_t got = 0;  // header bytes so far
    bool headed = false;
    bool overBudget = false;  // its payload waits for the budget
};

// Connections whose requests are still arriving, at most this many: past it
// the one waiting longest is dropped, so silent peers cannot crowd out the
// ones that talk.
constexpr size_t kMaxPending = 256;

enum class Progress { Waiting, OverBudget, Done, Closed };

// Reads what a pending connection has sent so far.
Progress ReadPending(Pending& p) {
    for (;;) {
        if (!p.headed) {
            ssize_t r = read(p.task.fd, p.head + p.got, sizeof p.head - p.got);
            if (r < 0 && errno == EINTR) continue;
            if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Progress::Waiting;
            if (r <= 0) return Progress::Closed;
            p.got += static_cast<size_t>(r);
            if (p.got < sizeof p.head) continue;
            p.headed = true;
            switch (ParseRequestHeader(p.head, sizeof p.head, &p.task.header)) {
                case HeaderVerdict::Drop: return Progress::Closed;
                case HeaderVerdict::Refuse:
                    // An oversized or unknown packet: refused without reading it.
                    SendReply(p.task.fd, kRefused, 0);
                    return Progress::Closed;
                case HeaderVerdict::Serve: break;
            }
            continue;
        }
        const size_t left = p.task.header.length - p.task.payload.size();
        if (left == 0) return Progress::Done;
        if (!p.task.held.Holds()) {
            // The whole payload is taken from the budget at once, and held in
            // one block of its size.
            if (!TheBudget().Take(p.task.peer, p.task.header.length)) return Progress::OverBudget;
            p.task.held = Held(p.task.peer, p.task.header.length);
            p.task.payload.reserve(p.task.header.length);
        }
        uint8_t chunk[65536];
        ssize_t r = read(p.task.fd, chunk, std::min(left, sizeof chunk));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Progress::Waiting;
        if (r <= 0) return Progress::Closed;  // truncated: nothing is delivered
        p.task.payload.insert(p.task.payload.end(), chunk, chunk + r);
    }
}

// One thread reads every request as it arrives and hands the whole ones to
// the workers; a peer that connects and stays silent costs a descriptor
// until its time runs out, never a thread. A connection whose payload is
// over the budget is not polled until the budget is given back.
void ListenLoop(int listenFd) {
    Workers* workers = &TheWorkers();
    Budget& budget = TheBudget();
    const int stopFd = TheState().stopFd;
    using Clock = std::chrono::steady_clock;
    std::vector<Pending> pending;
    std::vector<pollfd> fds;
    Clock::time_point acceptPausedUntil{};
    constexpr size_t kFirstPending = 3;  // after the listening socket, the budget's wake-up and the stop
    for (;;) {
        Clock::time_point now = Clock::now();
        const bool accepting = now >= acceptPausedUntil;
        fds.clear();
        fds.push_back(pollfd{accepting ? listenFd : -1, POLLIN, 0});
        fds.push_back(pollfd{budget.WakeFd(), POLLIN, 0});
        fds.push_back(pollfd{stopFd, POLLIN, 0});
        for (const Pending& p : pending) fds.push_back(pollfd{p.overBudget ? -1 : p.task.fd, POLLIN, 0});
        Clock::time_point wake = Clock::time_point::max();
        if (!pending.empty()) wake = pending.front().deadline;  // kept in arrival order
        if (!accepting) wake = std::min(wake, acceptPausedUntil);
        int timeout = -1;
        if (wake != Clock::time_point::max()) {
            auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(wake - now).count() + 1;
            timeout = static_cast<int>(std::clamp<int64_t>(ms, 0, 60000));
        }
        int r = poll(fds.data(), fds.size(), timeout);
        if ((r < 0 && errno != EINTR) || (r > 0 && fds[2].revents != 0)) {
            for (Pending& p : pending) close(p.task.fd);
            return;
        }
        now = Clock::now();
        const bool budgetGiven = r > 0 && fds[1].revents != 0;
        if (budgetGiven) budget.Drain();

        for (size_t i = 0; i < pending.size(); ++i) {
            Pending& p = pending[i];
            Progress progress = Progress::Waiting;
            // Waiting payloads try again in the order they came, unless their
            // time is up.
            if ((r > 0 && fds[i + kFirstPending].revents != 0) || (budgetGiven && p.overBudget && now < p.deadline))
                progress = ReadPending(p);
            if (progress == Progress::OverBudget) {
                p.overBudget = true;
                progress = Progress::Waiting;
            } else if (p.task.held.Holds()) {
                p.overBudget = false;
            }
            if (progress == Progress::Waiting && now >= p.deadline) progress = Progress::Closed;
            if (progress == Progress::Done) {
                int flags = fcntl(p.task.fd, F_GETFL);
                fcntl(p.task.fd, F_SETFL, flags & ~O_NONBLOCK);
                workers->Submit(std::move(p.task));
                p.task.fd = -1;
            } else if (progress == Progress::Closed) {
                close(p.task.fd);
                p.task.fd = -1;
            }
        }
        std::erase_if(pending, [](const Pending& p) { return p.task.fd < 0; });

        if (!accepting || r <= 0 || fds[0].revents == 0) continue;
        for (int n = 0; n < 64; ++n) {
            int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd < 0) {
                if (errno == EINTR || errno == ECONNABORTED) continue;
                if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                    acceptPausedUntil = now + std::chrono::milliseconds(50);
                break;
            }
            pid_t peer = 0;
            if (!PeerOf(fd, &peer)) {
                close(fd);
                continue;
            }
            if (pending.size() >= kMaxPending) {
                close(pending.front().task.fd);
                pending.erase(pending.begin());
            }
            Pending p;
            p.task.fd = fd;
            p.task.peer = peer;
            p.deadline = now + std::chrono::seconds(kTransferTimeoutSeconds);
            pending.push_back(std::move(p));
            // What arrived with the connection is read at the next turn.
        }
    }
}

// Claims a free slot (a lock file nobody holds), removes the socket a dead
// holder may have left, and starts listening. Called once, under s.mu.
void ClaimSlot(State& s) {
    const std::string dir = CachedRuntimeDir();
    sockaddr_un probe;
    if (dir.empty() || !MakeAddress(SlotPath(dir, kMaxSlot, ".sock"), &probe)) return;
    // The lowest free slot: slots stay few, so a broadcast has few sockets
    // to try, and the slot of a dead process is taken over first.
    for (uint32_t slot = 1; slot <= kMaxSlot; ++slot) {
        const std::string lockPath = SlotPath(dir, slot, ".lock");
        bool busy = false;
        int lockFd = TakeLockFile(lockPath, &busy);
        if (lockFd < 0) {
            if (busy) continue;
            return;
        }
        const std::string sockPath = SlotPath(dir, slot, ".sock");
        unlink(sockPath.c_str());  // left by a process that died
        sockaddr_un addr;
        MakeAddress(sockPath, &addr);
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        bool listening = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && listen(fd, 64) == 0;
        if (listening) {
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
            try {
                s.listener = std::thread(ListenLoop, fd);
            } catch (const std::system_error&) {
                listening = false;
            }
        }
        if (!listening) {
            if (fd >= 0) close(fd);
            unlink(sockPath.c_str());
            RemoveLockFile(lockFd, lockPath);
            return;
        }
        s.slot = slot;
        s.lockFd = lockFd;
        s.listenFd = fd;
        s.sockPath = sockPath;
        s.lockPath = lockPath;
        s.owner = getpid();
        // A process that ends normally takes its files with it; one that is
        // killed leaves them to the next holder of the slot.
        std::atexit([] {
            State& st = TheState();
            if (st.owner != getpid()) return;  // a forked child
            unlink(st.sockPath.c_str());
            unlink(st.lockPath.c_str());
        });
        return;
    }
}

// Connects to the process that owns a slot; -1 when it is not there.
int ConnectSlot(uint32_t slot) {
    const std::string dir = CachedRuntimeDir();
    sockaddr_un addr;
    if (slot == 0 || dir.empty() || !MakeAddress(SlotPath(dir, slot, ".sock"), &addr)) return -1;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    while (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        if (errno == EINTR) continue;
        close(fd);
        return -1;
    }
    pid_t peer = 0;
    if (!PeerOf(fd, &peer)) {
        close(fd);
        return -1;
    }
    return fd;
}

struct Reply {
    Status status = kRefused;
    int64_t result = 0;
    uint8_t payload[kMaxReplyPayload] = {};
    size_t size = 0;
};

enum class Wait { ServingSent, Plain, Bounded };

// Sends one request and waits for its reply. False when the peer is gone,
// refused or broke off.
bool Request(uint32_t slot, uint32_t kind, HWND target, uint64_t a, uint64_t b, const void* payload, size_t length,
             Wait wait, Reply* reply) {
    if (length > MaxPayload(kind) || (length > 0 && payload == nullptr)) return false;
    int fd = ConnectSlot(slot);
    if (fd < 0) return false;
    // Known to the stop, which shuts it down: every wait below ends then.
    State& s = TheState();
    {
        std::lock_guard lock(s.requestsMu);
        s.requests.insert(fd);
    }
    {
        std::lock_guard lock(s.mu);
        if (s.stopped) shutdown(fd, SHUT_RDWR);
    }
    uint8_t head[kRequestHeader];
    PutU32(head, kMagic);
    PutU32(head + 4, kind);
    PutU32(head + 8, target.id);
    PutU32(head + 12, static_cast<uint32_t>(length));
    PutU64(head + 16, a);
    PutU64(head + 24, b);
    bool ok = WriteAll(fd, head, sizeof head) && (length == 0 || WriteAll(fd, payload, length));
    if (ok) {
        if (wait == Wait::Bounded) {
            pollfd p{fd, POLLIN, 0};
            int r;
            do r = poll(&p, 1, kBroadcastTimeoutMs);
            while (r < 0 && errno == EINTR);
            ok = r > 0;
        } else {
            auto windows = Windows();
            if (wait == Wait::ServingSent && windows->waitServingSent) {
                ok = windows->waitServingSent(fd);
            } else {
                pollfd p{fd, POLLIN, 0};
                int r;
                do r = poll(&p, 1, -1);
                while (r < 0 && errno == EINTR);
                ok = r > 0;
            }
        }
    }
    // The reply was sent whole: reading it cannot hang on a live peer.
    if (ok) SetTimeouts(fd, kTransferTimeoutSeconds);
    uint8_t rhead[kReplyHeader];
    ok = ok && ReadAll(fd, rhead, sizeof rhead) && GetU32(rhead) == kMagic;
    if (ok) {
        reply->status = static_cast<Status>(GetU32(rhead + 4));
        reply->result = static_cast<int64_t>(GetU64(rhead + 8));
        reply->size = GetU32(rhead + 16);
        ok = reply->size <= kMaxReplyPayload && (reply->size == 0 || ReadAll(fd, reply->payload, reply->size));
    }
    {
        std::lock_guard lock(s.requestsMu);
        s.requests.erase(fd);
    }
    close(fd);
    return ok;
}

}  // namespace

detail::HeaderVerdict detail::ParseRequestHeader(const uint8_t* bytes, size_t size, RequestHeader* header) {
    if (bytes == nullptr || size < kRequestHeader || GetU32(bytes) != kMagic) return HeaderVerdict::Drop;
    RequestHeader h;
    h.kind = GetU32(bytes + 4);
    h.target = GetU32(bytes + 8);
    h.length = GetU32(bytes + 12);
    h.a = GetU64(bytes + 16);
    h.b = GetU64(bytes + 24);
    if (h.kind < kCopyData || h.kind > kBroadcast || h.length > MaxPayload(h.kind)) return HeaderVerdict::Refuse;
    *header = h;
    return HeaderVerdict::Serve;
}

namespace {

// Ids below 0x10000 and at the very top stay free for the special handles
// (HWND_BROADCAST, HWND_TOPMOST and the like).
bool IsIssuable(HWND h) { return (h.id & kSerialMask) >= kFirstSerial && h.id < 0xFFFF0000u; }

}  // namespace

bool AcceptPeer(pid_t pid, uid_t uid, uid_t ownUid) {
    // Same user only; a peer without a process (pid 0, from another pid
    // namespace) cannot be told apart and is refused.
    return pid > 0 && uid == ownUid;
}

HWND AllocateWindowHandle() {
    State& s = TheState();
    {
        std::lock_guard lock(s.mu);
        if (!s.claimTried) {
            s.claimTried = true;
            ClaimSlot(s);
            // Start the serials at a random point, so that a handle kept
            // from a dead holder of this slot is unlikely to name a window
            // of ours.
            s.serial.store(RandomU32() & kSerialMask);
        }
    }
    for (;;) {
        const HWND h((s.slot << kSerialBits) | (s.serial.fetch_add(1) & kSerialMask));
        if (IsIssuable(h)) return h;
    }
}

uint32_t ProcessSlot() {
    State& s = TheState();
    std::lock_guard lock(s.mu);
    return s.slot;
}

bool IsForeignHandle(HWND h) {
    // Ids that are never issued (the special handles) belong to nobody.
    if (!IsIssuable(h)) return false;
    uint32_t slot = SlotOf(h);
    return slot != 0 && slot != ProcessSlot();
}

void SetLocalWindows(LocalWindows windows) {
    State& s = TheState();
    auto next = std::make_shared<const LocalWindows>(std::move(windows));
    std::lock_guard lock(s.mu);
    s.windows = std::move(next);
}

bool SendCopyData(HWND target, WPARAM wParam, const COPYDATASTRUCT& data, LRESULT* result) {
    if (result != nullptr) *result = 0;
    if (!IsForeignHandle(target) || data.cbData > kMaxCopyDataBytes) return false;
    Reply reply;
    if (!Request(SlotOf(target), kCopyData, target, wParam, data.dwData, data.lpData, data.cbData, Wait::ServingSent,
                 &reply) ||
        reply.status != kOk) {
        return false;
    }
    if (result != nullptr) *result = static_cast<LRESULT>(reply.result);
    return true;
}

namespace {

// What may wait for one process that does not take its packets: the largest
// packet fits twice, and a flood of small ones is bounded as well.
constexpr size_t kMaxPostedBytes = 2 * kMaxCopyDataBytes;
constexpr size_t kMaxPostedPackets = 65536;

// One queue and one feeding thread per receiving process (slot); the thread
// ends once its queue is empty.
class Poster {
public:
    bool Post(uint32_t slot, HWND target, WPARAM wParam, const COPYDATASTRUCT& data) {
        Item item;
        item.target = target;
        item.wParam = wParam;
        item.code = data.dwData;
        const auto* bytes = static_cast<const uint8_t*>(data.lpData);
        if (data.cbData > 0) item.bytes.assign(bytes, bytes + data.cbData);
        std::lock_guard lock(mu_);
        Queue& q = queues_[slot];
        if (q.bytes + item.bytes.size() > kMaxPostedBytes || q.items.size() >= kMaxPostedPackets) {
            if (!q.running && q.items.empty()) queues_.erase(slot);
            return false;
        }
        q.bytes += item.bytes.size();
        q.items.push_back(std::move(item));
        if (q.running) return true;
        if (stopping_ || !threads_.Start([this, slot] { Feed(slot); })) {
            queues_.erase(slot);
            return false;
        }
        q.running = true;
        return true;
    }

    // Drops what waits and joins the feeding threads (the requests in
    // flight were shut down).
    void Stop() {
        {
            std::lock_guard lock(mu_);
            stopping_ = true;
        }
        threads_.JoinAll();
        std::lock_guard lock(mu_);
        queues_.clear();
    }

private:
    struct Item {
        HWND target;
        WPARAM wParam = 0;
        DWORD_PTR code = 0;
        std::vector<uint8_t> bytes;
    };
    struct Queue {
        std::deque<Item> items;
        size_t bytes = 0;  // of the items waiting and the one being sent
        bool running = false;
    };

    void Feed(uint32_t slot) {
        std::unique_lock lock(mu_);
        for (;;) {
            Queue& q = queues_[slot];
            if (q.items.empty() || stopping_) {
                queues_.erase(slot);
                return;
            }
            Item item = std::move(q.items.front());
            q.items.pop_front();
            lock.unlock();
            Reply reply;
            // Plain wait: this thread has no messages to serve.
            Request(slot, kCopyData, item.target, item.wParam, item.code, item.bytes.data(), item.bytes.size(),
                    Wait::Plain, &reply);
            const size_t size = item.bytes.size();
            item.bytes = {};
            lock.lock();
            Queue& after = queues_[slot];
            after.bytes -= std::min(after.bytes, size);
        }
    }

    std::mutex mu_;
    std::unordered_map<uint32_t, Queue> queues_;
    bool stopping_ = false;
    plat::ThreadSet threads_;
};

// Never destroyed: feeding threads may still run while the process exits.
Poster& ThePoster() {
    static Poster* poster = new Poster;
    return *poster;
}

}  // namespace

bool PostCopyData(HWND target, WPARAM wParam, const COPYDATASTRUCT& data) {
    if (!IsForeignHandle(target) || data.cbData > kMaxCopyDataBytes || (data.cbData > 0 && data.lpData == nullptr))
        return false;
    return ThePoster().Post(SlotOf(target), target, wParam, data);
}

void StopServing() {
    State& s = TheState();
    std::thread listener;
    {
        std::lock_guard lock(s.mu);
        // A forked child has none of the threads its copy of the state names.
        if (s.stopped || (s.owner != 0 && s.owner != getpid())) return;
        s.stopped = true;
        listener = std::move(s.listener);
    }
    const uint64_t one = 1;
    (void)!write(s.stopFd, &one, sizeof one);
    {
        std::lock_guard lock(s.requestsMu);
        for (int fd : s.requests) shutdown(fd, SHUT_RDWR);
    }
    ThePoster().Stop();
    // No request is taken after the listener's end; the workers finish the
    // ones they serve.
    if (listener.joinable()) listener.join();
    TheWorkers().Stop();
    std::lock_guard lock(s.mu);
    if (s.listenFd >= 0) {
        close(s.listenFd);
        s.listenFd = -1;
    }
}

bool IsForeignWindow(HWND target) {
    Reply reply;
    return IsForeignHandle(target) &&
           Request(SlotOf(target), kIsWindow, target, 0, 0, nullptr, 0, Wait::Plain, &reply) &&
           reply.status == kOk && reply.result == 1;
}

bool GetForeignWindowRect(HWND target, RECT* rect) {
    Reply reply;
    if (rect == nullptr || !IsForeignHandle(target) ||
        !Request(SlotOf(target), kWindowRect, target, 0, 0, nullptr, 0, Wait::Plain, &reply) ||
        reply.status != kOk || reply.size != 16) {
        return false;
    }
    rect->left = static_cast<LONG>(GetU32(reply.payload));
    rect->top = static_cast<LONG>(GetU32(reply.payload + 4));
    rect->right = static_cast<LONG>(GetU32(reply.payload + 8));
    rect->bottom = static_cast<LONG>(GetU32(reply.payload + 12));
    return true;
}

pid_t GetCopyDataSender(const COPYDATASTRUCT* data) {
    State& s = TheState();
    std::lock_guard lock(s.inflightMu);
    auto it = s.inflight.find(data);
    return it != s.inflight.end() ? it->second : getpid();
}

int BroadcastRegisteredMessage(const std::wstring& name, WPARAM wParam, LPARAM lParam) {
    const std::string utf8 = WideToUtf8(name);
    if (utf8.empty() || utf8.size() > kMaxNameBytes) return 0;
    int reached = 0;
    const uint32_t own = ProcessSlot();
    if (own != 0) {
        auto windows = Windows();
        if (windows->broadcast) {
            windows->broadcast(name, wParam, lParam);
            ++reached;
        }
    }
    const std::string dir = CachedRuntimeDir();
    if (dir.empty()) return reached;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return reached;
    std::vector<uint32_t> slots;
    while (dirent* e = readdir(d)) {
        // "w<slot>.sock"
        unsigned slot = 0;
        char tail[8] = {};
        if (std::sscanf(e->d_name, "w%u%7s", &slot, tail) == 2 && std::strcmp(tail, ".sock") == 0 && slot >= 1 &&
            slot <= kMaxSlot && slot != own && SlotSocketName(slot) == e->d_name) {
            slots.push_back(slot);
        }
    }
    closedir(d);
    for (uint32_t slot : slots) {
        Reply reply;
        if (Request(slot, kBroadcast, HWND(), wParam, static_cast<uint64_t>(lParam), utf8.data(), utf8.size(),
                    Wait::Bounded, &reply) &&
            reply.status == kOk) {
            ++reached;
        }
    }
    return reached;
}

}  // namespace plat::ipc
