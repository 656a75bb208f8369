// A loopback HTTP server of fixed pages for the web container's tests.
#pragma once

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

// Serves fixed pages by path on 127.0.0.1 until destroyed.
class PageServer {
public:
    // Copying is refused: a copy would share fd_, and both destructors would close the same
    // socket.
    PageServer(const PageServer&) = delete;
    explicit PageServer(std::map<std::string, std::string> pages) : pages_(std::move(pages)) {
        // The zeroed address leaves the port at 0, so the kernel picks a free one; getsockname
        // reads it back.
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(fd_, 16);
        socklen_t len = sizeof a;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        // The thread starts last, after fd_ and port_ are set, so Url works as soon as the
        // constructor returns.
        thread_ = std::thread([this] { Run(); });
    }
    ~PageServer() {
        // stop_ is set before shutdown, so the accept that shutdown makes fail ends the loop.
        // Joining before close keeps the thread from using a closed descriptor.
        stop_ = true;
        shutdown(fd_, SHUT_RDWR);
        thread_.join();
        close(fd_);
    }
    // The page is answered that many milliseconds late (the server answers
    // nothing else meanwhile).
    void Delay(const std::string& path, int ms) {
        // The serving thread reads delays_, so writes take the lock.
        std::lock_guard<std::mutex> lock(mutex_);
        delays_[path] = ms;
    }
    std::wstring Url(const std::string& path) const {
        // Each byte of path becomes one wide character, so only ASCII paths come out right.
        return L"http://127.0.0.1:" + std::to_wstring(port_) + std::wstring(path.begin(), path.end());
    }

private:
    // Connections are handled one at a time, so a delayed page holds up every other request.
    void Run() {
        while (!stop_) {
            const int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) continue;
            // Chromium opens spare connections that may never ask: give up
            // on a quiet one.
            timeval quiet{1, 0};
            // After one quiet second, read fails and the loop below ends with whatever has
            // arrived.
            setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &quiet, sizeof quiet);
            std::string request;
            char buf[4096];
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = read(c, buf, sizeof buf);
                if (n <= 0) break;
                request.append(buf, static_cast<size_t>(n));
            }
            // The path lies between the first two spaces: "GET /page HTTP/1.1" gives "/page". A
            // request with no space, such as an empty one after a time-out, is closed unanswered.
            const size_t sp = request.find(' ');
            if (sp == std::string::npos) {
                close(c);
                continue;
            }
            const std::string path = request.substr(sp + 1, request.find(' ', sp + 1) - sp - 1);
            int delay = 0;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (auto d = delays_.find(path); d != delays_.end()) delay = d->second;
            }
            // The sleep happens outside the lock, so Delay callers are not blocked.
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
            // pages_ is read without the lock because it never changes after construction.
            auto it = pages_.find(path);
            const std::string body = it == pages_.end() ? "not here" : it->second;
            const std::string head = std::string(it == pages_.end() ? "HTTP/1.1 404 Not Found" : "HTTP/1.1 200 OK") +
                                     "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                                     std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
            const std::string all = head + body;
            (void)!write(c, all.data(), all.size());
            close(c);
        }
    }
    std::map<std::string, std::string> pages_;
    std::mutex mutex_;
    std::map<std::string, int> delays_;
    int fd_ = -1;
    int port_ = 0;
    // Atomic because the destructor writes it on another thread while Run reads it.
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace
