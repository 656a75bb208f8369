/*
 * Runs synchronous libcurl transfers: requests into a string, downloads into a file and multipart
 * uploads. Each public call makes its own handle, owned by a unique_ptr so that any early return
 * frees it. It sets the URL and method, applies CommonSetup, installs a write function whose
 * target lives on its stack, and returns what Perform gives. Two per-thread scope stacks shape
 * every transfer: TransferDeadline narrows the time allowed, read once at setup, and
 * TransferCancel holds flags that are checked at setup and polled by the progress callbacks while
 * a transfer runs. WebServer's methods and WebServerFromUrl build and parse the base URLs of API
 * servers.
 */
#include "services/api/HttpTransfer.h"

#include "services/settings/ConfigDb.h"
#include "services/settings/Globals.h"
#include "services/system/Utility.h"

#include "ondemand/CurlLibrary.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <unistd.h>

namespace {

// Frees the handle through the loaded library's easy_cleanup when the unique_ptr dies.
struct CurlDeleter {
    void operator()(CURL* handle) const { Curl()->easy_cleanup(handle); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;

// In HttpUpload the mime is declared after the handle, so it is freed before the handle is cleaned
// up.
struct MimeDeleter {
    void operator()(curl_mime* mime) const { Curl()->mime_free(mime); }
};

bool IsHttpsUrl(const std::string& url) {
    if (url.find(':') == std::string::npos || url.size() < 5) return false;
    std::string scheme = url.substr(0, 5);
    for (auto& c : scheme)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return scheme == "HTTPS";
}

// libcurl calls it at least once a second, also while nothing arrives.
int CancelCheck(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) { return TransferCancel::Cancelled() ? 1 : 0; }

// Options every transfer shares: identity, redirects, time-outs that keep a
// silent server from holding a worker, no signals, and TLS verified against
// the configured authorities.
bool CommonSetup(CURL* curl, const std::string& url, int timeoutSeconds) {
    // A thread whose scope is already cancelled never starts a transfer; the caller then returns
    // 0.
    if (TransferCancel::Cancelled()) return false;
    TransferSettings settings = LoadTransferSettings();
    // Cancellable by the thread's scopes; a download with progress installs
    // its own function, which checks them too.
    Curl()->easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    Curl()->easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &CancelCheck);
    Curl()->easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(settings.connectTimeout));
    // False when this thread's deadline has already passed; nothing is performed.
    if (!ApplyTransferDeadline(curl, timeoutSeconds)) return false;
    Curl()->easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(settings.lowSpeedTime));
    Curl()->easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(settings.lowSpeedLimit));
    // Without it libcurl may rely on signals for resolver time-outs, which worker threads cannot
    // use.
    Curl()->easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    std::string agent = WideToUtf8(g_strAppName.c_str());
    Curl()->easy_setopt(curl, CURLOPT_USERAGENT, agent.c_str());  // copied by libcurl
    Curl()->easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    Curl()->easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    // Only HTTP and HTTPS are allowed, on the first request and on every redirect.
    Curl()->easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    bool https = IsHttpsUrl(url);
    // A transfer that starts on HTTPS is never redirected to plain HTTP.
    Curl()->easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, https ? "https" : "http,https");
    // For an https URL, TLS is required on every connection the transfer makes.
    if (https) Curl()->easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    Curl()->easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    Curl()->easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    // An empty caBundle leaves libcurl's built-in authority store in use.
    if (!settings.caBundle.empty()) Curl()->easy_setopt(curl, CURLOPT_CAINFO, settings.caBundle.c_str());
    return true;
}

// Any libcurl failure (time-out, cancellation, a write function that refuses data, TLS) leaves
// status at 0, so callers see one failure value for all of them.
int Perform(CURL* curl) {
    long status = 0;
    if (Curl()->easy_perform(curl) == CURLE_OK) Curl()->easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    return static_cast<int>(status);
}

// Carries the caller's progress pointer to XferInfo; it lives on HttpDownload's stack until
// Perform returns.
struct ProgressBridge {
    const DownloadProgress* progress;
};

// Cancellation is checked before the caller's function runs, so that function cannot keep a
// cancelled transfer going; any nonzero return aborts.
int XferInfo(void* context, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal, curl_off_t ulNow) {
    if (TransferCancel::Cancelled()) return 1;
    auto* bridge = static_cast<ProgressBridge*>(context);
    if (!bridge->progress || !bridge->progress->function) return 0;
    return bridge->progress->function(bridge->progress->context, static_cast<double>(dlTotal),
                                      static_cast<double>(dlNow), static_cast<double>(ulTotal),
                                      static_cast<double>(ulNow));
}

// The file target of a download; the checks on the first chunk and the write errors are kept here
// for HttpDownload to read after Perform.
struct DownloadTarget {
    FILE* file = nullptr;
    CURL* curl = nullptr;
    // resuming and checked make the status check below run once, on the first chunk.
    bool resuming = false;
    bool checked = false;
    bool failed = false;
    int error = 0;  // errno of a write to the file that failed
};

// Returning less than size * count makes libcurl abort with a write error, so Perform returns 0.
size_t WriteToFile(void* data, size_t size, size_t count, void* context) {
    auto* target = static_cast<DownloadTarget*>(context);
    if (target->resuming && !target->checked) {
        target->checked = true;
        // A server that answers a range request with the whole file (200)
        // replaces the part already there instead of being appended to it.
        long status = 0;
        Curl()->easy_getinfo(target->curl, CURLINFO_RESPONSE_CODE, &status);
        // Example: resuming a 1000-byte file, the server ignores the range and answers 200, so the
        // file is emptied first. The flush keeps buffered bytes from landing after the truncation,
        // and append mode then writes from the new end.
        if (status == 200 && (std::fflush(target->file) != 0 || ::ftruncate(::fileno(target->file), 0) != 0)) {
            target->error = errno;
            return 0;
        }
    }
    // Cleared so that a stale errno is never reported; EIO stands in when fwrite sets none.
    errno = 0;
    const size_t written = std::fwrite(data, size, count, target->file);
    if (written < count) target->error = errno ? errno : EIO;
    return written * size;
}

// This thread's current bound; a default Bound means no deadline and no cap per attempt.
thread_local TransferDeadline::Bound t_bound;
// Head of this thread's chain of cancel scopes, innermost first.
thread_local TransferCancel* t_cancel = nullptr;

}  // namespace

// Only tightens. Example: an outer scope gives T+10 s and 3000 ms; an inner one asking for T+20 s
// and 5000 ms leaves both unchanged, while one asking for 1000 ms lowers the cap to 1000.
TransferDeadline::TransferDeadline(Clock::time_point deadline, int attemptMs) : saved_(t_bound) {
    if (deadline < t_bound.deadline) t_bound.deadline = deadline;
    if (attemptMs > 0 && (t_bound.attemptMs == 0 || attemptMs < t_bound.attemptMs)) t_bound.attemptMs = attemptMs;
}

// Restores the bound exactly as it was, which holds only if scopes end in reverse order, as stack
// objects do.
TransferDeadline::~TransferDeadline() { t_bound = saved_; }

TransferDeadline::Bound TransferDeadline::Current() { return t_bound; }

// Pushes itself onto the thread's chain; flag_ is a reference, so the atomic must outlive this
// scope.
TransferCancel::TransferCancel(const std::atomic<bool>& cancelled) : flag_(cancelled), outer_(t_cancel) {
    t_cancel = this;
}

TransferCancel::~TransferCancel() { t_cancel = outer_; }

// Walks every enclosing scope, so a flag set on any one of them cancels.
bool TransferCancel::Cancelled() {
    for (const TransferCancel* scope = t_cancel; scope; scope = scope->outer_)
        if (scope->flag_.load()) return true;
    return false;
}

bool ApplyTransferDeadline(void* handle, int timeoutSeconds) {
    CURL* curl = static_cast<CURL*>(handle);
    // Converted in 64 bits so that a large number of seconds cannot overflow.
    int64_t limitMs = timeoutSeconds > 0 ? int64_t{timeoutSeconds} * 1000 : 0;
    const TransferDeadline::Bound bound = t_bound;
    if (bound.deadline != TransferDeadline::Clock::time_point::max()) {
        const int64_t left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 bound.deadline - TransferDeadline::Clock::now())
                                 .count();
        // Returns before any option is set when no time is left.
        if (left <= 0) return false;
        if (limitMs == 0 || left < limitMs) limitMs = left;
    }
    // The smallest nonzero limit wins. Example: timeoutSeconds 30, 12 s left and attemptMs 5000
    // give 5000 ms. With no limit at all, no time-out option is set.
    if (bound.attemptMs > 0 && (limitMs == 0 || bound.attemptMs < limitMs)) limitMs = bound.attemptMs;
    // The whole transfer, its connection included.
    if (limitMs > 0) Curl()->easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(limitMs));
    return true;
}

// Doubles as the upload write function; like every libcurl write function, returning fewer bytes
// than offered ends the transfer.
size_t WriteToString(void* data, size_t size, size_t count, void* target) {
    auto* text = static_cast<std::string*>(target);
    size_t bytes = size * count;
    // The min keeps the subtraction from wrapping when text is already past the limit. Example:
    // with 10 bytes of room left, a 16-byte chunk returns 0; the bytes received so far stay in
    // text.
    if (bytes > kMaxReplyBytes - std::min(text->size(), kMaxReplyBytes)) return 0;
    text->append(static_cast<const char*>(data), bytes);
    return bytes;
}

namespace {

// A reply kept in memory: room for the length the server announces (within
// the limit) is made at once, so that a large reply is not copied as it grows.
struct ReplyTarget {
    CURL* curl;
    std::string* body;
    // Room is reserved at most once, on the first chunk.
    bool sized = false;
};

size_t WriteToReply(void* data, size_t size, size_t count, void* context) {
    auto* target = static_cast<ReplyTarget*>(context);
    if (!target->sized) {
        target->sized = true;
        curl_off_t length = -1;
        // A length of -1 (unknown, as with a chunked reply) or one past the limit reserves
        // nothing; WriteToString still enforces the limit.
        if (Curl()->easy_getinfo(target->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length > 0 &&
            static_cast<uint64_t>(length) <= kMaxReplyBytes)
            target->body->reserve(static_cast<size_t>(length));
    }
    return WriteToString(data, size, count, target->body);
}

}  // namespace

int HttpRequest(const std::string& url, std::string& body, int mode, int timeoutSeconds) {
    // Cleared first, so no return leaves an earlier reply in body.
    body.clear();
    CurlHandle curl(NewCurlHandle());
    if (!curl) return 0;
    // A URL shorter than 8 characters is refused with 0.
    if (url.size() < 8) return 0;
    size_t query = url.find('?');
    if (mode == HTTP_MODE_POST_QUERY && query != std::string::npos) {
        std::string target = url.substr(0, query);
        std::string fields = url.substr(query + 1);
        Curl()->easy_setopt(curl.get(), CURLOPT_URL, target.c_str());
        // The size is set before COPYPOSTFIELDS, which copies that many bytes, so the local string
        // may go out of scope.
        Curl()->easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(fields.size()));
        Curl()->easy_setopt(curl.get(), CURLOPT_COPYPOSTFIELDS, fields.c_str());
    } else {
        Curl()->easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
        if (mode == HTTP_MODE_HEAD) Curl()->easy_setopt(curl.get(), CURLOPT_NOBODY, 1L);
    }
    // Given the whole URL, query included; the https test only reads its start.
    if (!CommonSetup(curl.get(), url, timeoutSeconds)) return 0;
    // Must stay alive until Perform returns, since libcurl keeps its address.
    ReplyTarget target{curl.get(), &body, false};
    Curl()->easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &WriteToReply);
    Curl()->easy_setopt(curl.get(), CURLOPT_WRITEDATA, &target);
    return Perform(curl.get());
}

// Any status is returned with whatever body arrived, converted through the multibyte form.
int HttpRequestW(const std::wstring& url, std::wstring& body, int mode, int timeoutSeconds) {
    std::string reply;
    int status = HttpRequest(WideToMultiByte(url), reply, mode, timeoutSeconds);
    body = MultiByteToWide(reply);
    return status;
}

// A download has no time-out of its own; only the thread's bound and the low-speed limits cap it.
int HttpDownload(const std::string& path, const DownloadProgress* progress, bool resume, int mode,
                 const std::string& url, int* fileError) {
    if (fileError) *fileError = 0;
    CurlHandle curl(NewCurlHandle());
    if (!curl) return 0;
    if (url.size() < 8) return 0;
    Curl()->easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    if (mode == HTTP_MODE_HEAD) Curl()->easy_setopt(curl.get(), CURLOPT_NOBODY, 1L);
    if (!CommonSetup(curl.get(), url, 0)) return 0;
    ProgressBridge bridge{progress};
    // Replaces CancelCheck; XferInfo checks the same scopes before calling the caller's function.
    if (progress && progress->function) {
        Curl()->easy_setopt(curl.get(), CURLOPT_NOPROGRESS, 0L);
        Curl()->easy_setopt(curl.get(), CURLOPT_XFERINFOFUNCTION, &XferInfo);
        Curl()->easy_setopt(curl.get(), CURLOPT_XFERINFODATA, &bridge);
    }
    // Resumes only when the file already has some length; otherwise the download starts over.
    if (resume) {
        int64_t length = GetFileLength(path);
        if (length > 0) Curl()->easy_setopt(curl.get(), CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(length));
        else resume = false;
    }
    DownloadTarget target;
    // "ab+" keeps the existing part and appends; "wb" empties or creates the file.
    target.file = std::fopen(path.c_str(), resume ? "ab+" : "wb");
    if (!target.file) {
        if (fileError) *fileError = errno;
        return 0;
    }
    target.curl = curl.get();
    // Tells WriteToFile to check the status of the first response chunk.
    target.resuming = resume;
    Curl()->easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &WriteToFile);
    Curl()->easy_setopt(curl.get(), CURLOPT_WRITEDATA, &target);
    int status = Perform(curl.get());
    // What is still buffered can fail to go out too (a full disk): a file
    // not written whole is no download, whatever the server said.
    if (std::fflush(target.file) != 0 && target.error == 0) target.error = errno;
    if (std::fclose(target.file) != 0 && target.error == 0) target.error = errno;
    if (target.error != 0) {
        if (fileError) *fileError = target.error;
        return 0;
    }
    return status;
}

int HttpDownloadW(const std::wstring& path, const DownloadProgress* progress, bool resume, int mode,
                  const std::wstring& url, int* fileError) {
    return HttpDownload(WideToMultiByte(path), progress, resume, mode, WideToMultiByte(url), fileError);
}

int HttpUpload(const std::string& path, std::string& body, int timeoutSeconds, const std::string& url) {
    if (url.size() < 8) return 0;
    // An unreadable file is refused before any handle is made.
    if (::access(path.c_str(), R_OK) != 0) return 0;
    CurlHandle curl(NewCurlHandle());
    if (!curl) return 0;
    Curl()->easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    if (!CommonSetup(curl.get(), url, timeoutSeconds)) return 0;
    // The form's single part "file" takes the file's contents, which libcurl reads while Perform
    // runs.
    std::unique_ptr<curl_mime, MimeDeleter> mime(Curl()->mime_init(curl.get()));
    if (!mime) return 0;
    curl_mimepart* part = Curl()->mime_addpart(mime.get());
    if (!part || Curl()->mime_name(part, "file") != CURLE_OK || Curl()->mime_filedata(part, path.c_str()) != CURLE_OK)
        return 0;
    Curl()->easy_setopt(curl.get(), CURLOPT_MIMEPOST, mime.get());
    // Cleared only once setup succeeds, so an earlier return of 0 leaves body as the caller passed
    // it.
    body.clear();
    Curl()->easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &WriteToString);
    Curl()->easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);
    return Perform(curl.get());
}

int HttpUploadW(const std::wstring& path, std::wstring& body, int timeoutSeconds, const std::wstring& url) {
    std::string reply;
    int status = HttpUpload(WideToMultiByte(path), reply, timeoutSeconds, WideToMultiByte(url));
    body = MultiByteToWide(reply);
    return status;
}

std::wstring WebServer::GetHttpUrl() const {
    if (server.find(L':') != std::wstring::npos) return server;
    std::wstring url = L"http://" + server + L":" + std::to_wstring(httpPort);
    if (!context.empty()) url += L"/" + context;
    return url;
}

std::wstring WebServer::GetHttpsUrl() const {
    if (server.find(L':') != std::wstring::npos) return server;
    std::wstring url = L"https://" + server + L":" + std::to_wstring(httpsPort);
    if (!context.empty()) url += L"/" + context;
    return url;
}

// The scheme and port follow useSSL.
std::wstring WebServer::GetBaseUrl() const { return useSSL ? GetHttpsUrl() : GetHttpUrl(); }

WebServer WebServerFromUrl(const std::wstring& url) {
    WebServer server;
    std::wstring lower = url;
    MakeLower(lower);
    // The scheme is the URL's start: "https://" further on (in a query) says
    // nothing about this host.
    server.useSSL = lower.rfind(L"https://", 0) == 0;
    size_t start = server.useSSL ? 8 : 7;
    // The host ends where the port, path, query or fragment begins.
    size_t end = start < url.size() ? url.find_first_of(L":/?#", start) : std::wstring::npos;
    if (end == std::wstring::npos) end = url.size();
    // With no host text the server stays empty.
    if (start < url.size() && end > start) server.server = url.substr(start, end - start);
    server.httpPort = 80;
    server.httpsPort = 443;
    server.context.clear();
    // Unmeasured, so it sorts after every measured server.
    server.delay = INT32_MAX;
    return server;
}
