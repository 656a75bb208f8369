// The real client, connected over the user's own manual proxy, asked to end
// (SIGTERM) and killed while it gives that proxy back: the test runs it one
// system call at a time and kills it right after the store's file was
// replaced with a "none" while the saved copy is still there, as a logout
// that does not wait may. Its next start finishes the restore from the copy,
// unless the user chose another proxy meanwhile, which stays.
#include "keyfile_settings.h"
#include "pelmora_test_support.h"
#include "server_program.h"
#include "service_fixture.h"

#include "plat/net.h"
#include "plat/process.h"

#include <gtest/gtest.h>

#include <gio/gio.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <curl/curl.h>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <spawn.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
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

// Holds every thread of a process under ptrace and runs them one system
// call at a time; after each rename() that returned, `cut` is asked, and
// when it says so the process is killed there, the renaming thread still
// stopped in the call's return, before its next write.
class RenameCutter {
public:
    explicit RenameCutter(pid_t pid) : pid_(pid) {}
    ~RenameCutter() {
        {
            std::lock_guard<std::mutex> guard(lock_);
            done_ = true;
        }
        wake_.notify_all();
        if (watchdog_.joinable()) watchdog_.join();
    }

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
                } else if (refused == 0) {
                    refused = errno;
                }
            }
        }
        return attached_ ? 0 : refused == 0 ? ESRCH : refused;
    }

    // Runs the process until `cut` said so and it is gone (true), or until it
    // ended by itself (false). After the bound it is killed: a hang.
    bool RunUntilCut(const std::function<bool()>& cut, std::chrono::seconds bound, int& status) {
        watchdog_ = std::thread([this, bound] {
            std::unique_lock<std::mutex> guard(lock_);
            if (!wake_.wait_for(guard, bound, [&] { return done_; })) {
                timedOut_ = true;
                ::kill(pid_, SIGKILL);
            }
        });
        std::map<pid_t, uint64_t> calls;
        bool killed = false;
        for (;;) {
            int s = 0;
            const pid_t tid = ::waitpid(-1, &s, __WALL);
            if (tid < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            if (WIFEXITED(s) || WIFSIGNALED(s)) {
                if (tid != pid_) continue;
                status = s;
                return killed && !timedOut_;
            }
            if (!WIFSTOPPED(s)) continue;
            int inject = 0;
            if (WSTOPSIG(s) == (SIGTRAP | 0x80)) {
                __ptrace_syscall_info info{};
                if (::ptrace(PTRACE_GET_SYSCALL_INFO, tid, sizeof info, &info) > 0) {
                    if (info.op == PTRACE_SYSCALL_INFO_ENTRY) {
                        calls[tid] = info.entry.nr;
                    } else if (info.op == PTRACE_SYSCALL_INFO_EXIT) {
                        const auto call = calls.find(tid);
                        const bool renamed = call != calls.end() && info.exit.rval == 0 &&
                                             (call->second == SYS_rename || call->second == SYS_renameat ||
                                              call->second == SYS_renameat2);
                        if (call != calls.end()) calls.erase(call);
                        if (renamed && !killed && cut()) {
                            ::kill(pid_, SIGKILL);
                            killed = true;
                        }
                    }
                }
            } else if ((s >> 16) == 0) {
                inject = WSTOPSIG(s);  // a signal on its way: it goes on
            }
            ::ptrace(PTRACE_SYSCALL, tid, nullptr, inject);
        }
    }

private:
    pid_t pid_;
    std::set<pid_t> seized_;
    bool attached_ = false;
    std::thread watchdog_;
    std::mutex lock_;
    std::condition_variable wake_;
    bool done_ = false;
    bool timedOut_ = false;
};

// Where the restore is cut.
enum class Cut {
    FirstNone,       // the mode went to "none", the client's auto-config still named
    UserValuesNone,  // every value the user's again, the mode not yet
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
        const int ssPort = pelmora_test::FreePort();
        std::vector<std::string> args = {"ss-server", "-s", "127.0.0.1", "-p", std::to_string(ssPort),
                                         "-k",        "node-secret", "-m", "aes-256-gcm"};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ASSERT_EQ(::posix_spawn(&ssServer_, "/usr/bin/ss-server", nullptr, nullptr, argv.data(), environ), 0);
        ASSERT_TRUE(service_.Start({}));
        ASSERT_TRUE(Reply("MakeConnect", "<root result=\"0\"><confuse obfProt=\"" + std::to_string(ssPort) +
                                             "\" method=\"aes-256-gcm\" obfSecret=\"node-secret\" "
                                             "protocol=\"origin\" obfs=\"plain\"/></root>"));
        ASSERT_TRUE(Reply("Upgrade", "<root result=\"0\" version=\"2.1\" force=\"0\"/>"));
        // Signed in and connecting by itself.
        ASSERT_TRUE(Seed({"DefaultApiServer=" + service_.HttpBase(), "ResolverListUrl=", "OnCloseExit=1", "Account=tester", "Password:=secret", "LoginResult=0", "LoginTime=0",
                          "AutoConnect=1"}));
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

    // The service's answer to a request of that name from now on.
    bool Reply(const std::string& name, const std::string& xml) {
        CURL* curl = curl_easy_init();
        if (!curl) return false;
        char* escaped = curl_easy_escape(curl, xml.c_str(), static_cast<int>(xml.size()));
        const std::string url = service_.HttpBase() + "/_test/reply", form = "name=" + name + "&xml=" + escaped;
        curl_free(escaped);
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, form.c_str());
        curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char*, size_t size, size_t count, void*) { return size * count; });
        long code = 0;
        const bool sent = curl_easy_perform(curl) == CURLE_OK &&
                          curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code) == CURLE_OK;
        curl_easy_cleanup(curl);
        return sent && code == 200;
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

    // Polls the store until `done` holds (true), or the client ends or the
    // bound passes (false).
    bool WaitForStore(const std::function<bool(const plat::SystemProxySettings&)>& done, std::chrono::seconds bound) {
        for (const auto end = std::chrono::steady_clock::now() + bound; std::chrono::steady_clock::now() < end;) {
            if (done(ReadStore(storeFile_))) return true;
            if (::waitpid(client_, nullptr, WNOHANG) == client_) {
                client_ = -1;
                return false;
            }
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    // Connected: the store names the client's auto-config (its default
    // mode) or proxy on the loopback.
    void WaitConnected() {
        ASSERT_TRUE(WaitForStore([](const plat::SystemProxySettings& s) {
            return (s.mode == "auto" && s.autoconfigUrl.rfind("http://127.0.0.1:", 0) == 0) ||
                   (s.mode == "manual" && s.httpHost == "127.0.0.1");
        }, 120s)) << "not connected; store: " << Describe(ReadStore(storeFile_)) << "\n" << Log("first.log");
        ASSERT_TRUE(std::filesystem::exists(saved_));
        // Its engine programs, ended by its next start.
        std::error_code ec;
        for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(client_) + "/task", ec)) {
            std::ifstream children(task.path() / "children");
            for (pid_t pid; children >> pid;) engines_[pid] = plat::ProcessStartTime(pid);
        }
    }

    // SIGTERM, then the kill when the store holds the cut's "none".
    void EndAndCutTheRestore(Cut cut) {
        RenameCutter cutter(client_);
        const int refused = cutter.Attach();
        if (refused == EPERM) GTEST_SKIP() << "this machine allows no ptrace of a child";
        ASSERT_EQ(refused, 0) << std::strerror(refused);
        ASSERT_EQ(::kill(client_, SIGTERM), 0);
        int status = 0;
        const bool wasCut = cutter.RunUntilCut(
            [&] {
                if (!std::filesystem::exists(saved_)) return false;
                const plat::SystemProxySettings s = ReadStore(storeFile_);
                if (s.mode != "none") return false;
                atCut_ = s;
                return cut == Cut::FirstNone ||
                       (s.autoconfigUrl == user_.autoconfigUrl && s.httpHost == user_.httpHost && s.httpPort == user_.httpPort &&
                        s.httpsHost == user_.httpsHost && s.httpsPort == user_.httpsPort);
            },
            120s, status);
        client_ = -1;
        ASSERT_TRUE(wasCut) << "the restore was never seen at its step (exit status " << status << "); store: "
                            << Describe(ReadStore(storeFile_)) << "\n" << Log("first.log");
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        ASSERT_TRUE(std::filesystem::exists(saved_));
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

    bool IsUsers(const plat::SystemProxySettings& s) const {
        return s.mode == "manual" && s.httpHost == user_.httpHost && s.httpPort == user_.httpPort &&
               s.httpsHost == user_.httpsHost && s.httpsPort == user_.httpsPort;
    }

    std::string Log(const std::string& name) {
        return "client's error output:\n" + pelmora_test::ReadAll(tmp_.File(name));
    }

    pelmora_test::TempFolder tmp_;
    pelmora_test::ServiceProcess service_;
    std::string store_, storeFile_, bin_, db_, saved_;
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

INSTANTIATE_TEST_SUITE_P(Cuts, CutRestoreAt, ::testing::Values(Cut::FirstNone, Cut::UserValuesNone),
                         [](const ::testing::TestParamInfo<Cut>& info) {
                             return info.param == Cut::FirstNone ? std::string("ModeNoneFirst")
                                                                 : std::string("UsersValuesBeforeTheMode");
                         });

// The user chose another proxy between the kill and the next start: that
// choice stays, and the copy goes.
TEST_F(CutRestore, AProxyTheUserChoseMeanwhileStays) {
    StartClient("first.log");
    ASSERT_NO_FATAL_FAILURE(WaitConnected());
    ASSERT_NO_FATAL_FAILURE(EndAndCutTheRestore(Cut::FirstNone));
    if (IsSkipped()) return;
    plat::SystemProxySettings chosen;
    chosen.mode = "auto";
    chosen.autoconfigUrl = kUserPac;
    ASSERT_TRUE(plat::WriteSystemProxy(chosen));
    StartAgainAndCheck([](const plat::SystemProxySettings& s) { return s.mode == "auto" && s.autoconfigUrl == kUserPac; },
                       std::string("the user's new auto-config ") + kUserPac);
}

}  // namespace
