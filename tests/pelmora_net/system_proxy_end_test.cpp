// The client ended between two writes of the keyfile store (an end signal,
// a kill): whatever write was the last, the desktop holds a whole proxy
// setting, never a mode with another setting's values, and the next start
// gives the user's own settings back.
#include "services/system/NetSettings.h"

#include "plat/net.h"
#include "plat/text.h"
#include "services/system/ChildProcess.h"
#include "services/settings/Globals.h"
#include "pelmora_test_support.h"

#include <gtest/gtest.h>

#include <gio/gio.h>

#include <atomic>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <string_view>
#include <unistd.h>

#include "keyfile_settings.h"

namespace {

// Writes of the store's file still allowed before the process ends on the
// spot, as if killed right after the last; -1: no end.
std::atomic<int> g_storeWritesLeft{-1};

}  // namespace

// GIO puts each write of the keyfile in place with rename(): this one counts
// them. Everything else passes straight through.
extern "C" int rename(const char* from, const char* to) {
    using Rename = int (*)(const char*, const char*);
    static const Rename real = reinterpret_cast<Rename>(::dlsym(RTLD_NEXT, "rename"));
    const int result = real(from, to);
    if (result == 0 && g_storeWritesLeft.load() > 0 && std::string_view(to).ends_with("/glib-2.0/settings/keyfile") &&
        --g_storeWritesLeft == 0)
        ::_exit(0);
    return result;
}

namespace {

using pelmora_test::TempFolder;

const bool kEndStoreConfigured = pelmora_test::KeyfileSettingsFolder() != nullptr;
constexpr const char* kClientPac = "http://127.0.0.1:8012/proxy.pac";

using pelmora_test::ManualProxy;

struct Scene {
    const char* name;
    plat::SystemProxySettings user;
    bool pac;  // the client sets its auto-config, else its manual proxy
};

std::vector<Scene> Scenes() {
    plat::SystemProxySettings none;
    none.mode = "none";
    plat::SystemProxySettings userPac;
    userPac.mode = "auto";
    userPac.autoconfigUrl = "http://wpad.corp.example/wpad.dat";
    return {{"none-pac", none, true},
            {"none-manual", none, false},
            {"manual-pac", ManualProxy("proxy.corp.example", 3128), true},
            {"manual-manual", ManualProxy("proxy.corp.example", 3128), false},
            {"auto-manual", userPac, false}};
}

// The same proxy in effect: the mode and what that mode uses.
bool Active(const plat::SystemProxySettings& a, const plat::SystemProxySettings& b) {
    if (a.mode != b.mode) return false;
    if (a.mode == "auto") return a.autoconfigUrl == b.autoconfigUrl;
    if (a.mode == "manual")
        return a.httpHost == b.httpHost && a.httpPort == b.httpPort && a.httpsHost == b.httpsHost &&
               a.httpsPort == b.httpsPort;
    return true;
}

std::string Describe(const plat::SystemProxySettings& s) {
    return "mode " + s.mode + " pac '" + s.autoconfigUrl + "' http " + s.httpHost + ":" + std::to_string(s.httpPort) +
           " https " + s.httpsHost + ":" + std::to_string(s.httpsPort);
}

// Whole: the user's setting, the client's, or no proxy.
::testing::AssertionResult Whole(const plat::SystemProxySettings& s, const Scene& scene) {
    const auto active = Active;
    plat::SystemProxySettings client;
    client.mode = scene.pac ? "auto" : "manual";
    client.autoconfigUrl = scene.pac ? kClientPac : "";
    if (!scene.pac) client = ManualProxy("127.0.0.1", 8118);
    if (s.mode == "none" || active(s, scene.user) || active(s, client)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << Describe(s);
}

// The proxy keys of a keyfile store's file, read as another program would
// (a key not there has the schema's default).
bool ReadStoreFile(const std::string& path, plat::SystemProxySettings& s) {
    GKeyFile* keys = g_key_file_new();
    if (!g_key_file_load_from_file(keys, path.c_str(), G_KEY_FILE_NONE, nullptr)) {
        g_key_file_free(keys);
        return false;
    }
    auto value = [&](const char* group, const char* key) -> GVariant* {
        gchar* text = g_key_file_get_value(keys, group, key, nullptr);
        GVariant* v = text ? g_variant_parse(nullptr, text, nullptr, nullptr, nullptr) : nullptr;
        g_free(text);
        return v;
    };
    auto text = [&](const char* group, const char* key, const char* fallback) {
        GVariant* v = value(group, key);
        std::string out = v && g_variant_is_of_type(v, G_VARIANT_TYPE_STRING) ? g_variant_get_string(v, nullptr)
                                                                              : fallback;
        if (v) g_variant_unref(v);
        return out;
    };
    auto number = [&](const char* group, const char* key, int32_t fallback) {
        GVariant* v = value(group, key);
        int32_t out = v && g_variant_is_of_type(v, G_VARIANT_TYPE_INT32) ? g_variant_get_int32(v) : fallback;
        if (v) g_variant_unref(v);
        return out;
    };
    s = plat::SystemProxySettings();
    s.mode = text("system/proxy", "mode", "none");
    s.autoconfigUrl = text("system/proxy", "autoconfig-url", "");
    s.httpHost = text("system/proxy/http", "host", "");
    s.httpPort = number("system/proxy/http", "port", 8080);
    s.httpsHost = text("system/proxy/https", "host", "");
    s.httpsPort = number("system/proxy/https", "port", 0);
    g_key_file_free(keys);
    return true;
}

// Where the client is ended: while it points the desktop at itself (the
// connect), or while it gives the user's settings back (the disconnect).
enum class Phase { Connect, Disconnect };

// The child's part: the user's settings, the client's connect, then its
// disconnect, ended after the given number of writes of the store in the
// phase named.
TEST(SystemProxyEnd, Child) {
    const char* store = std::getenv("PELMORA_TEST_STORE_FOLDER");
    const char* records = std::getenv("PELMORA_TEST_RECORD_FOLDER");
    const char* cut = std::getenv("PELMORA_TEST_CUT_AFTER");
    const char* scene = std::getenv("PELMORA_TEST_SCENE");
    const char* phase = std::getenv("PELMORA_TEST_PHASE");
    if (!store || !records || !cut || !scene || !phase) GTEST_SKIP() << "run by the test below";
    // Before anything reads the configuration folder.
    ::setenv("XDG_CONFIG_HOME", store, 1);
    const std::string db = std::string(records) + "/client/config.db";
    g_strConfigDbPath = std::wstring(db.begin(), db.end());
    ASSERT_TRUE(plat::SystemProxyAvailable());
    const std::vector<Scene> scenes = Scenes();
    const Scene& s = scenes.at(std::atoi(scene));
    ASSERT_TRUE(plat::WriteSystemProxy(s.user));
    const bool inConnect = std::atoi(phase) == static_cast<int>(Phase::Connect);
    if (inConnect) g_storeWritesLeft = std::atoi(cut);
    ASSERT_EQ(s.pac ? SetConnectionAutoConfigUrl(plat::Utf8ToWide(kClientPac), true)
                    : SetConnectionProxyServer(L"127.0.0.1:8118", true),
              1);
    if (inConnect) {
        // Connected, and ended without a disconnect.
        std::printf("connect finished\n");
        return;
    }
    g_storeWritesLeft = std::atoi(cut);
    EXPECT_EQ(RestoreSystemProxy(), ProxyRestore::Done);
    g_storeWritesLeft = -1;
    std::printf("restore finished\n");
}

// Every end between two writes leaves a whole setting; the next start then
// gives the user's settings back, whether the end came while the client
// pointed the desktop at itself or while it gave the user's settings back.
TEST(SystemProxyEnd, EveryEndBetweenTwoWritesLeavesAWholeSettingThatTheNextStartGivesBack) {
    ASSERT_TRUE(kEndStoreConfigured);
    if (std::getenv("PELMORA_TEST_STORE_FOLDER")) GTEST_SKIP() << "the child's run";
    if (!plat::SystemProxyAvailable())
        GTEST_SKIP() << "the org.gnome.system.proxy schemas are not installed (gsettings-desktop-schemas)";
    std::error_code ec;
    const std::string self = std::filesystem::read_symlink("/proc/self/exe", ec).string();
    ASSERT_FALSE(self.empty());
    // The children write this process's own store; this process then starts
    // as the client's next run does, on the records each child left.
    const std::string store = pelmora_test::KeyfileSettingsFolder()->Path();
    const std::wstring savedDb = g_strConfigDbPath;
    const std::vector<Scene> scenes = Scenes();
    for (Phase phase : {Phase::Disconnect, Phase::Connect}) {
        SCOPED_TRACE(phase == Phase::Connect ? "ended in the connect" : "ended in the disconnect");
        for (size_t index = 0; index < scenes.size(); ++index) {
            SCOPED_TRACE(scenes[index].name);
            // The connect's ends, once for a proxy of the user's of either kind.
            if (phase == Phase::Connect && scenes[index].user.mode == "none") continue;
            bool finished = false;
            for (int cut = 1; cut <= 40 && !finished && !HasFailure(); ++cut) {
                SCOPED_TRACE(cut);
                TempFolder records;
                std::wstring output = RunCommandCaptureOutput(
                    {L"/usr/bin/env", L"PELMORA_TEST_STORE_FOLDER=" + plat::Utf8ToWide(store),
                     L"PELMORA_TEST_RECORD_FOLDER=" + plat::Utf8ToWide(records.Path()),
                     L"PELMORA_TEST_CUT_AFTER=" + std::to_wstring(cut),
                     L"PELMORA_TEST_SCENE=" + std::to_wstring(index),
                     L"PELMORA_TEST_PHASE=" + std::to_wstring(static_cast<int>(phase)), plat::Utf8ToWide(self),
                     L"--gtest_filter=SystemProxyEnd.Child"},
                    L"", 60000);
                const std::string text = plat::WideToUtf8(output);
                ASSERT_EQ(text.find("FAILED"), std::string::npos) << text;
                finished = text.find(phase == Phase::Connect ? "connect finished" : "restore finished") !=
                           std::string::npos;
                // What other programs read now: the file itself.
                const std::string file = store + "/glib-2.0/settings/keyfile";
                plat::SystemProxySettings s;
                ASSERT_TRUE(ReadStoreFile(file, s));
                EXPECT_TRUE(Whole(s, scenes[index]));
                // The next start.
                const std::string db = records.File("client/config.db");
                g_strConfigDbPath = std::wstring(db.begin(), db.end());
                EXPECT_EQ(RestoreLeftoverSystemProxy(), ProxyRestore::Done);
                g_strConfigDbPath = savedDb;
                ASSERT_TRUE(ReadStoreFile(file, s));
                EXPECT_TRUE(Active(s, scenes[index].user)) << "after the next start: " << Describe(s);
                EXPECT_FALSE(std::filesystem::exists(records.File("client/system-proxy.saved")));
            }
            if (!HasFailure()) {
                EXPECT_TRUE(finished) << "the client took more writes than expected";
            }
        }
    }
}

}  // namespace
