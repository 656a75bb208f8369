// The local HTTP server behind the system proxy's auto-config address
// "http://127.0.0.1:<port>/proxy.pac". It listens on the loopback address
// only and serves nothing but the generated file proxy.pac of its folder;
// the request path is compared, never used as a file name.
//
// A fixed few threads (at most 4) each run an event loop over non-blocking
// sockets, so a connection that says nothing costs a descriptor and a few
// bytes, never a thread, and cannot hold up anyone else's request. At most
// kMaxClients connections are open, counted across the loops; when a loop
// gets a new one beyond that (or the process is out of descriptors) its
// connection that has been quiet longest while still sending its request is
// closed to make room. A loop out of descriptors with none of its own to
// give back asks the other loops, and the one that closes a connection takes
// the waiting one. A connection that stays quiet longer than the idle
// time-out, or has not completed its request within the request time-out,
// is closed; headers are bounded by kMaxHeaderBytes and a POST body by
// kMaxBodyBytes (it is counted, not kept).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// Port of the auto-config server chosen by the connect flow; 0 when none.
extern int32_t g_nPacPort;

// One connection's request as far as it has been read.
struct PacRequest {
    int socket = -1;
    uint32_t isPost = 0;
    uint32_t contentLength = 0;
    int32_t remaining = -1;  // body bytes still expected; -1 until the headers are parsed
    uint32_t headerSize = 0;
    bool malformed = false;  // the request cannot be understood (answered 400)
    std::string path;
    std::string received;    // every byte read so far (of a POST, the headers and what came with them)
};

class CPacServer {
public:
    enum Status {
        STATUS_OK = 0,
        STATUS_BAD_REQUEST = 7,
        STATUS_NOT_FOUND = 10,
        STATUS_INTERNAL_ERROR = 11,
        STATUS_NOT_IMPLEMENTED = 12,
        STATUS_COUNT = 15,
    };
    static const char* const kStatusTexts[STATUS_COUNT];

    static constexpr size_t kMaxClients = 1024;
    static constexpr size_t kMaxHeaderBytes = 8192;
    static constexpr uint32_t kMaxBodyBytes = 65536;
    // A larger file is not served (answered 500): what is served is held in memory.
    static constexpr long long kMaxFileBytes = 16ll << 20;
    static constexpr int kDefaultIdleTimeoutMs = 5000;
    static constexpr int kDefaultRequestTimeoutMs = 15000;

    // Serves proxy.pac from the private runtime folder, where the engine
    // writes it.
    CPacServer();
    // Serves proxy.pac from the given folder.
    explicit CPacServer(std::string folder);
    ~CPacServer();
    CPacServer(const CPacServer&) = delete;
    CPacServer& operator=(const CPacServer&) = delete;

    // Listens at g_nPacPort; false for port 0 or when the port cannot be had.
    bool Start();
    // Listens at the given port; 0 lets the system choose a free one (read it
    // back with GetPort).
    bool StartOnPort(uint16_t port);
    // Stops listening and ends every connection; returns once the loops ended.
    void Stop();

    bool IsRunning() const { return m_listenSocket >= 0; }
    // How many event loops (threads) a started server runs.
    static size_t LoopCount();
    uint16_t GetPort() const { return m_port; }
    // Connections open at the moment.
    size_t GetActiveClients() const { return m_active.load(); }
    void SetTimeouts(int idleMs, int requestMs) {
        m_idleTimeoutMs = idleMs;
        m_requestTimeoutMs = requestMs;
    }

    // Parses what the request has received: STATUS_OK when complete,
    // STATUS_BAD_REQUEST while more data is needed (request.malformed tells a
    // request that cannot become valid), STATUS_NOT_IMPLEMENTED for a method
    // other than GET and POST.
    static int ParseRequest(PacRequest& request);

private:
    class Loop;
    struct FileCache;

    void AskOtherLoopsToGive(const Loop* asking);

    std::string m_folder;  // ends in '/'
    int m_listenSocket = -1;
    int m_stopEvent = -1;  // eventfd, readable once Stop was called
    uint16_t m_port = 0;
    std::atomic<int> m_idleTimeoutMs = kDefaultIdleTimeoutMs;
    std::atomic<int> m_requestTimeoutMs = kDefaultRequestTimeoutMs;
    std::atomic<size_t> m_active = 0;
    std::unique_ptr<FileCache> m_file;  // shared by the loops
    std::vector<std::unique_ptr<Loop>> m_loops;
    std::vector<std::thread> m_threads;
};
