// The system proxy through GSettings' keyfile backend in a private
// configuration folder (never the user's real settings).
#include "services/system/NetSettings.h"

#include "plat/net.h"
#include "services/system/ChildProcess.h"
#include "services/settings/Globals.h"
#include "pelmora_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <thread>

#include <gio/gio.h>

#include "keyfile_settings.h"

using pelmora_test::ReadAll;
using pelmora_test::TempFolder;
using pelmora_test::WriteAll;

namespace {

// The keyfile store in a folder of this test's own (see InMemoryFallback
// where another store is named).
TempFolder* ConfigFolder() { return pelmora_test::KeyfileSettingsFolder(); }
const bool kConfigured = ConfigFolder() != nullptr;

plat::SystemProxySettings Read() {
    plat::SystemProxySettings s;
    EXPECT_TRUE(plat::ReadSystemProxy(s));
    return s;
}

class SystemProxy : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(kConfigured);
        if (!plat::SystemProxyAvailable())
            GTEST_SKIP() << "the org.gnome.system.proxy schemas are not installed (gsettings-desktop-schemas)";
        // The saved copy goes beside the settings database.
        savedDbPath_ = g_strConfigDbPath;
        std::string db = tmp_.File("config/config.db");
        g_strConfigDbPath = std::wstring(db.begin(), db.end());
        // The user's own settings before the client runs.
        user_.mode = "manual";
        user_.httpHost = "proxy.corp.example";
        user_.httpPort = 3128;
        user_.httpsHost = "secure.corp.example";
        user_.httpsPort = 3129;
        user_.autoconfigUrl = "http://wpad.corp.example/wpad.dat";
        user_.ignoreHosts = {"*.corp.example", "10.0.0.0/8"};
        ASSERT_TRUE(plat::WriteSystemProxy(user_));
        // Make sure the test is writing the private keyfile, not the desktop's settings.
        std::string keyfile = ConfigFolder()->File("glib-2.0/settings/keyfile");
        ASSERT_NE(ReadAll(keyfile).find("proxy.corp.example"), std::string::npos) << keyfile;
    }
    void TearDown() override { g_strConfigDbPath = savedDbPath_; }

    bool HasSavedCopy() const { return std::filesystem::exists(GetSystemProxyBackupPath()); }
    void ExpectUserSettings() {
        plat::SystemProxySettings s = Read();
        EXPECT_EQ(s.mode, user_.mode);
        EXPECT_EQ(s.httpHost, user_.httpHost);
        EXPECT_EQ(s.httpPort, user_.httpPort);
        EXPECT_EQ(s.httpsHost, user_.httpsHost);
        EXPECT_EQ(s.httpsPort, user_.httpsPort);
        EXPECT_EQ(s.autoconfigUrl, user_.autoconfigUrl);
        EXPECT_EQ(s.ignoreHosts, user_.ignoreHosts);
    }

    TempFolder tmp_;
    std::wstring savedDbPath_;
    plat::SystemProxySettings user_;
};

TEST_F(SystemProxy, ManualProxyIsSetAndTheUsersSettingsComeBack) {
    ASSERT_EQ(SetConnectionProxyServer(L"127.0.0.1:8118", true), 1);
    plat::SystemProxySettings s = Read();
    EXPECT_EQ(s.mode, "manual");
    EXPECT_EQ(s.httpHost, "127.0.0.1");
    EXPECT_EQ(s.httpPort, 8118);
    EXPECT_EQ(s.httpsHost, "127.0.0.1");
    EXPECT_EQ(s.httpsPort, 8118);
    EXPECT_EQ(s.ignoreHosts, (std::vector<std::string>{"localhost", "127.0.0.0/8", "::1"}));
    EXPECT_EQ(QueryConnectionProxyServer(), L"127.0.0.1:8118");
    EXPECT_EQ(QueryConnectionAutoConfigUrl(), L"");
    ASSERT_TRUE(HasSavedCopy());
    struct stat st {};
    ASSERT_EQ(::stat(GetSystemProxyBackupPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A second set keeps the first saved copy: the user's, not ours.
    ASSERT_EQ(SetConnectionProxyServer(L"127.0.0.1:8119", true), 1);
    ASSERT_EQ(SetConnectionProxyServer(L"", false), 1);
    ExpectUserSettings();
    EXPECT_FALSE(HasSavedCopy());
}

TEST_F(SystemProxy, ClearingWithoutAProxyOfOursLeavesTheSettingsAlone) {
    EXPECT_EQ(SetConnectionProxyServer(L"", false), 1);
    EXPECT_EQ(SetConnectionAutoConfigUrl(L"", false), 1);
    ExpectUserSettings();
}

TEST_F(SystemProxy, UserWithoutProxyGetsNoProxyBack) {
    plat::SystemProxySettings none;
    none.mode = "none";
    ASSERT_TRUE(plat::WriteSystemProxy(none));
    ASSERT_EQ(SetConnectionProxyServer(L"127.0.0.1:8118", true), 1);
    ASSERT_EQ(SetConnectionProxyServer(L"", false), 1);
    plat::SystemProxySettings s = Read();
    EXPECT_EQ(s.mode, "none");
    EXPECT_EQ(s.httpHost, "");
    EXPECT_EQ(s.httpPort, 0);
    EXPECT_EQ(QueryConnectionProxyServer(), L"");
}

TEST_F(SystemProxy, AutoConfigUrlForEntriesAndTheEnginesClearingOrder) {
    std::vector<std::wstring> entries;
    GetRasPhonebookEntries(entries);
    EXPECT_TRUE(entries.empty());
    entries.push_back(L"");  // the LAN settings
    const std::wstring url = L"http://127.0.0.1:8012/proxy.pac";
    EXPECT_EQ(SetAutoConfigUrlForEntries(url, entries, true), 1);
    EXPECT_EQ(QueryConnectionAutoConfigUrl(), url);
    EXPECT_EQ(QueryConnectionProxyServer(), L"");
    EXPECT_EQ(Read().mode, "auto");

    // A dial-up entry does not exist here.
    EXPECT_EQ(SetAutoConfigUrlForEntries(url, {L"VPN entry", L""}, true), 1);
    EXPECT_EQ(QueryConnectionAutoConfigUrl(L"VPN entry"), L"");

    // Clearing as the proxy engine does: the URL of every entry, then the
    // server; the second clear must not undo what the first put back.
    EXPECT_EQ(SetAutoConfigUrlForEntries(L"", entries, false), 1);
    EXPECT_EQ(SetConnectionProxyServer(L"", false), 1);
    ExpectUserSettings();
}

TEST_F(SystemProxy, FileUrlIsAccepted) {
    EXPECT_EQ(SetConnectionAutoConfigUrl(L"file:///home/u/.local/share/Pelmora/proxy/proxy.pac", true), 1);
    EXPECT_EQ(QueryConnectionAutoConfigUrl(), L"file:///home/u/.local/share/Pelmora/proxy/proxy.pac");
}

TEST_F(SystemProxy, BadServerOrUrlIsRefusedBeforeAnythingIsWritten) {
    for (const wchar_t* bad : {L"127.0.0.1", L"127.0.0.1:0", L"127.0.0.1:65536", L"127.0.0.1:80x", L":8118",
                               L"bad host:8118", L"-x:8118", L"host:8118\n", L"ho'st:8118", L"[zz]:8118",
                               L"127.0.0.1:123456"})
        EXPECT_EQ(SetConnectionProxyServer(bad, true), 0) << bad;
    for (const wchar_t* bad : {L"", L"javascript:alert(1)", L"ftp://x/p.pac", L"http://", L"http://a b/p.pac",
                               L"http://a/p.pac\n", L"HTTP://a/p.pac"})
        EXPECT_EQ(SetConnectionAutoConfigUrl(bad, true), 0) << bad;
    EXPECT_EQ(SetConnectionProxyServer(L"127.0.0.1:8118", true, L"VPN entry"), 0);
    EXPECT_FALSE(HasSavedCopy());
    ExpectUserSettings();
    EXPECT_EQ(SetConnectionProxyServer(L"[::1]:8118", true), 1);
    EXPECT_EQ(QueryConnectionProxyServer(), L"[::1]:8118");
}

TEST_F(SystemProxy, SettingsLeftByACrashedRunArePutBack) {
    ASSERT_EQ(SetConnectionProxyServer(L"127.0.0.1:8118", true), 1);
    // The run ends here without clearing; the next start puts things back.
    ASSERT_TRUE(RestoreSavedSystemProxy());
    ExpectUserSettings();
    EXPECT_FALSE(HasSavedCopy());
    EXPECT_TRUE(RestoreSavedSystemProxy());  // nothing left to do
    ExpectUserSettings();
}

TEST_F(SystemProxy, UnreadableSavedCopyEndsAsNoProxy) {
    ASSERT_EQ(SetConnectionProxyServer(L"127.0.0.1:8118", true), 1);
    WriteAll(GetSystemProxyBackupPath(), "garbage without tabs\n");
    ASSERT_TRUE(RestoreSavedSystemProxy());
    EXPECT_EQ(Read().mode, "none");
    EXPECT_FALSE(HasSavedCopy());
}

std::string AppliedCopyPath() {
    return (std::filesystem::path(GetSystemProxyBackupPath()).parent_path() / "system-proxy.applied").string();
}

using pelmora_test::ManualProxy;

// Disconnect with the desktop or the saved copy as the user's world may have
// left them: the user's settings come back only where the desktop still has
// the client's, and where the copy is lost the client's own address goes.
TEST_F(SystemProxy, RestoreGivesBackOnlyWhatTheClientSet) {
    struct Case {
        const char* name;
        std::function<void(const std::string& saved)> meanwhile;
        ProxyRestore result;
        std::string mode, host;
        int32_t port;
    };
    const std::vector<Case> cases = {
        {"untouched", [](const std::string&) {}, ProxyRestore::Done, "manual", "proxy.corp.example", 3128},
        {"the user set a proxy of their own",
         [](const std::string&) { ASSERT_TRUE(plat::WriteSystemProxy(ManualProxy("10.0.0.1", 3128))); },
         ProxyRestore::Done, "manual", "10.0.0.1", 3128},
        {"the user turned the proxy off",
         [](const std::string&) {
             plat::SystemProxySettings none;
             none.mode = "none";
             ASSERT_TRUE(plat::WriteSystemProxy(none));
         },
         ProxyRestore::Done, "none", "", 0},
        {"saved copy deleted", [](const std::string& saved) { std::filesystem::remove(saved); },
         ProxyRestore::CopyLost, "none", "", 0},
        {"saved copy unreadable", [](const std::string& saved) { WriteAll(saved, "mode\tbogus\n"); },
         ProxyRestore::CopyLost, "none", "", 0},
        {"saved copy holds the client's own settings",
         [](const std::string& saved) { WriteAll(saved, plat::SerializeSystemProxy(ManualProxy("127.0.0.1", 8118))); },
         ProxyRestore::Done, "none", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(plat::WriteSystemProxy(user_));
        ASSERT_EQ(SetConnectionProxyServer(L"127.0.0.1:8118", true), 1);
        c.meanwhile(GetSystemProxyBackupPath());
        EXPECT_EQ(RestoreSystemProxy(), c.result);
        plat::SystemProxySettings s = Read();
        EXPECT_EQ(s.mode, c.mode);
        if (c.mode == "manual") {
            EXPECT_EQ(s.httpHost, c.host);
            EXPECT_EQ(s.httpPort, c.port);
        }
        EXPECT_FALSE(HasSavedCopy());
        EXPECT_FALSE(std::filesystem::exists(AppliedCopyPath()));
    }
}

// Another program writing the same keyfile can put back, after the client's
// restore, the file as it read it while the client's proxy was set. The next
// connect must not take that for the user's proxy, or every later
// disconnect leaves the desktop on the client's dead address.
TEST_F(SystemProxy, TheClientsOwnAddressIsNeverSavedAsTheUsers) {
    const std::string keyfile = ConfigFolder()->File("glib-2.0/settings/keyfile");
    for (const wchar_t* pac : {L"http://127.0.0.1:8012/proxy.pac", L""}) {
        SCOPED_TRACE(*pac ? "auto-config" : "manual");
        ASSERT_TRUE(plat::WriteSystemProxy(user_));
        auto set = [&] {
            return *pac ? SetConnectionAutoConfigUrl(pac, true) : SetConnectionProxyServer(L"127.0.0.1:8118", true);
        };
        ASSERT_EQ(set(), 1);
        const std::string whileConnected = ReadAll(keyfile);
        ASSERT_EQ(RestoreSystemProxy(), ProxyRestore::Done);
        ExpectUserSettings();
        WriteAll(keyfile, whileConnected);  // the other writer's late write
        ASSERT_EQ(Read().mode, *pac ? "auto" : "manual");

        ASSERT_EQ(set(), 1);
        ASSERT_EQ(RestoreSystemProxy(), ProxyRestore::Done);
        plat::SystemProxySettings s = Read();
        EXPECT_EQ(s.mode, "none") << s.httpHost << ":" << s.httpPort << " " << s.autoconfigUrl;
    }
}

// A store that takes no write (its file read-only): the restore
// says so, and the saved copy stays until a later restore is read back.
TEST_F(SystemProxy, ARestoreTheStoreDoesNotTakeKeepsTheSavedCopy) {
    const std::string folder = ConfigFolder()->File("glib-2.0/settings");
    ASSERT_EQ(SetConnectionProxyServer(L"127.0.0.1:8118", true), 1);
    {
        pelmora_test::WriteLock lock({folder + "/keyfile"});
        if (!lock.Ok()) GTEST_SKIP() << "no immutable flag here (it needs root)";
        EXPECT_EQ(RestoreSystemProxy(), ProxyRestore::StoreFailed);
        EXPECT_FALSE(RestoreSavedSystemProxy());
        EXPECT_EQ(SetConnectionProxyServer(L"", false), 0);
        EXPECT_TRUE(HasSavedCopy());
        EXPECT_EQ(QueryConnectionProxyServer(), L"127.0.0.1:8118");  // what other programs still see
    }
    EXPECT_EQ(RestoreSystemProxy(), ProxyRestore::Done);
    ExpectUserSettings();
    EXPECT_FALSE(HasSavedCopy());
}

// The user's own choice made after a restore that failed (the copies stay
// for a repair) is what the next connection must save and give back.
TEST_F(SystemProxy, ANewConnectionSavesWhatTheDesktopHoldsNow) {
    const std::string keyfile = ConfigFolder()->File("glib-2.0/settings/keyfile");
    ASSERT_EQ(SetConnectionProxyServer(L"127.0.0.1:8118", true), 1);
    {
        pelmora_test::WriteLock lock({keyfile});
        if (!lock.Ok()) GTEST_SKIP() << "no immutable flag here (it needs root)";
        ASSERT_EQ(RestoreSystemProxy(), ProxyRestore::StoreFailed);
    }
    ASSERT_TRUE(HasSavedCopy());
    ASSERT_TRUE(plat::WriteSystemProxy(ManualProxy("10.0.0.1", 3128)));
    ASSERT_EQ(SetConnectionProxyServer(L"127.0.0.1:8118", true), 1);
    // A second set while connected keeps that copy.
    ASSERT_EQ(SetConnectionProxyServer(L"127.0.0.1:8119", true), 1);
    ASSERT_EQ(RestoreSystemProxy(), ProxyRestore::Done);
    plat::SystemProxySettings s = Read();
    EXPECT_EQ(s.mode, "manual");
    EXPECT_EQ(s.httpHost, "10.0.0.1");
    EXPECT_EQ(s.httpPort, 3128);
    EXPECT_FALSE(HasSavedCopy());
}

// Another program's auto-config server on this machine is the user's choice,
// however much its address looks like the client's.
TEST_F(SystemProxy, TheUsersOwnLocalAutoConfigComesBack) {
    for (const wchar_t* ours : {L"http://127.0.0.1:8012/proxy.pac", L""}) {
        SCOPED_TRACE(*ours ? "auto-config" : "manual");
        user_ = plat::SystemProxySettings();
        user_.mode = "auto";
        user_.autoconfigUrl = "http://127.0.0.1:9999/proxy.pac";
        user_.ignoreHosts = {"localhost"};
        ASSERT_TRUE(plat::WriteSystemProxy(user_));
        ASSERT_EQ(*ours ? SetConnectionAutoConfigUrl(ours, true) : SetConnectionProxyServer(L"127.0.0.1:8118", true),
                  1);
        plat::SystemProxySettings saved;
        ASSERT_TRUE(plat::ParseSystemProxy(ReadAll(GetSystemProxyBackupPath()), saved));
        EXPECT_EQ(saved.mode, "auto");
        EXPECT_EQ(saved.autoconfigUrl, user_.autoconfigUrl);
        ASSERT_EQ(RestoreSystemProxy(), ProxyRestore::Done);
        ExpectUserSettings();
    }
}

// The store's disk full while the client sets its proxy: GIO leaves the
// keyfile empty. That is a write that failed, never the user's choice: the
// saved copy stays, every restore says it failed until the store takes the
// user's settings back.
TEST_F(SystemProxy, AStoreLeftEmptyByAFullDiskKeepsTheSavedCopy) {
    const std::string keyfile = ConfigFolder()->File("glib-2.0/settings/keyfile");
    pelmora_test::FullDisk disk(ConfigFolder()->File("glib-2.0/settings"));
    if (!disk.Ok()) GTEST_SKIP() << "mounting a small file system needs root";
    ASSERT_TRUE(plat::WriteSystemProxy(ManualProxy("192.0.2.1", 1)));
    ASSERT_TRUE(plat::WriteSystemProxy(user_));
    ASSERT_TRUE(disk.Fill());
    EXPECT_EQ(SetConnectionProxyServer(L"127.0.0.1:8118", true), 0);
    // GIO empties the file when it cannot make its temporary file beside it
    // either; whether the full disk takes that file varies: emptied here as
    // GIO does then. The room it gave back is taken too.
    if (!plat::SystemProxyStoreBlank()) ASSERT_EQ(::truncate(keyfile.c_str(), 0), 0);
    disk.Fill();
    ASSERT_TRUE(plat::SystemProxyStoreBlank()) << ReadAll(keyfile);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(RestoreSystemProxy(), ProxyRestore::StoreFailed);
        EXPECT_TRUE(HasSavedCopy());
        // Connect again on the full disk: the copy is still the user's.
        EXPECT_EQ(SetConnectionProxyServer(L"127.0.0.1:8118", true), 0);
    }
    disk.Free();
    EXPECT_EQ(RestoreSystemProxy(), ProxyRestore::Done);
    ExpectUserSettings();
    EXPECT_FALSE(HasSavedCopy());
}

// A set that the store does not take is no success either.
TEST_F(SystemProxy, ASetTheStoreDoesNotTakeFails) {
    const std::string folder = ConfigFolder()->File("glib-2.0/settings");
    pelmora_test::WriteLock lock({folder + "/keyfile"});
    if (!lock.Ok()) GTEST_SKIP() << "no immutable flag here (it needs root)";
    EXPECT_EQ(SetConnectionProxyServer(L"127.0.0.1:8118", true), 0);
    ExpectUserSettings();
}

// Another program of the keyfile store writes the whole file back as it read
// it: every change of the desktop's proxy must put the file in place once, so
// that no state between two settings is ever there for it to read.
TEST_F(SystemProxy, EachChangeReplacesTheStoresFileOnce) {
    const std::filesystem::path keyfile = ConfigFolder()->File("glib-2.0/settings/keyfile");
    const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, keyfile.parent_path().c_str(), IN_MOVED_TO | IN_MODIFY), 0);
    // The file's own events since the last call: renames onto it, writes into it.
    auto replaced = [&] {
        int count = 0;
        alignas(inotify_event) char events[4096];
        for (ssize_t n; (n = ::read(watch, events, sizeof events)) > 0;)
            for (char* at = events; at < events + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                if (event->len > 0 && keyfile.filename() == event->name) ++count;
                at += sizeof(inotify_event) + event->len;
            }
        return count;
    };
    const struct {
        const char* change;
        std::function<int32_t()> make;
    } changes[] = {
        {"manual proxy set", [] { return SetConnectionProxyServer(L"127.0.0.1:8118", true); }},
        {"user's settings given back", [] { return SetConnectionProxyServer(L"", false); }},
        {"auto-config set", [] { return SetConnectionAutoConfigUrl(L"http://127.0.0.1:8012/proxy.pac", true); }},
        {"another auto-config over it", [] { return SetConnectionAutoConfigUrl(L"file:///tmp/x/proxy.pac", true); }},
        {"user's settings given back again", [] { return SetConnectionAutoConfigUrl(L"", false); }},
    };
    replaced();
    for (const auto& c : changes) {
        ASSERT_EQ(c.make(), 1) << c.change;
        EXPECT_EQ(replaced(), 1) << c.change << ": the store's file was not written once";
    }
    ExpectUserSettings();
    ::close(watch);
}

// The client's window thread runs the GLib main loop while its engine thread
// sets the proxy: the store must keep every key whatever thread asks, and
// GLib must have nothing to warn about.
TEST_F(SystemProxy, SetWhileAnotherThreadRunsTheMainLoopKeepsEveryKey) {
    static std::atomic<int> warnings{0};
    guint handler = g_log_set_handler(
        "GLib", static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL),
        [](const gchar*, GLogLevelFlags, const gchar* message, gpointer) {
            ++warnings;
            std::fprintf(stderr, "GLib: %s\n", message);
        },
        nullptr);
    std::atomic<bool> stop{false};
    std::thread window([&] {
        while (!stop) g_main_context_iteration(nullptr, TRUE);
    });
    const std::string keyfile = ConfigFolder()->File("glib-2.0/settings/keyfile");
    for (int round = 0; round < 60 && !HasFailure(); ++round) {
        ASSERT_EQ(SetConnectionProxyServer(L"127.0.0.1:8118", true), 1) << round;
        plat::SystemProxySettings s = Read();
        EXPECT_EQ(s.mode, "manual") << round;
        EXPECT_EQ(s.httpHost, "127.0.0.1") << round;
        EXPECT_EQ(s.httpPort, 8118) << round;
        EXPECT_EQ(s.httpsHost, "127.0.0.1") << round;
        EXPECT_EQ(s.httpsPort, 8118) << round;
        // What other programs read: the file itself.
        std::string text = ReadAll(keyfile);
        EXPECT_NE(text.find("[system/proxy/http]"), std::string::npos) << round << "\n" << text;
        EXPECT_NE(text.find("port=8118"), std::string::npos) << round << "\n" << text;
        ASSERT_EQ(SetConnectionProxyServer(L"", false), 1) << round;
        ExpectUserSettings();
    }
    stop = true;
    g_main_context_wakeup(nullptr);
    window.join();
    g_log_remove_handler("GLib", handler);
    EXPECT_EQ(warnings.load(), 0);
}

// Where GIO finds no backend that stores settings it keeps them in memory;
// a proxy "set" there reaches nobody and must not count as done. The check
// runs in a child process of this test program, since the backend is
// chosen once per process.
TEST(SystemProxyBackend, InMemoryFallbackIsNotTakenForSuccess) {
    if (std::getenv("PELMORA_TEST_GSETTINGS_BACKEND")) {
        EXPECT_FALSE(plat::SystemProxyAvailable());
        EXPECT_EQ(SetConnectionProxyServer(L"127.0.0.1:8118", true), 0);
        EXPECT_EQ(QueryConnectionProxyServer(), L"");
        return;
    }
    std::error_code ec;
    std::string self = std::filesystem::read_symlink("/proc/self/exe", ec).string();
    ASSERT_FALSE(self.empty());
    std::wstring output = RunCommandCaptureOutput(
        {L"/usr/bin/env", L"PELMORA_TEST_GSETTINGS_BACKEND=memory", std::wstring(self.begin(), self.end()),
         L"--gtest_filter=SystemProxyBackend.InMemoryFallbackIsNotTakenForSuccess"},
        L"", 60000);
    EXPECT_NE(output.find(L"[  PASSED  ] 1 test"), std::wstring::npos) << std::string(output.begin(), output.end());
}

TEST(SystemProxyText, RoundTripKeepsAwkwardValues) {
    plat::SystemProxySettings s;
    s.mode = "auto";
    s.autoconfigUrl = "http://a/p.pac?x=\t\\n";
    s.ignoreHosts = {"a\nb", "", "c"};
    s.httpHost = "h";
    s.httpPort = 65535;
    plat::SystemProxySettings back;
    ASSERT_TRUE(plat::ParseSystemProxy(plat::SerializeSystemProxy(s), back));
    EXPECT_EQ(back.mode, s.mode);
    EXPECT_EQ(back.autoconfigUrl, s.autoconfigUrl);
    EXPECT_EQ(back.ignoreHosts, s.ignoreHosts);
    EXPECT_EQ(back.httpPort, 65535);
    EXPECT_FALSE(plat::ParseSystemProxy("mode\tweird\n", back));
    EXPECT_FALSE(plat::ParseSystemProxy("mode\tnone\nhttp-port\t70000\n", back));
}

}  // namespace
