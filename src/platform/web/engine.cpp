#include "plat/web.h"

#include "core.h"
#include "json_scanner.h"

#include <jsoncpp/json/json.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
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
    // Without a wait the first read asks by itself whether anything is there.
    if (timeoutMs != 0) {
        pollfd p{fd, POLLIN, 0};
        int r = poll(&p, 1, timeoutMs);
        if (r < 0) return errno == EINTR;
        if (r == 0) return CheckChild();
    }
    // Large enough for a frame of a large view in a few reads.
    constexpr size_t kChunk = size_t{1} << 20;
    if (!chunk) chunk = std::make_unique<char[]>(kChunk);
    for (bool first = true;; first = false) {
        ssize_t n = recv(fd, chunk.get(), kChunk, MSG_DONTWAIT);
        if (n > 0) {
            Take(chunk.get(), static_cast<size_t>(n));
            if (dead) return false;
            // Less than asked for: the pipe is empty for now, and the next
            // wait hears what comes.
            if (static_cast<size_t>(n) < kChunk) return true;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return !first || CheckChild();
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
        if (inbuf.capacity() == 0 && !spare.empty()) {
            inbuf.swap(spare.back());
            spare.pop_back();
        }
        inbuf.clear();
        discarding = false;
        data = nul + 1;
        size -= part + 1;
    }
}

bool ReadJson(const std::string& text, int depth, Json::Value* out) {
    // A reader is made once per depth and thread: setting one up costs more
    // than reading a small message with it.
    thread_local std::map<int, std::unique_ptr<Json::CharReader>> readers;
    std::unique_ptr<Json::CharReader>& reader = readers[depth];
    if (!reader) {
        Json::CharReaderBuilder builder;
        builder["stackLimit"] = depth;
        builder["collectComments"] = false;
        reader.reset(builder.newCharReader());
    }
    std::string errors;
    try {
        return reader->parse(text.data(), text.data() + text.size(), out, &errors);
    } catch (const Json::Exception&) {
        return false;
    }
}

std::string WriteJson(const Json::Value& value) {
    // Made once per thread, like the readers.
    thread_local const std::unique_ptr<Json::StreamWriter> writer = [] {
        Json::StreamWriterBuilder w;
        w["indentation"] = "";
        w["emitUTF8"] = true;
        return std::unique_ptr<Json::StreamWriter>(w.newStreamWriter());
    }();
    std::ostringstream out;
    writer->write(value, &out);
    return std::move(out).str();
}

namespace {

// An answer nobody waits for (those to the frames' acknowledgements are
// most): told from a walk over its text that checks it as the general reader
// would, never read into a tree. Any unusual form takes the general way.
bool Unwanted(const Core& core, const std::string& text) {
    constexpr int kDepth = 100;
    JsonScanner s(text);
    if (!s.Eat('{')) return false;
    int64_t id = INT64_MIN;
    bool seenId = false;
    for (bool first = true; !s.Eat('}'); first = false) {
        if (!first && !s.Eat(',')) return false;
        size_t key = 0, keySize = 0;
        bool escaped = false;
        if (!s.String(&key, &keySize, &escaped) || escaped || !s.Eat(':')) return false;
        if (s.Is(key, keySize, "id")) {
            if (seenId) return false;
            seenId = true;
            if (!s.IntegerValue(kDepth - 1, &id)) return false;
        } else if (!s.Skip(kDepth - 1)) {
            return false;
        }
    }
    if (s.Peek() != '\0' || id < INT32_MIN || id > INT32_MAX) return false;
    const int n = static_cast<int>(id);
    return core.awaited.count(n) == 0 && core.callbacks.count(n) == 0;
}

}  // namespace

// A screencast frame: its data goes into the tree as a string that points
// into the message's bytes, which the message keeps. For a sink that reads
// no more of a frame than its data and session, the rest is only checked,
// never read into a tree; for others it is parsed as any message. Anything
// else, and a frame in any unusual form, takes the general way.
bool Core::ParseFrame(std::string& text) {
    constexpr int kDepth = 100;  // as for any message
    constexpr size_t kNone = std::string::npos;
    JsonScanner s(text);
    if (!s.Eat('{')) return false;
    size_t method = kNone, data = kNone, dataSize = 0, session = kNone, sessionSize = 0;
    int64_t frameSession = INT64_MIN;
    bool seenParams = false, seenMethod = false, seenFrameSession = false;
    for (bool first = true; !s.Eat('}'); first = false) {
        if (!first && !s.Eat(',')) return false;
        size_t key = 0, keySize = 0, from = 0, size = 0;
        bool escaped = false;
        if (!s.String(&key, &keySize, &escaped) || escaped || !s.Eat(':')) return false;
        if (s.Is(key, keySize, "method")) {
            if (seenMethod || !s.String(&from, &size, &escaped) || escaped) return false;
            seenMethod = true;
            method = s.Is(from, size, "Page.screencastFrame") ? from : kNone;
        } else if (s.Is(key, keySize, "sessionId")) {
            if (session != kNone || !s.String(&from, &size, &escaped) || escaped) return false;
            session = from;
            sessionSize = size;
        } else if (s.Is(key, keySize, "params")) {
            if (seenParams || !s.Eat('{')) return false;
            seenParams = true;
            for (bool firstField = true; !s.Eat('}'); firstField = false) {
                if (!firstField && !s.Eat(',')) return false;
                if (!s.String(&key, &keySize, &escaped) || escaped || !s.Eat(':')) return false;
                if (s.Is(key, keySize, "data")) {
                    if (data != kNone || !s.String(&from, &size, &escaped) || escaped) return false;
                    data = from;
                    dataSize = size;
                } else if (s.Is(key, keySize, "sessionId")) {
                    // The frame's number, which the acknowledgement names.
                    if (seenFrameSession) return false;
                    seenFrameSession = true;
                    if (!s.IntegerValue(kDepth - 1, &frameSession)) return false;
                } else if (s.Is(key, keySize, "id")) {
                    return false;
                } else if (!s.Skip(kDepth - 1)) {
                    return false;
                }
            }
        } else if (s.Is(key, keySize, "id")) {
            return false;  // an answer, never a frame
        } else if (!s.Skip(kDepth)) {
            return false;
        }
    }
    if (s.Peek() != '\0' || method == kNone || data == kNone) return false;
    Message m;
    BrowserSink* sink = nullptr;
    if (session != kNone) {
        auto it = sessions.find(text.substr(session, sessionSize));
        if (it != sessions.end()) sink = it->second;
    }
    if (sink != nullptr && !sink->ReadsFrameDetails() && frameSession >= INT32_MIN && frameSession <= INT32_MAX) {
        m.json = Json::Value(Json::objectValue);
        m.json["method"] = Json::StaticString("Page.screencastFrame");
        m.json["sessionId"] = text.substr(session, sessionSize);
        Json::Value& params = m.json["params"] = Json::Value(Json::objectValue);
        params["sessionId"] = static_cast<Json::Int>(frameSession);
    } else {
        // The message without the data's text, parsed; the data goes in after.
        std::string rest;
        rest.reserve(text.size() - dataSize);
        rest.append(text, 0, data).append(text, data + dataSize, std::string::npos);
        if (!ReadJson(rest, kDepth, &m.json) || !m.json.isObject() || !m.json["params"].isObject()) return false;
        const Json::Value& field = m.json["params"]["data"];
        if (!field.isString() || !field.asString().empty()) return false;
    }
    text[data + dataSize] = '\0';  // its closing quote
    m.text.swap(text);
    m.json["params"]["data"] = Json::StaticString(m.text.data() + data);
    incoming.push_back(std::move(m));
    return true;
}

void Core::Parse(std::string& text) {
    if (ParseFrame(text) || Unwanted(*this, text)) return;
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
    incoming.push_back(Message{std::move(msg), {}});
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
    std::string text = WriteJson(msg);
    text.push_back('\0');
    if (onAnswer) callbacks[id] = std::move(onAnswer);
    if (!WriteAll(text)) {
        callbacks.erase(id);
        return -1;
    }
    return id;
}

int Core::SendFrameAck(int32_t frame, const std::string& sessionId) {
    if (dead) return -1;
    const int id = nextId++;
    if (nextId <= 0) nextId = 1;
    std::string text = "{\"id\":" + std::to_string(id) +
                       ",\"method\":\"Page.screencastFrameAck\",\"params\":{\"sessionId\":" + std::to_string(frame) +
                       "}";
    if (!sessionId.empty()) text += ",\"sessionId\":" + Json::valueToQuotedString(sessionId.c_str());
    text += "}";
    text.push_back('\0');
    return WriteAll(text) ? id : -1;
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
        Message msg = std::move(incoming.front());
        incoming.pop_front();
        // A field of another type than the protocol's (a number where an
        // object belongs) makes jsoncpp throw: such a message is dropped.
        try {
            Dispatch(msg.json);
        } catch (const Json::Exception&) {
        }
        // The tree may point into the text: it goes first.
        msg.json = Json::Value();
        if (msg.text.capacity() > 0 && spare.size() < 2) spare.push_back(std::move(msg.text));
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

int Core::MillisToDue() const {
    auto first = Clock::time_point::max();
    for (const auto& [id, sink] : sessions) first = std::min(first, sink->DueAt());
    if (first == Clock::time_point::max()) return -1;
    // Rounded up: a wait that ends early would only spin.
    return MillisLeft(first + std::chrono::microseconds(999));
}

void Core::RunDue() {
    const auto now = Clock::now();
    std::vector<BrowserSink*> due;
    for (const auto& [id, sink] : sessions)
        if (sink->DueAt() <= now && std::find(due.begin(), due.end(), sink) == due.end()) due.push_back(sink);
    // A sink's work may close a browser: each is looked up again first.
    for (BrowserSink* sink : due) {
        const bool still = std::any_of(sessions.begin(), sessions.end(), [sink](const auto& s) { return s.second == sink; });
        if (still) sink->OnDue();
    }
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
                                     "--disable-popup-blocking",
                                     // A view loads only what its owner or its
                                     // page asks for: Chromium's own retries of
                                     // a failed page start loads nobody asked
                                     // for and take the place of the page's
                                     // next navigation.
                                     "--disable-auto-reload"};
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
    // The log keeps earlier runs: only what this run adds past here is its word.
    const off_t runStart = logFd >= 0 ? std::max<off_t>(lseek(logFd, 0, SEEK_END), 0) : 0;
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
    // Chromium starts with default signals and none blocked: no handler of
    // the host runs in the child, and what the calling thread blocks is not
    // Chromium's to inherit.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    const pid_t pid = fork();
    if (pid == 0) {
        // Only async-signal-safe calls from here to exec.
        for (int sig = 1; sig < NSIG; ++sig) {
            if (sig == SIGKILL || sig == SIGSTOP) continue;
            struct sigaction action {};
            action.sa_handler = SIG_DFL;
            sigaction(sig, &action, nullptr);
        }
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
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
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    close(theirs);
    if (logFd >= 0) close(logFd);
    if (nullFd >= 0) close(nullFd);
    if (pid < 0) {
        close(ours);
        return fail("fork failed");
    }

    if (options.onSpawned) options.onSpawned(pid);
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
            log.seekg(runStart);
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
    if (timeoutMs > 0) {
        const int due = core.MillisToDue();
        if (due >= 0) timeoutMs = std::min(timeoutMs, due);
    }
    if (!core.dead) core.Fill(timeoutMs);
    core.Deliver();
    if (!core.dead) core.RunDue();
    return !core.dead;
}

int32_t Engine::MillisToDue() const { return d_->core->dead ? -1 : d_->core->MillisToDue(); }

int Engine::fd() const { return d_->core->dead ? -1 : d_->core->fd; }
bool Engine::alive() const { return !d_->core->dead; }
pid_t Engine::pid() const { return d_->core->pid; }

}  // namespace plat::web
