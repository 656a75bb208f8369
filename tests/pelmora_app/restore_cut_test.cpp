// The real client, connected over the user's own manual proxy, asked to end
// (SIGTERM) while the test runs it one system call at a time: killed in the
// middle of giving that proxy back, as a logout that does not wait may, its
// next start finishes the restore from the copy, unless the user chose
// another proxy meanwhile, which stays. Another program of the same keyfile
// store, held between its read and its write, never takes the user's proxy
// away; a kill leaves no temporary file for good.
#include "keyfile_settings.h"
#include "pelmora_test_support.h"
#include "server_program.h"
#include "service_fixture.h"
#include "service_reply.h"

#include "plat/net.h"
#include "plat/process.h"

#include <gtest/gtest.h>

#include <gio/gio.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <curl/curl.h>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <spawn.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

const std::string kBuildBin = std::string(VELOUR_BINARY_DIR) + "/bin/";
const char* const kUserPac = "http://wpad.user.example/wpad.dat";

// The proxy keys as another program reads the store's file now (a key not
// there has the schema's default).
plat::SystemProxySettings ReadStore(const std::string& file) {
    plat::SystemProxySettings s;
    GKeyFile* keys = g_key_file_new();
    g_key_file_load_from_file(keys, file.c_str(), G_KEY_FILE_NONE, nullptr);
    auto text = [&](const char* group, const char* key) {
        gchar* raw = g_key_file_get_value(keys, group, key, nullptr);
        GVariant* v = raw ? g_variant_parse(G_VARIANT_TYPE_STRING, raw, nullptr, nullptr, nullptr) : nullptr;
        g_free(raw);
        std::string out = v ? g_variant_get_string(v, nullptr) : "";
        if (v) g_variant_unref(v);
        return out;
    };
    auto number = [&](const char* group, const char* key) {
        gchar* raw = g_key_file_get_value(keys, group, key, nullptr);
        GVariant* v = raw ? g_variant_parse(G_VARIANT_TYPE_INT32, raw, nullptr, nullptr, nullptr) : nullptr;
        g_free(raw);
        int32_t out = v ? g_variant_get_int32(v) : 0;
        if (v) g_variant_unref(v);
        return out;
    };
    s.mode = text("system/proxy", "mode");
    if (s.mode.empty()) s.mode = "none";
    s.autoconfigUrl = text("system/proxy", "autoconfig-url");
    s.httpHost = text("system/proxy/http", "host");
    s.httpPort = number("system/proxy/http", "port");
    s.httpsHost = text("system/proxy/https", "host");
    s.httpsPort = number("system/proxy/https", "port");
    g_key_file_free(keys);
    return s;
}

std::string Describe(const plat::SystemProxySettings& s) {
    return "mode " + s.mode + " http " + s.httpHost + ":" + std::to_string(s.httpPort) + " https " + s.httpsHost +
           ":" + std::to_string(s.httpsPort) + " pac '" + s.autoconfigUrl + "'";
}

// A system call of a traced thread at its return.
struct CallReturn {
    pid_t tid = 0;
    uint64_t nr = 0;
    int64_t rval = 0;
    uint64_t args[6] = {};
};

// What to do with the process at a call's return.
enum class Step {
    Go,    // on to the next call
    Kill,  // SIGKILL, the thread still stopped in the call's return
    Hold,  // leave the thread stopped there, the others run on
};

// The file a descriptor of a thread names now, "" when none.
std::string FileOf(pid_t tid, int64_t fd) {
    std::error_code ec;
    const auto path = std::filesystem::read_symlink("/proc/" + std::to_string(tid) + "/fd/" + std::to_string(fd), ec);
    return ec ? std::string() : path.string();
}

// A path argument of a thread's call, read from its memory.
std::string PathArgument(pid_t tid, uint64_t address) {
    char buffer[4096];
    iovec local{buffer, sizeof buffer - 1}, remote{reinterpret_cast<void*>(address), sizeof buffer - 1};
    const ssize_t n = ::process_vm_readv(tid, &local, 1, &remote, 1, 0);
    if (n <= 0) return std::string();
    buffer[n] = 0;
    return buffer;
}

// The file a rename() put in place, "" for other calls.
std::string RenamedTo(const CallReturn& call) {
    if (call.rval != 0) return std::string();
    if (call.nr == SYS_rename) return PathArgument(call.tid, call.args[1]);
    if (call.nr == SYS_renameat || call.nr == SYS_renameat2) return PathArgument(call.tid, call.args[3]);
    return std::string();
}

// The file an open() opened and whether for writing, "" for other calls.
std::string Opened(const CallReturn& call, bool* writing = nullptr) {
    if (call.rval < 0 || (call.nr != SYS_openat && call.nr != SYS_open)) return std::string();
    const uint64_t flags = call.nr == SYS_openat ? call.args[2] : call.args[1];
    if (writing) *writing = (flags & O_ACCMODE) != O_RDONLY;
    return FileOf(call.tid, call.rval);
}

// Kills a process when a bound passes before it is called off: a hang.
class Watchdog {
public:
    Watchdog(pid_t pid, std::chrono::seconds bound)
        : thread_([this, pid, bound] {
              std::unique_lock<std::mutex> guard(lock_);
              if (!wake_.wait_for(guard, bound, [&] { return done_; })) {
                  fired_ = true;
                  ::kill(pid, SIGKILL);
              }
          }) {}
    ~Watchdog() { CallOff(); }
    // True when it fired.
    bool CallOff() {
        {
            std::lock_guard<std::mutex> guard(lock_);
            done_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
        return fired_;
    }

private:
    std::mutex lock_;
    std::condition_variable wake_;
    bool done_ = false;
    bool fired_ = false;
    std::thread thread_;
};

// Holds every thread of a process under ptrace and runs them one system
// call at a time, asking at each call's return what to do.
class Stepper {
public:
    explicit Stepper(pid_t pid) : pid_(pid) {}
    ~Stepper() { Release(); }

    // Seizes every thread (they stop at once); 0 when at least one was,
    // else the errno of the first refusal.
    int Attach() {
        int refused = 0;
        for (bool more = true; more;) {
            more = false;
            std::error_code ec;
            for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid_) + "/task", ec)) {
                const pid_t tid = static_cast<pid_t>(std::stol(entry.path().filename().string()));
                if (!seized_.insert(tid).second) continue;
                if (::ptrace(PTRACE_SEIZE, tid, nullptr,
                             PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACECLONE | PTRACE_O_EXITKILL) == 0) {
                    ::ptrace(PTRACE_INTERRUPT, tid, nullptr, nullptr);
                    more = true;
                    attached_ = true;
                } else {
                    seized_.erase(tid);
                    if (refused == 0) refused = errno;
                }
            }
        }
        return attached_ ? 0 : refused == 0 ? ESRCH : refused;
    }

    // Runs the process until `at` says Kill (true once it is gone, its
    // status in `status`) or Hold (true, that thread left stopped), or
    // until it ended by itself (false). After the bound it is killed: a hang.
    bool RunUntil(const std::function<Step(const CallReturn&)>& at, std::chrono::seconds bound, int& status) {
        Watchdog watchdog(pid_, bound);
        std::map<pid_t, CallReturn> calls;
        bool killed = false;
        // Threads stopped before, and not let go since, go on first.
        for (pid_t tid : std::set<pid_t>(stopped_)) Resume(tid, 0);
        for (;;) {
            int s = 0;
            const pid_t tid = ::waitpid(-1, &s, __WALL);
            if (tid < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            if (WIFEXITED(s) || WIFSIGNALED(s)) {
                seized_.erase(tid);
                stopped_.erase(tid);
                if (tid != pid_) continue;
                status = s;
                seized_.clear();
                stopped_.clear();
                return !watchdog.CallOff() && killed;
            }
            if (!WIFSTOPPED(s)) continue;
            seized_.insert(tid);  // threads started since come in stopped
            int inject = 0;
            if (WSTOPSIG(s) == (SIGTRAP | 0x80)) {
                __ptrace_syscall_info info{};
                if (::ptrace(PTRACE_GET_SYSCALL_INFO, tid, sizeof info, &info) > 0) {
                    if (info.op == PTRACE_SYSCALL_INFO_ENTRY) {
                        CallReturn& call = calls[tid];
                        call.tid = tid;
                        call.nr = info.entry.nr;
                        std::copy(std::begin(info.entry.args), std::end(info.entry.args), call.args);
                    } else if (info.op == PTRACE_SYSCALL_INFO_EXIT) {
                        const auto call = calls.find(tid);
                        if (call != calls.end() && !killed) {
                            call->second.rval = info.exit.rval;
                            const Step step = at(call->second);
                            if (step == Step::Kill) {
                                ::kill(pid_, SIGKILL);
                                killed = true;
                            } else if (step == Step::Hold) {
                                calls.erase(call);
                                stopped_.insert(tid);
                                return !watchdog.CallOff();
                            }
                        }
                        if (call != calls.end()) calls.erase(call);
                    }
                }
            } else if ((s >> 16) == 0) {
                inject = WSTOPSIG(s);  // a signal on its way: it goes on
            }
            Resume(tid, inject);
        }
    }

    // Lets every thread go on untraced, those started since the last stop
    // too (they wait in their first stop).
    void Release() {
        if (seized_.empty()) return;
        std::set<pid_t> released;
        for (bool more = true; more;) {
            more = false;
            std::set<pid_t> threads = seized_;
            std::error_code ec;
            for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid_) + "/task", ec))
                threads.insert(static_cast<pid_t>(std::stol(entry.path().filename().string())));
            for (pid_t tid : threads) {
                if (!released.insert(tid).second) continue;
                more = true;
                uintptr_t signal = 0;
                if (stopped_.count(tid) == 0) {
                    // Running: stopped first, since only a stopped thread lets go.
                    if (::ptrace(PTRACE_INTERRUPT, tid, nullptr, nullptr) != 0) continue;
                    int s = 0;
                    if (::waitpid(tid, &s, __WALL) != tid || !WIFSTOPPED(s)) continue;
                    // A signal on its way goes on with it.
                    if ((s >> 16) == 0 && WSTOPSIG(s) != (SIGTRAP | 0x80)) signal = static_cast<uintptr_t>(WSTOPSIG(s));
                }
                ::ptrace(PTRACE_DETACH, tid, nullptr, reinterpret_cast<void*>(signal));
            }
        }
        seized_.clear();
        stopped_.clear();
    }

private:
    void Resume(pid_t tid, int inject) {
        stopped_.erase(tid);
        ::ptrace(PTRACE_SYSCALL, tid, nullptr, inject);
    }

    pid_t pid_;
    std::set<pid_t> seized_;
    std::set<pid_t> stopped_;
    bool attached_ = false;
};

// Another program of the same keyfile store: `gsettings set` of a key of
// the file chooser, as a desktop writes its own settings. Like every writer
// of that store it reads the whole file first and writes the whole file
// back. It is run until it has read the store and is about to write it, and
// held there: let go, it writes what it read then.
class OtherWriter {
public:
    ~OtherWriter() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    // True once it has read the store and is held before its write.
    bool ReadNow(std::vector<std::string> env, const std::string& storeFolder) {
        std::vector<std::string> args = {"gsettings", "set", "org.gtk.Settings.FileChooser", "show-hidden", "true"};
        std::vector<char*> argv, envp;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
            ::raise(SIGSTOP);
            ::execve("/usr/bin/gsettings", argv.data(), envp.data());
            ::_exit(127);
        }
        if (pid_ < 0) return false;
        int s = 0;
        if (::waitpid(pid_, &s, __WALL) != pid_ || !WIFSTOPPED(s)) return false;
        ::ptrace(PTRACE_SETOPTIONS, pid_, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
        Watchdog watchdog(pid_, 60s);
        CallReturn call;
        call.tid = pid_;
        for (int inject = 0;;) {
            ::ptrace(PTRACE_SYSCALL, pid_, nullptr, inject);
            inject = 0;
            if (::waitpid(pid_, &s, __WALL) != pid_ || !WIFSTOPPED(s)) {
                pid_ = -1;
                return false;  // ended without writing
            }
            if (WSTOPSIG(s) != (SIGTRAP | 0x80)) {
                // The stop of its exec is no signal to hand on.
                if (WSTOPSIG(s) != SIGTRAP) inject = WSTOPSIG(s);
                continue;
            }
            __ptrace_syscall_info info{};
            if (::ptrace(PTRACE_GET_SYSCALL_INFO, pid_, sizeof info, &info) <= 0) continue;
            if (info.op == PTRACE_SYSCALL_INFO_ENTRY) {
                call.nr = info.entry.nr;
                std::copy(std::begin(info.entry.args), std::end(info.entry.args), call.args);
            } else if (info.op == PTRACE_SYSCALL_INFO_EXIT) {
                call.rval = info.exit.rval;
                bool writing = false;
                const std::string file = Opened(call, &writing);
                // Its file opened for writing: what it writes is made already.
                if (writing && file.rfind(storeFolder + "/", 0) == 0) return !watchdog.CallOff();
            }
        }
    }

    // Lets it write and end; true when it ended well.
    bool WriteBack() {
        if (pid_ <= 0) return false;
        ::ptrace(PTRACE_DETACH, pid_, nullptr, nullptr);
        const int status = pelmora_test::WaitForChildEnd(pid_, 60s);
        return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

private:
    pid_t pid_ = -1;
};

// Where the restore is cut.
enum class Cut {
    FirstStoreWrite,  // right after the store's file was first replaced
    ReadBack,         // when the client opens the store again to read it back
};

class CutRestore : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* program : {"Pelmora", "PelmoraSeed"})
            if (::access((kBuildBin + program).c_str(), X_OK) != 0) GTEST_SKIP() << program << " is not built";
        for (const char* p : {"/usr/bin/ss-server", "/usr/bin/ss-local", "/usr/sbin/privoxy"})
            if (!std::filesystem::exists(p)) GTEST_SKIP() << p << " is not installed (scripts/setup.sh)";
        // The test reads and sets the same keyfile store as the client.
        store_ = pelmora_test::KeyfileSettingsFolder()->Path();
        storeFile_ = store_ + "/glib-2.0/settings/keyfile";
        if (!plat::SystemProxyAvailable())
            GTEST_SKIP() << "the org.gnome.system.proxy schemas are not installed (gsettings-desktop-schemas)";
        // The client keeps its settings and records beside its program: a
        // program folder of its own, its files linked from the build's.
        bin_ = tmp_.File("bin") + "/";
        std::filesystem::create_directories(bin_);
        for (const auto& entry : std::filesystem::directory_iterator(kBuildBin)) {
            const std::string name = entry.path().filename().string();
            if (name != "Pelmora" && name != "config") std::filesystem::create_symlink(entry.path(), bin_ + name);
        }
        std::filesystem::create_directories(bin_ + "config");
        // Its own file: the client finds its folder through it.
        if (::link((kBuildBin + "Pelmora").c_str(), (bin_ + "Pelmora").c_str()) != 0)
            std::filesystem::copy_file(kBuildBin + "Pelmora", bin_ + "Pelmora");
        db_ = bin_ + "config/config.db";
        saved_ = bin_ + "config/system-proxy.saved";
        for (const char* folder : {"home", "runtime"}) {
            std::filesystem::create_directories(tmp_.File(folder));
            ::chmod(tmp_.File(folder).c_str(), 0700);
        }
        env_ = {"VELOUR_BACKEND=headless", "LANG=C", "PATH=/usr/bin:/bin", "HOME=" + tmp_.File("home"),
                "XDG_RUNTIME_DIR=" + tmp_.File("runtime"), "XDG_CONFIG_HOME=" + store_, "GSETTINGS_BACKEND=keyfile",
                "NO_AT_BRIDGE=1"};
        for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "ASAN_SYMBOLIZER_PATH"})
            if (const char* value = std::getenv(name)) env_.push_back(std::string(name) + "=" + value);

        // The user's own proxy.
        user_ = pelmora_test::ManualProxy("10.0.0.1", 3128);
        ASSERT_TRUE(plat::WriteSystemProxy(user_));

        // The node: a real ss-server; the service names it.
        ASSERT_TRUE(pelmora_test::StartServiceWithNode(service_, ssServer_));
        // Signed in and connecting by itself.
        ASSERT_TRUE(SeedSignedIn(true));
    }

    bool SeedSignedIn(bool autoConnect) {
        return Seed({"DefaultApiServer=" + service_.HttpBase(), "ResolverListUrl=", "OnCloseExit=1", "Account=tester",
                     "Password:=secret", "LoginResult=0", "LoginTime=0",
                     std::string("AutoConnect=") + (autoConnect ? "1" : "0")});
    }

    void TearDown() override {
        if (client_ > 0) {
            ::kill(client_, SIGKILL);
            ::waitpid(client_, nullptr, 0);
        }
        // The engine programs of a killed client that no next start ended.
        for (const auto& [pid, started] : engines_)
            if (plat::ProcessStartTime(pid) == started) ::kill(pid, SIGKILL);
        if (ssServer_ > 0) {
            ::kill(ssServer_, SIGTERM);
            ::waitpid(ssServer_, nullptr, 0);
        }
    }


    bool Seed(std::vector<std::string> settings) {
        std::vector<std::string> args = {kBuildBin + "PelmoraSeed", db_};
        args.insert(args.end(), settings.begin(), settings.end());
        std::vector<char*> argv, envp;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (std::string& e : env_) envp.push_back(e.data());
        envp.push_back(nullptr);
        pid_t pid = -1;
        if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) return false;
        int status = 0;
        return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    void StartClient(const std::string& log) {
        std::vector<char*> envp;
        for (std::string& e : env_) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string program = bin_ + "Pelmora";
        char* argv[] = {program.data(), nullptr};
        const std::string logPath = tmp_.File(log);
        client_ = ::fork();
        if (client_ == 0) {
            const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
            const int err = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(err, 2);
            ::execve(argv[0], argv, envp.data());
            ::_exit(127);
        }
        ASSERT_GT(client_, 0);
    }

    // Polls until `done` holds (true), or the client ends (client_ -1) or
    // the bound passes (false).
    bool WaitWhileRunning(const std::function<bool()>& done, std::chrono::seconds bound) {
        for (const auto end = std::chrono::steady_clock::now() + bound; std::chrono::steady_clock::now() < end;) {
            if (done()) return true;
            if (::waitpid(client_, nullptr, WNOHANG) == client_) {
                client_ = -1;
                return false;
            }
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    // Polls the store until `done` holds (true), or the client ends or the
    // bound passes (false).
    bool WaitForStore(const std::function<bool(const plat::SystemProxySettings&)>& done, std::chrono::seconds bound) {
        return WaitWhileRunning([&] { return done(ReadStore(storeFile_)); }, bound);
    }

    // Connected: the store names the client's auto-config (its default
    // mode) or proxy on the loopback.
    void WaitConnected() {
        ASSERT_TRUE(WaitForStore([](const plat::SystemProxySettings& s) {
            return (s.mode == "auto" && s.autoconfigUrl.rfind("http://127.0.0.1:", 0) == 0) ||
                   (s.mode == "manual" && s.httpHost == "127.0.0.1");
        }, 120s)) << "not connected; store: " << Describe(ReadStore(storeFile_)) << "\n" << Log("first.log");
        ASSERT_TRUE(std::filesystem::exists(saved_));
        NoteEnginePrograms();
    }

    // The connected client's engine programs, ended by its next start (or
    // by the test's end).
    void NoteEnginePrograms() {
        std::error_code ec;
        for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(client_) + "/task", ec)) {
            std::ifstream children(task.path() / "children");
            for (pid_t pid; children >> pid;) engines_[pid] = plat::ProcessStartTime(pid);
        }
    }

    bool IsStore(const std::string& path) const { return !path.empty() && (path == storeFile_ || path == storeReal_); }

    // The store's file opened to be read (a write opens it too).
    bool IsReadBack(const CallReturn& call) const {
        bool writing = true;
        return IsStore(Opened(call, &writing)) && !writing;
    }

    // The client under ptrace (skipped where the machine allows none).
    void Attach(Stepper& stepper) {
        storeReal_ = std::filesystem::weakly_canonical(storeFile_).string();
        const int refused = stepper.Attach();
        if (refused == EPERM) GTEST_SKIP() << "this machine allows no ptrace of a child";
        ASSERT_EQ(refused, 0) << std::strerror(refused);
    }

    // The client under ptrace, then SIGTERM: it ends, giving the proxy back.
    void AttachAndEnd(Stepper& stepper) {
        ASSERT_NO_FATAL_FAILURE(Attach(stepper));
        if (IsSkipped()) return;
        ASSERT_EQ(::kill(client_, SIGTERM), 0);
    }

    // SIGTERM, then the kill at the cut's point of the restore.
    void EndAndCutTheRestore(Cut cut) {
        Stepper stepper(client_);
        ASSERT_NO_FATAL_FAILURE(AttachAndEnd(stepper));
        if (IsSkipped()) return;
        int status = 0;
        bool wrote = false;
        const bool wasCut = stepper.RunUntil(
            [&](const CallReturn& call) {
                if (!std::filesystem::exists(saved_)) return Step::Go;
                if (!wrote) {
                    if (!IsStore(RenamedTo(call))) return Step::Go;
                    wrote = true;
                    atCut_ = ReadStore(storeFile_);
                    return cut == Cut::FirstStoreWrite ? Step::Kill : Step::Go;
                }
                if (!IsReadBack(call)) return Step::Go;
                atCut_ = ReadStore(storeFile_);
                return Step::Kill;
            },
            120s, status);
        client_ = -1;
        ASSERT_TRUE(wasCut) << "the restore was never seen at its step (exit status " << status << "); store: "
                            << Describe(ReadStore(storeFile_)) << "\n" << Log("first.log");
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        ASSERT_TRUE(std::filesystem::exists(saved_));
    }

    // The client, asked to end, held at the first call that `at` picks.
    void EndAndHoldAt(Stepper& stepper, const std::function<bool(const CallReturn&)>& at) {
        ASSERT_NO_FATAL_FAILURE(AttachAndEnd(stepper));
        if (IsSkipped()) return;
        int status = 0;
        ASSERT_TRUE(stepper.RunUntil([&](const CallReturn& call) { return at(call) ? Step::Hold : Step::Go; }, 120s,
                                     status))
            << "the client ended before the point (exit status " << status << "); store: "
            << Describe(ReadStore(storeFile_)) << "\n" << Log("first.log");
    }

    // The held client let go: it ends by itself.
    void LetEnd(Stepper& stepper) {
        stepper.Release();
        const int status = pelmora_test::WaitForChildEnd(client_, 60s);
        ASSERT_NE(status, -1) << "still running 60 s after SIGTERM\n" << Log("first.log");
    }

    std::string SettingsFolder() const {
        return std::filesystem::weakly_canonical(store_ + "/glib-2.0/settings").string();
    }

    // The next start, which no longer connects by itself: the saved copy
    // goes, and only once the store holds what the test wants.
    void StartAgainAndCheck(const std::function<bool(const plat::SystemProxySettings&)>& wanted,
                            const std::string& what) {
        ASSERT_TRUE(Seed({"AutoConnect=0"}));
        StartClient("next.log");
        plat::SystemProxySettings atDrop;
        bool dropped = false;
        for (const auto end = std::chrono::steady_clock::now() + 120s;
             !dropped && std::chrono::steady_clock::now() < end;) {
            if (!std::filesystem::exists(saved_)) {
                atDrop = ReadStore(storeFile_);
                dropped = true;
                break;
            }
            ASSERT_EQ(::waitpid(client_, nullptr, WNOHANG), 0) << "the next start ended\n" << Log("next.log");
            std::this_thread::sleep_for(10ms);
        }
        ASSERT_TRUE(dropped) << "the saved copy stayed; store: " << Describe(ReadStore(storeFile_)) << "\n"
                             << Log("next.log");
        EXPECT_TRUE(wanted(atDrop)) << "the saved copy was dropped while the store held " << Describe(atDrop)
                                    << " (wanted " << what << "); cut at " << Describe(atCut_) << "\n"
                                    << Log("next.log");
        // Its orderly end changes nothing more.
        ::kill(client_, SIGTERM);
        ASSERT_NE(pelmora_test::WaitForChildEnd(client_, 30s), -1) << "still running 30 s after SIGTERM";
        EXPECT_TRUE(wanted(ReadStore(storeFile_))) << Describe(ReadStore(storeFile_));
    }

    // The start has dealt with what an earlier run left (the run record
    // names this client once it has), or the client ended first (false).
    bool WaitStartUndone(const std::string& log) {
        const std::string record = bin_ + "config/client-run.saved";
        const std::string mine = std::to_string(client_) + " ";
        if (WaitWhileRunning([&] { return pelmora_test::ReadAll(record).rfind(mine, 0) == 0; }, 120s)) return true;
        ADD_FAILURE() << (client_ < 0 ? "the client ended in its start\n" : "the start never claimed the run record\n")
                      << Log(log);
        return false;
    }

    // SIGTERM and its orderly end.
    void EndClient() {
        ASSERT_EQ(::kill(client_, SIGTERM), 0);
        ASSERT_NE(pelmora_test::WaitForChildEnd(client_, 60s), -1) << "still running 60 s after SIGTERM";
        client_ = -1;
    }

    // Waits until the store names the client's own auto-config address
    // other than `not`.
    void WaitConnectedOver(const std::string& not_, const std::string& log) {
        ASSERT_TRUE(WaitForStore([&not_](const plat::SystemProxySettings& s) {
            return s.mode == "auto" && s.autoconfigUrl.rfind("http://127.0.0.1:", 0) == 0 && s.autoconfigUrl != not_;
        }, 120s)) << "not connected; store: " << Describe(ReadStore(storeFile_)) << "\n" << Log(log);
        NoteEnginePrograms();
    }

    bool IsUsers(const plat::SystemProxySettings& s) const {
        return s.mode == "manual" && s.httpHost == user_.httpHost && s.httpPort == user_.httpPort &&
               s.httpsHost == user_.httpsHost && s.httpsPort == user_.httpsPort;
    }

    std::string Log(const std::string& name) {
        return "client's error output:\n" + pelmora_test::ReadAll(tmp_.File(name));
    }

    pelmora_test::TempFolder tmp_;
    pelmora_test::ServiceProcess service_;
    std::string store_, storeFile_, storeReal_, bin_, db_, saved_;
    std::vector<std::string> env_;
    plat::SystemProxySettings user_, atCut_;
    pid_t client_ = -1, ssServer_ = -1;
    std::map<pid_t, unsigned long long> engines_;
};

class CutRestoreAt : public CutRestore, public ::testing::WithParamInterface<Cut> {};

// Nobody touched the store after the kill: the next start finishes the
// restore that was begun.
TEST_P(CutRestoreAt, TheNextStartGivesTheUsersProxyBack) {
    StartClient("first.log");
    ASSERT_NO_FATAL_FAILURE(WaitConnected());
    ASSERT_NO_FATAL_FAILURE(EndAndCutTheRestore(GetParam()));
    if (IsSkipped()) return;
    StartAgainAndCheck([this](const plat::SystemProxySettings& s) { return IsUsers(s); },
                       "the user's manual 10.0.0.1:3128");
}

INSTANTIATE_TEST_SUITE_P(Cuts, CutRestoreAt, ::testing::Values(Cut::FirstStoreWrite, Cut::ReadBack),
                         [](const ::testing::TestParamInfo<Cut>& info) {
                             return info.param == Cut::FirstStoreWrite ? std::string("FirstWriteOfTheStore")
                                                                       : std::string("ReadingTheStoreBack");
                         });

// The user chose another proxy between the kill and the next start: that
// choice stays, and the copy goes.
TEST_F(CutRestore, AProxyTheUserChoseMeanwhileStays) {
    StartClient("first.log");
    ASSERT_NO_FATAL_FAILURE(WaitConnected());
    ASSERT_NO_FATAL_FAILURE(EndAndCutTheRestore(Cut::FirstStoreWrite));
    if (IsSkipped()) return;
    plat::SystemProxySettings chosen;
    chosen.mode = "auto";
    chosen.autoconfigUrl = kUserPac;
    ASSERT_TRUE(plat::WriteSystemProxy(chosen));
    StartAgainAndCheck([](const plat::SystemProxySettings& s) { return s.mode == "auto" && s.autoconfigUrl == kUserPac; },
                       std::string("the user's new auto-config ") + kUserPac);
}

// Another program of the store reads it in the middle of the client's
// restore and writes the whole of it back, as it read it, once the client
// is gone: what it read must have been a whole setting, the user's.
TEST_F(CutRestore, AnotherProgramReadingTheStoreDuringTheRestoreKeepsTheUsersProxy) {
    StartClient("first.log");
    ASSERT_NO_FATAL_FAILURE(WaitConnected());
    Stepper stepper(client_);
    ASSERT_NO_FATAL_FAILURE(EndAndHoldAt(stepper, [&](const CallReturn& call) {
        return std::filesystem::exists(saved_) && IsStore(RenamedTo(call));
    }));
    if (IsSkipped()) return;
    atCut_ = ReadStore(storeFile_);
    OtherWriter other;
    ASSERT_TRUE(other.ReadNow(env_, SettingsFolder())) << "gsettings did not come to write the store";
    ASSERT_NO_FATAL_FAILURE(LetEnd(stepper));
    ASSERT_TRUE(other.WriteBack());
    const plat::SystemProxySettings now = ReadStore(storeFile_);
    EXPECT_TRUE(IsUsers(now)) << "the user's proxy was lost: the store holds " << Describe(now)
                              << " once the other program wrote back what it read during the restore, "
                              << Describe(atCut_) << "; saved copy "
                              << (std::filesystem::exists(saved_) ? "kept" : "gone") << "\n" << Log("first.log");
}

// Another program read the store while the client's proxy was set and writes
// that back right after the client put the user's proxy back and read it
// back: the client, its copy still kept, finds its own proxy again once the
// store is quiet, and puts the user's back once more.
TEST_F(CutRestore, TheClientsProxyWrittenBackRightAfterTheRestoreIsGivenBackAgain) {
    StartClient("first.log");
    ASSERT_NO_FATAL_FAILURE(WaitConnected());
    OtherWriter other;
    ASSERT_TRUE(other.ReadNow(env_, SettingsFolder())) << "gsettings did not come to write the store";
    atCut_ = ReadStore(storeFile_);
    Stepper stepper(client_);
    bool wrote = false;
    ASSERT_NO_FATAL_FAILURE(EndAndHoldAt(stepper, [&](const CallReturn& call) {
        if (!wrote) {
            wrote = std::filesystem::exists(saved_) && IsStore(RenamedTo(call));
            return false;
        }
        return IsReadBack(call);
    }));
    if (IsSkipped()) return;
    ASSERT_TRUE(other.WriteBack());
    ASSERT_NO_FATAL_FAILURE(LetEnd(stepper));
    const plat::SystemProxySettings now = ReadStore(storeFile_);
    EXPECT_TRUE(IsUsers(now)) << "the user's proxy was lost: the store holds " << Describe(now)
                              << " after the other program wrote back the client's proxy it had read, "
                              << Describe(atCut_) << "; saved copy "
                              << (std::filesystem::exists(saved_) ? "kept" : "gone") << "\n" << Log("first.log");
    EXPECT_FALSE(std::filesystem::exists(saved_));
}

// Another program keeps writing back the client's proxy it read while
// connected, right after each time the client put the user's proxy back: the
// client gives up after a few tries and says so, keeping its copy, which the
// next start gives back.
TEST_F(CutRestore, AProxyWrittenBackAgainAndAgainIsToldAndTheCopyKept) {
    StartClient("first.log");
    ASSERT_NO_FATAL_FAILURE(WaitConnected());
    // One write back for the restore's write and for each of its tries more.
    std::array<OtherWriter, 4> others;
    for (OtherWriter& other : others)
        ASSERT_TRUE(other.ReadNow(env_, SettingsFolder())) << "gsettings did not come to write the store";
    atCut_ = ReadStore(storeFile_);
    Stepper stepper(client_);
    ASSERT_NO_FATAL_FAILURE(AttachAndEnd(stepper));
    if (IsSkipped()) return;
    size_t released = 0;
    bool wrote = false;
    int status = 0;
    bool failed = false;
    stepper.RunUntil(
        [&](const CallReturn& call) {
            if (IsStore(RenamedTo(call))) {
                wrote = true;
            } else if (wrote && IsReadBack(call) && released < others.size()) {
                wrote = false;
                failed = !others[released++].WriteBack() || failed;
            }
            return Step::Go;
        },
        120s, status);
    client_ = -1;
    ASSERT_FALSE(failed) << "gsettings failed";
    ASSERT_TRUE(WIFEXITED(status)) << status << "\n" << Log("first.log");
    ASSERT_EQ(released, others.size()) << "the client stopped writing after " << released << " write(s) back\n"
                                       << Log("first.log");
    EXPECT_NE(pelmora_test::ReadAll(tmp_.File("first.log")).find("another program keeps writing"), std::string::npos)
        << Log("first.log");
    ASSERT_TRUE(std::filesystem::exists(saved_)) << "the saved copy was dropped while the store held "
                                                 << Describe(ReadStore(storeFile_));
    StartAgainAndCheck([this](const plat::SystemProxySettings& s) { return IsUsers(s); },
                       "the user's manual 10.0.0.1:3128");
}

// Another program of the store read it (the user's proxy) before the
// client's connect wrote its own, and writes that back right after the
// client has read its write back. Once the store is quiet the client finds
// the user's settings there again and writes its own once more; written back
// each time it tries, it gives up after a few and says so. Either way the
// user's proxy is theirs again after the end, and nothing of the client's
// is kept as theirs.
class ConnectWrittenBack : public CutRestore, public ::testing::WithParamInterface<int> {};

TEST_P(ConnectWrittenBack, TheClientsProxyIsSetAgainOrTheUserToldAndNothingLost) {
    const int writeBacks = GetParam();
    const bool holds = writeBacks == 1;
    ASSERT_TRUE(service_.Control("hold=MakeConnect"));
    StartClient("first.log");
    // The client in its connect, asking the service: the other programs
    // read the store now.
    ASSERT_TRUE(WaitWhileRunning([this] { return service_.Held("MakeConnect") > 0; }, 120s))
        << "the client never asked for its connection\n" << Log("first.log");
    std::array<OtherWriter, 4> others;
    for (int i = 0; i < writeBacks; ++i)
        ASSERT_TRUE(others[i].ReadNow(env_, SettingsFolder())) << "gsettings did not come to write the store";
    atCut_ = ReadStore(storeFile_);
    ASSERT_TRUE(IsUsers(atCut_)) << Describe(atCut_);
    Stepper stepper(client_);
    ASSERT_NO_FATAL_FAILURE(Attach(stepper));
    if (IsSkipped()) return;
    ASSERT_TRUE(service_.Control("release=MakeConnect"));
    // Each write of the client's, read back and closed: the next program
    // writes back what it read. The last one's write lands while the client
    // is held there, which then runs on untraced.
    int released = 0;
    bool wrote = false, failed = false;
    pid_t readerTid = 0;
    int64_t readBack = -1;
    int status = 0;
    const bool stopped = stepper.RunUntil(
        [&](const CallReturn& call) {
            if (!std::filesystem::exists(saved_)) return Step::Go;
            if (IsStore(RenamedTo(call))) {
                wrote = true;
                readBack = -1;
            } else if (wrote && readBack < 0 && IsReadBack(call)) {
                readerTid = call.tid;
                readBack = call.rval;
            } else if (readBack >= 0 && call.tid == readerTid && call.nr == SYS_close &&
                       static_cast<int64_t>(call.args[0]) == readBack) {
                wrote = false;
                readBack = -1;
                failed = !others[released++].WriteBack() || failed;
                if (released == writeBacks) return Step::Hold;
            }
            return Step::Go;
        },
        60s, status);
    ASSERT_FALSE(failed) << "gsettings failed";
    ASSERT_TRUE(stopped) << "the client wrote its proxy " << released << " time(s), " << writeBacks
                         << " wanted (exit status " << status << "); store: " << Describe(ReadStore(storeFile_))
                         << "\n" << Log("first.log");
    stepper.Release();
    if (holds) {
        ASSERT_NO_FATAL_FAILURE(WaitConnected());
    } else {
        EXPECT_TRUE(WaitWhileRunning(
            [this] {
                return pelmora_test::ReadAll(tmp_.File("first.log")).find("keeps writing the earlier proxy settings") !=
                       std::string::npos;
            },
            60s))
            << Log("first.log");
        EXPECT_TRUE(IsUsers(ReadStore(storeFile_))) << Describe(ReadStore(storeFile_));
    }
    ASSERT_NO_FATAL_FAILURE(EndClient());
    const plat::SystemProxySettings now = ReadStore(storeFile_);
    EXPECT_TRUE(IsUsers(now)) << "after the end the store holds " << Describe(now) << "\n" << Log("first.log");
    EXPECT_FALSE(std::filesystem::exists(saved_));
}

INSTANTIATE_TEST_SUITE_P(WriteBacks, ConnectWrittenBack, ::testing::Values(1, 4),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param == 1 ? std::string("Once") : std::string("AgainAndAgain");
                         });

// The store left on the auto-config address that the client handed out in
// an earlier run, killed while connected, with no record of it left: its
// settings folder lost, or its records lost and the machine restarted since
// (the runtime folder gone). The next start takes that dead address away and
// says so; the address written back after that start (as another program
// that read it earlier would) is not kept as the user's by a connect, so the
// connection's end puts no dead address back.
enum class Lost { SettingsFolder, RecordsAndRuntimeFolder };

class EarlierRunsAddress : public CutRestore, public ::testing::WithParamInterface<Lost> {};

TEST_P(EarlierRunsAddress, IsTakenAwayAtStartAndNeverKeptAsTheUsers) {
    // The first run's connection, by the client's own auto-config server.
    StartClient("first.log");
    ASSERT_NO_FATAL_FAILURE(WaitConnectedOver("", "first.log"));
    const plat::SystemProxySettings earlier = ReadStore(storeFile_);
    ::kill(client_, SIGKILL);
    ::waitpid(client_, nullptr, 0);
    client_ = -1;
    std::error_code ec;
    if (GetParam() == Lost::SettingsFolder) {
        std::filesystem::remove_all(bin_ + "config", ec);
        std::filesystem::create_directories(bin_ + "config");
    } else {
        std::filesystem::remove(saved_, ec);
        std::filesystem::remove(bin_ + "config/system-proxy.applied", ec);
        std::filesystem::remove_all(tmp_.File("runtime/Pelmora"), ec);
    }
    // Its port stays taken: the next runs' servers listen elsewhere.
    const int port = std::atoi(earlier.autoconfigUrl.substr(std::strlen("http://127.0.0.1:")).c_str());
    const pelmora_test::LoopbackListener taken(static_cast<uint16_t>(port));
    ASSERT_GE(taken.fd, 0) << "port " << port << ": " << std::strerror(errno);

    // A start without a connect.
    ASSERT_TRUE(SeedSignedIn(false));
    StartClient("second.log");
    ASSERT_TRUE(WaitStartUndone("second.log"));
    plat::SystemProxySettings now = ReadStore(storeFile_);
    EXPECT_EQ(now.mode, "none") << "the start left the earlier run's dead address: " << Describe(now) << "\n"
                                << Log("second.log");
    EXPECT_NE(pelmora_test::ReadAll(tmp_.File("second.log")).find("proxy is off now"), std::string::npos)
        << "the user was not told\n" << Log("second.log");
    ASSERT_NO_FATAL_FAILURE(EndClient());

    // The dead address back in the store after the start, then a connect
    // and its end.
    ASSERT_TRUE(SeedSignedIn(true));
    ASSERT_TRUE(service_.Control("hold=MakeConnect"));
    StartClient("third.log");
    ASSERT_TRUE(WaitStartUndone("third.log"));
    ASSERT_TRUE(plat::WriteSystemProxy(earlier));
    ASSERT_TRUE(service_.Control("release=MakeConnect"));
    ASSERT_NO_FATAL_FAILURE(WaitConnectedOver(earlier.autoconfigUrl, "third.log"));
    ASSERT_NO_FATAL_FAILURE(EndClient());
    now = ReadStore(storeFile_);
    EXPECT_EQ(now.mode, "none") << "the connection's end put back " << Describe(now) << " (the earlier run's was "
                                << earlier.autoconfigUrl << ")\n" << Log("third.log");
}

INSTANTIATE_TEST_SUITE_P(Losses, EarlierRunsAddress, ::testing::Values(Lost::SettingsFolder, Lost::RecordsAndRuntimeFolder),
                         [](const ::testing::TestParamInfo<Lost>& info) {
                             return info.param == Lost::SettingsFolder ? std::string("SettingsFolderLost")
                                                                       : std::string("RecordsLostAfterARestart");
                         });

// The user's own local auto-config address of another program, with nothing
// listening there, after runs of the client that handed out addresses of
// their own: a start keeps it, and so does a connection's end.
TEST_F(CutRestore, TheUsersOwnLocalAutoConfigAddressStaysAfterEarlierRuns) {
    StartClient("first.log");
    ASSERT_NO_FATAL_FAILURE(WaitConnectedOver("", "first.log"));
    const std::string clients = ReadStore(storeFile_).autoconfigUrl;
    ASSERT_NO_FATAL_FAILURE(EndClient());
    plat::SystemProxySettings own;
    own.mode = "auto";
    int port = pelmora_test::FreePort();
    while ("http://127.0.0.1:" + std::to_string(port) + "/proxy.pac" == clients) port = pelmora_test::FreePort();
    own.autoconfigUrl = "http://127.0.0.1:" + std::to_string(port) + "/proxy.pac";
    ASSERT_TRUE(plat::WriteSystemProxy(own));
    auto isOwn = [&own](const plat::SystemProxySettings& s) {
        return s.mode == "auto" && s.autoconfigUrl == own.autoconfigUrl;
    };

    ASSERT_TRUE(SeedSignedIn(false));
    StartClient("second.log");
    ASSERT_TRUE(WaitStartUndone("second.log"));
    EXPECT_TRUE(isOwn(ReadStore(storeFile_))) << Describe(ReadStore(storeFile_)) << "\n" << Log("second.log");
    ASSERT_NO_FATAL_FAILURE(EndClient());

    ASSERT_TRUE(SeedSignedIn(true));
    StartClient("third.log");
    ASSERT_NO_FATAL_FAILURE(WaitConnectedOver(own.autoconfigUrl, "third.log"));
    ASSERT_NO_FATAL_FAILURE(EndClient());
    EXPECT_TRUE(isOwn(ReadStore(storeFile_))) << Describe(ReadStore(storeFile_)) << "\n" << Log("third.log");
}

// Killed while it writes its record: the temporary file of that write goes
// at the next start; a file of another name stays.
TEST_F(CutRestore, TheNextStartRemovesTheTemporaryFileOfAWriteCutByAKill) {
    StartClient("first.log");
    ASSERT_NO_FATAL_FAILURE(WaitConnected());
    const std::string config = std::filesystem::weakly_canonical(bin_ + "config").string() + "/";
    const std::string other = config + "system-proxy.saved.old";
    pelmora_test::WriteAll(other, "kept by the user\n");
    Stepper stepper(client_);
    ASSERT_NO_FATAL_FAILURE(AttachAndEnd(stepper));
    if (IsSkipped()) return;
    std::string temp;
    int status = 0;
    const bool wasCut = stepper.RunUntil(
        [&](const CallReturn& call) {
            bool writing = false;
            const std::string file = Opened(call, &writing);
            if (!writing || file.rfind(config + "system-proxy.", 0) != 0 || file == config + "system-proxy.saved" ||
                file == config + "system-proxy.applied")
                return Step::Go;
            temp = file;
            return Step::Kill;
        },
        120s, status);
    client_ = -1;
    ASSERT_TRUE(wasCut) << "no record was written (exit status " << status << ")\n" << Log("first.log");
    ASSERT_TRUE(std::filesystem::exists(temp)) << temp;
    StartAgainAndCheck([this](const plat::SystemProxySettings& s) { return IsUsers(s); },
                       "the user's manual 10.0.0.1:3128");
    std::vector<std::string> left;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(config, ec)) {
        const std::string name = entry.path().filename().string();
        // The note of the auto-config addresses it handed out is kept.
        if (name.rfind("system-proxy.", 0) == 0 && entry.path().string() != other && name != "system-proxy.handed-out")
            left.push_back(name);
    }
    EXPECT_TRUE(left.empty()) << "left in the config folder after the next start: " << ::testing::PrintToString(left)
                              << " (the kill cut the write of " << temp << ")";
    EXPECT_TRUE(std::filesystem::exists(other));
}

}  // namespace
