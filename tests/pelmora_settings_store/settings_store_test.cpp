// The desktop's settings store (GSettings' keyfile backend in a private
// folder) used the way the client uses it: the window thread asks first which
// store it is (the client lock) and runs the default main loop, the engine
// thread writes the proxy, and other programs rewrite the store's file. Each
// test is a process of its own, so the first use is always the client's.
#include "services/system/ClientLock.h"
#include "services/system/NetSettings.h"

#include "plat/net.h"
#include "services/settings/Globals.h"
#include "pelmora_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <gio/gio.h>

#include "keyfile_settings.h"

using pelmora_test::ReadAll;
using pelmora_test::TempFolder;
using pelmora_test::WriteAll;

namespace {

TempFolder* ConfigFolder() { return pelmora_test::KeyfileSettingsFolder(); }
const bool kConfigured = ConfigFolder() != nullptr;

std::string KeyfilePath() { return ConfigFolder()->File("glib-2.0/settings/keyfile"); }

// Another program's write: a whole new file put in place by a rename, as
// GLib and editors do, holding a proxy of its own and a key of another
// schema that the client never reads.
void WriteFromOutside(int round) {
    const std::string path = KeyfilePath();
    const std::string next = path + ".outside";
    WriteAll(next, "[system/proxy]\nmode='auto'\nautoconfig-url='http://outside.example/" + std::to_string(round) +
                       ".pac'\n\n[org/example/other]\nround=" + std::to_string(round) + "\n");
    std::filesystem::rename(next, path);
}

// Waits until the store reads what the outside write of this round left.
bool StoreSees(int round, std::chrono::milliseconds limit) {
    const std::string url = "http://outside.example/" + std::to_string(round) + ".pac";
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        plat::SystemProxySettings s;
        if (plat::ReadSystemProxy(s) && s.mode == "auto" && s.autoconfigUrl == url) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// GLib's complaints (such as g_key_file_clear's runtime check) while a test
// runs: the first one is kept.
class GlibComplaints {
public:
    GlibComplaints() {
        for (const char* domain : {"GLib", "GLib-GIO"})
            handlers_.emplace_back(domain,
                                   g_log_set_handler(domain,
                                                     static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING |
                                                                                 G_LOG_LEVEL_CRITICAL),
                                                     &GlibComplaints::Heard, this));
    }
    ~GlibComplaints() {
        for (auto& [domain, id] : handlers_) g_log_remove_handler(domain, id);
    }
    std::string First() {
        std::lock_guard lock(mu_);
        return first_;
    }

private:
    static void Heard(const gchar* domain, GLogLevelFlags, const gchar* message, gpointer self) {
        auto* me = static_cast<GlibComplaints*>(self);
        std::lock_guard lock(me->mu_);
        if (me->first_.empty()) me->first_ = std::string(domain) + ": " + message;
    }
    std::vector<std::pair<const char*, guint>> handlers_;
    std::mutex mu_;
    std::string first_;
};

class SettingsStore : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(kConfigured);
        // The client's first use, on its window thread.
        ASSERT_NE(lock_.Acquire(), ClientLock::State::HeldElsewhere);
        if (!plat::SystemProxyAvailable())
            GTEST_SKIP() << "the org.gnome.system.proxy schemas are not installed (gsettings-desktop-schemas)";
        savedDbPath_ = g_strConfigDbPath;
        g_strConfigDbPath = tmp_.WFile("config.db");
        plat::SystemProxySettings none;
        none.mode = "none";
        ASSERT_TRUE(plat::WriteSystemProxy(none));
        ASSERT_NE(ReadAll(KeyfilePath()).find("mode='none'"), std::string::npos) << KeyfilePath();
    }
    void TearDown() override {
        lock_.Release();
        g_strConfigDbPath = savedDbPath_;
    }

    ClientLock lock_;
    TempFolder tmp_;
    std::wstring savedDbPath_;
};

// Nobody runs the default main context here, as in a program without a
// window: the store still follows its file.
TEST_F(SettingsStore, FollowsItsFileWithoutTheCallersMainLoop) {
    WriteFromOutside(1);
    EXPECT_TRUE(StoreSees(1, std::chrono::seconds(5)));
    WriteFromOutside(2);
    EXPECT_TRUE(StoreSees(2, std::chrono::seconds(5)));
}

// The crash seen with Connect/Disconnect clicked over and over: the window
// thread pumps the default main context, the engine thread sets and clears
// the proxy, and the store's file keeps changing under both. Afterwards the
// store writes whole, readable files again and loses nobody's keys.
TEST_F(SettingsStore, ClientWritesWhileItsFileChangesKeepEveryKey) {
    GlibComplaints complaints;
    std::atomic<bool> stop{false};
    std::atomic<bool> engineDone{false};
    std::thread window([&] {
        while (!stop) g_main_context_iteration(nullptr, TRUE);
    });
    std::thread outside([&] {
        for (int round = 0; !engineDone; ++round) {
            WriteFromOutside(round);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    for (int round = 0; round < 30; ++round) {
        SetConnectionProxyServer(L"127.0.0.1:8118", true);
        SetConnectionProxyServer(L"", false);
    }
    engineDone = true;
    outside.join();

    // The store takes up the last outside write before the client's next.
    WriteFromOutside(1000);
    EXPECT_TRUE(StoreSees(1000, std::chrono::seconds(5)));
    EXPECT_EQ(SetConnectionProxyServer(L"127.0.0.1:8118", true), 1);
    stop = true;
    g_main_context_wakeup(nullptr);
    window.join();

    plat::SystemProxySettings s;
    ASSERT_TRUE(plat::ReadSystemProxy(s));
    EXPECT_EQ(s.mode, "manual");
    EXPECT_EQ(s.httpHost, "127.0.0.1");
    EXPECT_EQ(s.httpPort, 8118);
    EXPECT_EQ(s.httpsHost, "127.0.0.1");
    EXPECT_EQ(s.httpsPort, 8118);
    // What other programs read: the file itself, whole.
    const std::string text = ReadAll(KeyfilePath());
    GKeyFile* file = g_key_file_new();
    ASSERT_TRUE(g_key_file_load_from_data(file, text.data(), text.size(), G_KEY_FILE_NONE, nullptr)) << text;
    auto value = [&](const char* group, const char* key) {
        gchar* v = g_key_file_get_value(file, group, key, nullptr);
        std::string out = v ? v : "";
        g_free(v);
        return out;
    };
    EXPECT_EQ(value("system/proxy", "mode"), "'manual'") << text;
    EXPECT_EQ(value("system/proxy/http", "host"), "'127.0.0.1'") << text;
    EXPECT_EQ(value("system/proxy/http", "port"), "8118") << text;
    EXPECT_EQ(value("system/proxy/https", "port"), "8118") << text;
    EXPECT_EQ(value("org/example/other", "round"), "1000") << text;
    g_key_file_free(file);
    EXPECT_EQ(complaints.First(), "");
}

}  // namespace
