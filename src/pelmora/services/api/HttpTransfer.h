// HTTP and HTTPS transfers of the client over libcurl: requests answered into
// memory, downloads into a file with progress and resumption, multipart
// uploads. Synchronous; called from worker threads only, each call with its
// own handle. Every transfer verifies TLS certificates and host names, has
// connect and low-speed time-outs (settings) and never uses signals.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

enum HttpMode : int {
    HTTP_MODE_GET = 0,         // the whole URL with GET
    HTTP_MODE_POST_QUERY = 1,  // the text after the first '?' as the POST body
    HTTP_MODE_HEAD = 2,        // no body
};

// One API server; also a row of the web_server table.
struct WebServer {
    std::wstring server;  // host, or a whole base URL (any text holding ':')
    bool useSSL = false;
    int32_t httpPort = 80;
    int32_t httpsPort = 443;
    std::wstring context;          // path prefix without slashes; may be empty
    int32_t delay = INT32_MAX;     // milliseconds of the last attempt; unmeasured sorts last

    std::wstring GetBaseUrl() const;  // never ends with '/'
    std::wstring GetHttpUrl() const;
    std::wstring GetHttpsUrl() const;
};

// The outcome of one API request.
struct ApiResponse {
    int32_t delay = -1;   // milliseconds of the last attempt
    int32_t status = 0;   // 0 unless a server answered 200
    // The reply's bytes (Base64 text): kept narrow, since a reply may be
    // many megabytes.
    std::string body;
    std::wstring server;  // the server field (or domain URL) that answered
};

// libcurl's progress form: totals and counts as doubles; nonzero aborts.
using DownloadProgressFunction = int (*)(void* context, double downloadTotal, double downloaded,
                                         double uploadTotal, double uploaded);
struct DownloadProgress {
    DownloadProgressFunction function = nullptr;
    void* context = nullptr;
};

// Each returns the HTTP status of the last response, 0 when there was none.
int HttpRequest(const std::string& url, std::string& body, int mode, int timeoutSeconds);
int HttpRequestW(const std::wstring& url, std::wstring& body, int mode, int timeoutSeconds);
// A download whose file could not be opened or written whole returns 0
// with the system's error in fileError (else 0 there).
int HttpDownload(const std::string& path, const DownloadProgress* progress, bool resume, int mode,
                 const std::string& url, int* fileError = nullptr);
int HttpDownloadW(const std::wstring& path, const DownloadProgress* progress, bool resume, int mode,
                  const std::wstring& url, int* fileError = nullptr);
int HttpUpload(const std::string& path, std::string& body, int timeoutSeconds, const std::string& url);
int HttpUploadW(const std::wstring& path, std::wstring& body, int timeoutSeconds, const std::wstring& url);

// Write function of request and upload: appends to the std::string target.
size_t WriteToString(void* data, size_t size, size_t count, void* target);

// A server made from a web domain's URL: host as written, ports 80 and 443.
WebServer WebServerFromUrl(const std::wstring& url);

// While one lives, the transfers that its thread makes (and the probes that
// it starts) end by its deadline: each is given at most the time left, and
// at most attemptMs (0: no such cap), and none starts once the time is up.
// Nested ones keep the earlier bound.
class TransferDeadline {
public:
    using Clock = std::chrono::steady_clock;
    TransferDeadline(Clock::time_point deadline, int attemptMs);
    ~TransferDeadline();
    TransferDeadline(const TransferDeadline&) = delete;
    TransferDeadline& operator=(const TransferDeadline&) = delete;

    struct Bound {
        Clock::time_point deadline = Clock::time_point::max();
        int attemptMs = 0;
    };
    // The bound of this thread (none: deadline max, attemptMs 0).
    static Bound Current();

private:
    Bound saved_;
};

// While one lives, the transfers that its thread makes end once the flag is
// set: one under way is cut within about a second, none starts afterwards.
// Nested ones all count.
class TransferCancel {
public:
    explicit TransferCancel(const std::atomic<bool>& cancelled);
    ~TransferCancel();
    TransferCancel(const TransferCancel&) = delete;
    TransferCancel& operator=(const TransferCancel&) = delete;
    // A flag of this thread's scopes is set.
    static bool Cancelled();

private:
    const std::atomic<bool>& flag_;
    TransferCancel* outer_;
};

// Applies this thread's bound to a libcurl handle beside the transfer's own
// time-out (0: none): false, and nothing set, when the time is already up.
bool ApplyTransferDeadline(void* curl, int timeoutSeconds);

// Replies kept in memory stop at this size (the transfer fails past it).
inline constexpr size_t kMaxReplyBytes = 64u << 20;
