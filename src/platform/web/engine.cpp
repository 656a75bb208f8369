#include "plat/web.h"

#include "core.h"

#include <jsoncpp/json/json.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace plat::web {

namespace {

using Clock = std::chrono::steady_clock;

// The profile folder: private to this user, whatever the umask.
bool MakePrivateFolder(const std::string& path) {
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return false;
    return (st.st_mode & 077) == 0 || chmod(path.c_str(), 0700) == 0;
}

int MillisLeft(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

}  // namespace

// ---- Core: the pipe and the message flow -------------------------------------

Core::~Core() {
    if (fd >= 0) close(fd);
}

void Core::MarkDead() {
    if (dead) return;
    dead = true;
    if (fd >= 0) close(fd);
    fd = -1;
    inbuf.clear();
    awaited.clear();
}

bool Core::CheckChild() {
    if (pid > 0 && !reaped) {
        int status = 0;
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid || (r < 0 && errno == ECHILD)) {
            reaped = true;
            MarkDead();
        }
    }
    return !dead;
}

bool Core::Fill(int timeoutMs) {
    if (dead) return false;
    pollfd p{fd, POLLIN, 0};
    int r = poll(&p, 1, timeoutMs);
    if (r < 0) return errno == EINTR;
    if (r == 0) return CheckChild();
    char chunk[65536];
    for (;;) {
        ssize_t n = recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n > 0) {
            Take(chunk, static_cast<size_t>(n));
            if (dead) return false;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        MarkDead();  // end of file or a broken connection: Chromium is gone
        return false;
    }
}

// Splits the bytes into NUL-terminated messages. A message longer than the
// limit is skipped up to its terminator instead of being collected.
void Core::Take(const char* data, size_t size) {
    while (size > 0) {
        const char* nul = static_cast<const char*>(memchr(data, '\0', size));
        size_t part = nul ? static_cast<size_t>(nul - data) : size;
        if (!discarding) {
            if (inbuf.size() + part > kMaxMessageBytes) {
                discarding = true;
                inbuf.clear();
            } else {
                inbuf.append(data, part);
            }
        }
        if (nul == nullptr) return;
        if (!discarding) Parse(inbuf);
        inbuf.clear();
        discarding = false;
        data = nul + 1;
        size -= part + 1;
    }
}

bool ReadJson(const std::string& text, int depth, Json::Value* out) {
    Json::CharReaderBuilder builder;
    builder["stackLimit"] = depth;
    builder["collectComments"] = false;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    try {
        return reader->parse(text.data(), text.data() + text.size(), out, &errors);
    } catch (const Json::Exception&) {
        return false;
    }
}

void Core::Parse(const std::string& text) {
    Json::Value msg;
    if (!ReadJson(text, 100, &msg) || !msg.isObject()) return;
    if (msg.isMember("id")) {
        if (!msg["id"].isInt()) return;
        int id = msg["id"].asInt();
        if (awaited.erase(id) != 0) {
            answers[id] = std::move(msg);
            return;
        }
        if (callbacks.find(id) == callbacks.end()) return;  // nobody waits for it
    } else if (!msg["method"].isString()) {
        return;
    }
    incoming.push_back(std::move(msg));
}

bool Core::WriteAll(const std::string& text) {
    if (dead) return false;
    size_t done = 0;
    const auto deadline = Clock::now() + std::chrono::milliseconds(callTimeoutMs);
    while (done < text.size()) {
        ssize_t n = send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Chromium is slow to read: take what it writes meanwhile, so
            // neither side blocks the other.
            pollfd p{fd, POLLIN | POLLOUT, 0};
            int left = MillisLeft(deadline);
            if (left == 0) {
                MarkDead();
                return false;
            }
            if (poll(&p, 1, std::min(left, 1000)) > 0 && (p.revents & POLLIN) != 0 && !Fill(0)) return false;
            if (!CheckChild()) return false;
            continue;
        }
        MarkDead();
        return false;
    }
    return true;
}

int Core::Send(const std::string& method, const Json::Value& params, const std::string& sessionId,
               std::function<void(const Json::Value&)> onAnswer) {
    if (dead) return -1;
    const int id = nextId++;
    if (nextId <= 0) nextId = 1;
    Json::Value msg(Json::objectValue);
    msg["id"] = id;
    msg["method"] = method;
    if (!params.isNull()) msg["params"] = params;
    if (!sessionId.empty()) msg["sessionId"] = sessionId;
    Json::StreamWriterBuilder w;
    w["indentation"] = "";
    w["emitUTF8"] = true;
    std::string text = Json::writeString(w, msg);
    text.push_back('\0');
    if (onAnswer) callbacks[id] = std::move(onAnswer);
    if (!WriteAll(text)) {
        callbacks.erase(id);
        return -1;
    }
    return id;
}

bool Core::Call(const std::string& method, const Json::Value& params, const std::string& sessionId, Json::Value* result,
                int timeoutMs) {
    const int id = Send(method, params, sessionId);
    if (id < 0) return false;
    awaited.insert(id);
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? callTimeoutMs : timeoutMs);
    for (;;) {
        auto it = answers.find(id);
        if (it != answers.end()) {
            Json::Value answer = std::move(it->second);
            answers.erase(it);
            if (answer.isMember("error")) return false;
            if (result != nullptr) *result = answer["result"];
            return true;
        }
        const int left = MillisLeft(deadline);
        // An answer may have come with the end of the connection.
        if (left == 0 || (!Fill(std::min(left, 200)) && answers.count(id) == 0)) {
            awaited.erase(id);
            return false;
        }
    }
}

void Core::Deliver() {
    while (!incoming.empty()) {
        Json::Value msg = std::move(incoming.front());
        incoming.pop_front();
        // A field of another type than the protocol's (a number where an
        // object belongs) makes jsoncpp throw: such a message is dropped.
        try {
            Dispatch(msg);
        } catch (const Json::Exception&) {
        }
    }
}

void Core::Dispatch(const Json::Value& msg) {
    if (msg.isMember("id")) {
        auto it = callbacks.find(msg["id"].asInt());
        if (it == callbacks.end()) return;
        auto callback = std::move(it->second);
        callbacks.erase(it);
        callback(msg);
        return;
    }
    const std::string method = msg["method"].asString();
    const Json::Value& params = msg["params"];
    if (msg.isMember("sessionId") && msg["sessionId"].isString()) {
        auto it = sessions.find(msg["sessionId"].asString());
        if (it != sessions.end()) it->second->OnMessage(msg);
        return;
    }
    OnBrowserEvent(method, params);
}

// Events of the browser as a whole: windows the pages open, pages that went
// away.
void Core::OnBrowserEvent(const std::string& method, const Json::Value& params) {
    const Json::Value& info = params["targetInfo"];
    if (method == "Target.targetCreated") {
        // A window opened by one of our pages: the opener shows its address
        // itself (Page.windowOpen), the new page is closed at once.
        const std::string opener = info["openerId"].asString();
        if (!opener.empty() && targets.count(opener) != 0 && info["type"].asString() == "page") {
            Json::Value p(Json::objectValue);
            p["targetId"] = info["targetId"];
            Send("Target.closeTarget", p, "");
        }
    } else if (method == "Target.detachedFromTarget") {
        auto it = sessions.find(params["sessionId"].asString());
        if (it != sessions.end()) {
            BrowserSink* sink = it->second;
            Forget(sink);
            sink->OnDetached();
        }
    }
}

void Core::Forget(BrowserSink* sink) {
    for (auto* m : {&sessions, &targets})
        for (auto it = m->begin(); it != m->end();) it = it->second == sink ? m->erase(it) : std::next(it);
}

// ---- Engine ------------------------------------------------------------------

Engine::Engine() : d_(std::make_unique<Impl>()) {}

std::unique_ptr<Engine> Engine::Start(const Options& options, std::string* error) {
    auto fail = [error](const std::string& why) -> std::unique_ptr<Engine> {
        if (error != nullptr) *error = why;
        return nullptr;
    };
    if (options.dataDir.empty()) return fail("no data folder");
    const std::string profile = options.dataDir + "/ChromiumProfile";
    if (!MakePrivateFolder(profile)) return fail("cannot make the profile folder " + profile);
    if (access(options.executable.c_str(), X_OK) != 0) return fail("cannot run " + options.executable);

    std::vector<std::string> args = {options.executable,
                                     "--headless",
                                     "--remote-debugging-pipe",
                                     "--user-data-dir=" + profile,
                                     "--no-first-run",
                                     "--no-default-browser-check",
                                     "--disable-gpu",
                                     // Windows that pages open are reported to the
                                     // browser's owner, which decides on them.
                                     "--disable-popup-blocking"};
    // Chromium refuses to start as root with its sandbox on.
    if (geteuid() == 0) args.push_back("--no-sandbox");
    for (const std::string& s : options.switches) args.push_back(s);
    args.push_back("about:blank");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return fail("socketpair failed");
    // Above the descriptors the child sets up, so that its dup2 calls
    // cannot overwrite them.
    int ours = fcntl(pair[0], F_DUPFD_CLOEXEC, 10);
    int theirs = fcntl(pair[1], F_DUPFD_CLOEXEC, 10);
    close(pair[0]);
    close(pair[1]);
    if (ours < 0 || theirs < 0) {
        if (ours >= 0) close(ours);
        if (theirs >= 0) close(theirs);
        return fail("cannot set up the pipe");
    }
    const std::string logPath = options.logFile.empty() ? "/dev/null" : options.logFile;
    int logFd = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    int nullFd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (logFd >= 0 && logFd < 10) {
        int moved = fcntl(logFd, F_DUPFD_CLOEXEC, 10);
        close(logFd);
        logFd = moved;
    }
    if (nullFd >= 0 && nullFd < 10) {
        int moved = fcntl(nullFd, F_DUPFD_CLOEXEC, 10);
        close(nullFd);
        nullFd = moved;
    }
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        // Only async-signal-safe calls from here to exec.
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(127);
        if (nullFd >= 0) dup2(nullFd, 0);
        if (logFd >= 0) {
            dup2(logFd, 1);
            dup2(logFd, 2);
        }
        if (dup2(theirs, 3) < 0 || dup2(theirs, 4) < 0) _exit(127);
        close_range(5, ~0U, 0);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(theirs);
    if (logFd >= 0) close(logFd);
    if (nullFd >= 0) close(nullFd);
    if (pid < 0) {
        close(ours);
        return fail("fork failed");
    }

    std::unique_ptr<Engine> engine(new Engine);
    auto core = std::make_shared<Core>();
    core->fd = ours;
    core->pid = pid;
    core->callTimeoutMs = options.callTimeoutMs > 0 ? options.callTimeoutMs : 20000;
    int32_t startTimeoutMs = options.startTimeoutMs;
    // A machine too busy for the usual time-outs (tests beside parallel
    // builds) may stretch them: Chromium starved of the processor answers
    // late, not never.
    if (const char* stretch = std::getenv("VELOUR_CHROMIUM_TIMEOUT_MS")) {
        const long ms = std::strtol(stretch, nullptr, 10);
        if (ms > 0 && ms <= 3600000) {
            core->callTimeoutMs = std::max(core->callTimeoutMs, static_cast<int>(ms));
            startTimeoutMs = std::max(startTimeoutMs, static_cast<int32_t>(ms));
        }
    }
    engine->d_->core = core;
    Json::Value version;
    if (!core->Call("Browser.getVersion", Json::Value(), "", &version, std::max(startTimeoutMs, 1))) {
        // Closing the pipe tells a Chromium that is merely slow to go.
        core->MarkDead();
        // Its own word on why, when it left one.
        std::string said;
        if (!options.logFile.empty()) {
            std::ifstream log(options.logFile);
            said.assign(std::istreambuf_iterator<char>(log), {});
        }
        if (said.find("No usable sandbox") != std::string::npos)
            return fail("Chromium cannot start: no usable sandbox (user namespaces are off here; the "
                        "chromium-sandbox package provides the other sandbox)");
        return fail("Chromium did not answer");
    }
    Json::Value discover(Json::objectValue);
    discover["discover"] = true;
    core->Send("Target.setDiscoverTargets", discover, "");
    Json::Value downloads(Json::objectValue);
    downloads["behavior"] = "deny";
    core->Send("Browser.setDownloadBehavior", downloads, "");
    return engine;
}

Engine::~Engine() {
    Core& core = *d_->core;
    // Browsers that outlive the engine only see a dead core.
    std::map<std::string, BrowserSink*> sessions = std::move(core.sessions);
    core.sessions.clear();
    core.targets.clear();
    for (auto& s : sessions) s.second->OnDetached();
    if (core.pid > 0 && !core.reaped) {
        core.Send("Browser.close", Json::Value(), "");
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        while (!core.reaped && MillisLeft(deadline) > 0) {
            int status = 0;
            pid_t r = waitpid(core.pid, &status, WNOHANG);
            if (r == core.pid || (r < 0 && errno == ECHILD)) {
                core.reaped = true;
                break;
            }
            if (!core.dead) {
                core.Fill(50);
                core.incoming.clear();
            } else {
                usleep(20000);
            }
        }
        if (!core.reaped) {
            kill(-core.pid, SIGKILL);
            kill(core.pid, SIGKILL);
            while (waitpid(core.pid, nullptr, 0) < 0 && errno == EINTR) {
            }
            core.reaped = true;
        } else {
            // Helpers of Chromium that are still about in its group.
            kill(-core.pid, SIGKILL);
        }
    }
    core.MarkDead();
    core.callbacks.clear();
}

bool Engine::Pump(int32_t timeoutMs) {
    Core& core = *d_->core;
    if (!core.incoming.empty()) timeoutMs = 0;
    if (!core.dead) core.Fill(timeoutMs);
    core.Deliver();
    return !core.dead;
}

int Engine::fd() const { return d_->core->dead ? -1 : d_->core->fd; }
bool Engine::alive() const { return !d_->core->dead; }
pid_t Engine::pid() const { return d_->core->pid; }

}  // namespace plat::web
