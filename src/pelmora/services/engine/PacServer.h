// The local HTTP server behind the system proxy's auto-config address
// "http://127.0.0.1:<port>/proxy.pac". It listens on the loopback address
// only and serves nothing but the generated file proxy.pac of its folder;
// the request path is compared, never used as a file name.
//
// Every connection has a thread of its own, at most kMaxClients at once (the
// accept thread waits for a free slot). A connection that stays quiet longer
// than the idle time-out, or has not completed its request within the request
// time-out, is closed; headers are bounded by kMaxHeaderBytes and a POST body
// by kMaxBodyBytes.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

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
    std::string received;    // every byte read so far
    std::string body;        // POST: the body
};

class CPacServer {
public:
    enum Status {
        STATUS_OK = 0,
        STATUS_BAD_REQUEST = 7,
        STATUS_NOT_FOUND = 10,
        STATUS_NOT_IMPLEMENTED = 12,
        STATUS_COUNT = 15,
    };
    static const char* const kStatusTexts[STATUS_COUNT];

    static constexpr size_t kMaxClients = 16;
    static constexpr size_t kMaxHeaderBytes = 8192;
    static constexpr uint32_t kMaxBodyBytes = 65536;
    static constexpr int kDefaultIdleTimeoutMs = 5000;
    static constexpr int kDefaultRequestTimeoutMs = 15000;

    // Serves proxy.pac from the program folder.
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
    // Stops listening and ends every connection; returns once all threads ended.
    void Stop();

    bool IsRunning() const { return m_listenSocket >= 0; }
    uint16_t GetPort() const { return m_port; }
    size_t GetActiveClients() const;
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
    struct Client {
        std::thread thread;
        bool done = false;
    };

    void AcceptThread();
    void ClientThread(int socket, Client* self);
    void ServeConnection(PacRequest& request);
    void SendFile(PacRequest& request);
    void SendStatus(PacRequest& request, int status);
    bool SendAll(PacRequest& request, const char* bytes, size_t length);
    void ReapClients(bool all);

    std::string m_folder;  // ends in '/'
    int m_listenSocket = -1;
    int m_stopEvent = -1;  // eventfd, readable once Stop was called
    uint16_t m_port = 0;
    int m_idleTimeoutMs = kDefaultIdleTimeoutMs;
    int m_requestTimeoutMs = kDefaultRequestTimeoutMs;
    std::thread m_acceptThread;

    mutable std::mutex m_mutex;
    std::condition_variable m_clientEnded;
    std::list<Client> m_clients;
    size_t m_active = 0;
    bool m_stopping = false;
};
