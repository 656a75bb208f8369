/*
 * Exercises the settings store through its free functions, with each test pointing
 * g_strConfigDbPath at a fresh temporary folder so every case starts with no database file. The
 * fixture makes the config folder and sets the environment before any store call, then clears the
 * path afterwards. RawValue opens the file directly with plat::Database to see the bytes the store
 * really wrote. The tests cover defaults and fallbacks, typed getters, quoting, concurrent
 * writers, protected values, app box rows and the table schemas. They also cover CheckConfigDb,
 * which sorts a store at start-up into Ok, Damaged, Unwritable or InUse.
 */
#include "pelmora_test_support.h"
#include "plat/db.h"
#include "plat/text.h"
#include "services/settings/ConfigDb.h"
#include "services/settings/Globals.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sys/wait.h>
#include <unistd.h>
#include <sys/stat.h>
#include <thread>

using pelmora_test::TempFolder;

namespace {

class ConfigDbTest : public ::testing::Test {
protected:
    // The config folder must exist before the first store call, because a store path inside a
    // missing folder fails to open. XDG_CONFIG_HOME is pointed into the temp folder and the
    // session bus variable is removed, so the code under test sees neither a real config home nor
    // a desktop session.
    void SetUp() override {
        ::mkdir(temp.File("config").c_str(), 0700);
        // The store functions take the path from this global on each call, so a test can repoint
        // it partway through and the next call uses the new place.
        g_strConfigDbPath = temp.WFile("config/config.db");
        ::setenv("XDG_CONFIG_HOME", temp.File("xdg").c_str(), 1);
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    // With an empty path every getter returns its fallback, so a later test that forgets to set
    // the path cannot read this test's file.
    void TearDown() override { g_strConfigDbPath.clear(); }

    // Gives the text exactly as stored, with no typed getter or protection in between. A missing
    // row gives the marker "<absent>", which can never be confused with an empty stored value.
    std::string RawValue(const std::string& key) {
        plat::Database db(temp.File("config/config.db"));
        plat::Statement s(db);
        s.Prepare(std::string("SELECT keyValue FROM key_value WHERE keyName = ?1"));
        s.BindText(1, key);
        return s.FetchRow() ? s.GetColumnString("keyValue") : "<absent>";
    }

    TempFolder temp;
};

// Only the file's existence matters here: no row is stored, so each getter returns the default it
// is handed.
TEST_F(ConfigDbTest, FreshDatabaseGivesDefaults) {
    EXPECT_EQ(GetKeyValueInt(ConfigKey::CheckWebServerSpan, ConfigDefault::CheckWebServerSpan), 7);
    EXPECT_EQ(GetKeyValue(ConfigKey::PrimaryDns, ConfigDefault::PrimaryDns), L"");
    EXPECT_TRUE(GetKeyValueBool(ConfigKey::GlobalProxy, true));
    // The 64-bit getter takes no default and reads a missing key as 0.
    EXPECT_EQ(GetKeyValueInt64(ConfigKey::LoginTime), 0);
    EXPECT_FALSE(HasKeyValue(ConfigKey::OnCloseExit));
    // The store is created on first use with mode 0600, so only its owner can read or write it.
    struct stat st {};
    ASSERT_EQ(::stat(temp.File("config/config.db").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(ConfigDbTest, UnusableDatabaseGivesFallbacksAndFailures) {
    // The folder is never created, so every open fails; reads must fall back and writes must
    // return false rather than throw.
    g_strConfigDbPath = temp.WFile("no-such-folder/config.db");
    EXPECT_EQ(GetKeyValue(ConfigKey::PrimaryDns, ConfigDefault::PrimaryDns), L"8.8.8.8");
    EXPECT_EQ(GetKeyValueInt(ConfigKey::ObscureMode, 1), 1);
    EXPECT_FALSE(SetKeyValue(L"k", L"v"));
    EXPECT_FALSE(HasKeyValue(L"k"));
    // The vector is filled beforehand to show that a failed load neither clears nor resizes it.
    std::vector<AppBoxRecord> records(1);
    EXPECT_FALSE(LoadAppBoxRecords(records, L""));
    EXPECT_EQ(records.size(), 1u);
    EXPECT_FALSE(InsertAppBoxRecord(AppBoxRecord{}));
    EXPECT_FALSE(DeleteAppBoxRecord(L"x"));
    // An empty path counts as unusable too.
    g_strConfigDbPath.clear();
    EXPECT_EQ(GetKeyValue(L"k", L"fb"), L"fb");
}

// A second write to the same key replaces the value. Counting the rows by name would catch a store
// that appended a duplicate row instead.
TEST_F(ConfigDbTest, SetTwiceKeepsOneRowWithTheSecondValue) {
    EXPECT_TRUE(SetKeyValue(L"Account", L"first"));
    EXPECT_TRUE(SetKeyValue(L"Account", L"second"));
    EXPECT_EQ(GetKeyValue(L"Account", L""), L"second");
    plat::Database db(temp.File("config/config.db"));
    plat::Statement s(db);
    s.Prepare(std::string("SELECT count(*) AS c FROM key_value WHERE keyName = 'Account'"));
    ASSERT_TRUE(s.FetchRow());
    EXPECT_EQ(s.GetColumnInt("c"), 1);
}

TEST_F(ConfigDbTest, ValuesRoundTripUnchanged) {
    // The values cover single and double quotes, SQL text that must be stored literally, a
    // character outside the Basic Multilingual Plane, CRLF, and the empty string. The empty string
    // must read back as itself and not as the fallback.
    const std::wstring values[] = {L"it's", L"say \"hi\"", L"'); DROP TABLE key_value; --", L"\u4E2D\U0001F600",
                                   L"line\r\nbreak", L""};
    for (const auto& v : values) {
        ASSERT_TRUE(SetKeyValue(L"Value", v));
        EXPECT_EQ(GetKeyValue(L"Value", L"fallback"), v);
    }
    // Keys are bound as parameters as well, so quotes in a key name must also round-trip.
    EXPECT_TRUE(SetKeyValue(L"key'\"", L"x"));
    EXPECT_EQ(GetKeyValue(L"key'\"", L""), L"x");
}

// The table pins down how each typed getter parses a stored string. Int and int64 read the leading
// number after spaces, for example "  42abc" gives 42. Text with no number, such as "abc" or
// "true", gives 0. Only the empty string gives the int fallback of 5. Bool is true only for "1",
// or for the fallback when the value is empty. "99999999999" saturates to 2147483647 as an int but
// stays whole as an int64.
TEST_F(ConfigDbTest, TypedGetters) {
    struct Case {
        const wchar_t* stored;
        int asInt;
        bool asBool;
        int64_t asInt64;
    };
    const Case cases[] = {
        {L"1", 1, true, 1},           {L"true", 0, false, 0},      {L"", 5, true, 0},
        {L"0", 0, false, 0},          {L"  42abc", 42, false, 42}, {L"-3", -3, false, -3},
        {L"abc", 0, false, 0},        {L"99999999999", 2147483647, false, INT64_C(99999999999)},
    };
    // Each case overwrites the same key, so every reading sees only that case's stored text.
    for (const auto& c : cases) {
        ASSERT_TRUE(SetKeyValue(L"K", c.stored));
        EXPECT_EQ(GetKeyValueInt(L"K", 5), c.asInt) << c.stored;
        EXPECT_EQ(GetKeyValueBool(L"K", true), c.asBool) << c.stored;
        EXPECT_EQ(GetKeyValueInt64(L"K"), c.asInt64) << c.stored;
    }
    // Booleans are stored as the text "1" or "0".
    EXPECT_TRUE(SetKeyValueBool(L"B", true));
    EXPECT_EQ(GetKeyValue(L"B", L""), L"1");
    EXPECT_TRUE(SetKeyValueBool(L"B", false));
    EXPECT_EQ(GetKeyValue(L"B", L""), L"0");
    // A stored "0" still counts as present: HasKeyValue tests whether the row exists, not whether
    // the value is true.
    EXPECT_TRUE(HasKeyValue(L"B"));
}

// 4102444800 is larger than 2147483647, so a 32-bit store would corrupt it. -1, INT64_MAX and 0
// test the sign and the extremes.
TEST_F(ConfigDbTest, TimeStampsAfter2038) {
    const int64_t stamps[] = {INT64_C(4102444800), INT64_C(-1), INT64_MAX, 0};
    for (int64_t t : stamps) {
        ASSERT_TRUE(SetKeyValueInt(ConfigKey::UpdateWebServerTime, t));
        EXPECT_EQ(GetKeyValueInt64(ConfigKey::UpdateWebServerTime), t);
    }
}

// Four threads write 25 keys each, two writes per key, for 200 writes over 125 distinct keys. The
// 25 shared keys are created by all four threads at once, so a racing insert of the same new key
// must still report success.
TEST_F(ConfigDbTest, ConcurrentWritersLoseNothing) {
    constexpr int kThreads = 4, kKeys = 25;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int k = 0; k < kKeys; ++k) {
                // Every thread writes every key (the same new keys at once) and one of its own.
                EXPECT_TRUE(SetKeyValue(L"shared" + std::to_wstring(k), L"v"));
                EXPECT_TRUE(SetKeyValue(L"own" + std::to_wstring(t) + L"_" + std::to_wstring(k), L"x"));
            }
        });
    // All the writers finish before any value is read back, so every key has had its last write.
    for (auto& th : threads) th.join();
    for (int k = 0; k < kKeys; ++k) {
        // Every write used the same value, so each read has exactly one right answer, whichever
        // thread wrote last.
        EXPECT_EQ(GetKeyValue(L"shared" + std::to_wstring(k), L""), L"v");
        for (int t = 0; t < kThreads; ++t)
            EXPECT_EQ(GetKeyValue(L"own" + std::to_wstring(t) + L"_" + std::to_wstring(k), L""), L"x");
    }
}

// The raw text must begin with the "v1:" prefix and contain no part of the plain text. Reading it
// through the protected getter still gives the original, including its non-ASCII character.
TEST_F(ConfigDbTest, ProtectedValuesNeverStoredInClear) {
    ASSERT_TRUE(SetKeyValueProtected(ConfigKey::Password, L"s3cret-\u4E2D"));
    std::string raw = RawValue("Password");
    EXPECT_EQ(raw.find("s3cret"), std::string::npos);
    // rfind with a start position of 0 can only match at 0, so comparing the result with 0 tests
    // for the prefix.
    EXPECT_EQ(raw.rfind("v1:", 0), 0u);
    EXPECT_EQ(GetKeyValueProtected(ConfigKey::Password), L"s3cret-\u4E2D");
    // A clear or damaged stored value reads as empty, never as itself.
    ASSERT_TRUE(SetKeyValue(ConfigKey::VpnPassword, L"plain"));
    // The value was written in clear with SetKeyValue, so the protected getter cannot decode it
    // and returns an empty string.
    EXPECT_EQ(GetKeyValueProtected(ConfigKey::VpnPassword), L"");
    // An empty protected value is stored as an empty raw string rather than as an encoded empty
    // value.
    EXPECT_TRUE(SetKeyValueProtected(ConfigKey::VpnPassword, L""));
    EXPECT_EQ(RawValue("VpnPassword"), "");
}

// Two records with different ids are inserted. A third insert reuses the first id with a new file
// name and must be refused without changing the stored row.
TEST_F(ConfigDbTest, AppBoxRows) {
    AppBoxRecord a;
    a.id = L"0123456789abcdef0123456789abcdef";
    a.fileName = L"App's \"name\"";
    a.filePath = L"/opt/app/bin/app";
    a.comments = L"\u4E2D";
    a.createdTime = INT64_C(4102444800);
    AppBoxRecord b = a;
    b.id = L"fedcba9876543210fedcba9876543210";
    b.fileName = L"B";
    EXPECT_TRUE(InsertAppBoxRecord(a));
    EXPECT_TRUE(InsertAppBoxRecord(b));
    AppBoxRecord dup = a;
    dup.fileName = L"changed";
    EXPECT_FALSE(InsertAppBoxRecord(dup));

    std::vector<AppBoxRecord> all;
    ASSERT_TRUE(LoadAppBoxRecords(all, L""));
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].fileName, a.fileName);  // unchanged by the refused duplicate
    EXPECT_EQ(all[0].comments, a.comments);
    EXPECT_EQ(all[0].createdTime, a.createdTime);
    EXPECT_EQ(all[1].id, b.id);

    // A load filtered by id replaces the vector's five pre-filled entries with the single match.
    std::vector<AppBoxRecord> one(5);
    ASSERT_TRUE(LoadAppBoxRecords(one, b.id));
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].fileName, L"B");

    // An id with no row still reports success but leaves the vector as it was, three entries,
    // unlike a full load, which replaces the contents.
    std::vector<AppBoxRecord> untouched(3);
    EXPECT_TRUE(LoadAppBoxRecords(untouched, L"not-stored"));
    EXPECT_EQ(untouched.size(), 3u);

    EXPECT_TRUE(DeleteAppBoxRecord(a.id));
    // Deleting a row that no longer exists still succeeds, since the statement ran without error.
    EXPECT_TRUE(DeleteAppBoxRecord(a.id));  // no row: still ran
    // Reusing the vector shows that a full load replaces its earlier two entries rather than
    // appending to them.
    ASSERT_TRUE(LoadAppBoxRecords(all, L""));
    EXPECT_EQ(all.size(), 1u);
}

// With nothing stored, the reply key and the transfer settings have fixed defaults. After writing
// new values, a stored 3 replaces the connect time-out, but a stored 0 for the low-speed time is
// ignored and 30 stays.
TEST_F(ConfigDbTest, ConnectionSettingsHaveDefaults) {
    EXPECT_EQ(GetApiReplyKey(), "0123456789abcdefghijklmn");
    TransferSettings s = LoadTransferSettings();
    EXPECT_EQ(s.caBundle, "");
    EXPECT_EQ(s.connectTimeout, 10);
    EXPECT_EQ(s.lowSpeedTime, 30);
    EXPECT_EQ(s.lowSpeedLimit, 1);
    // The results of these writes are not checked here; a failed write would show up as a default
    // in the expectations below.
    SetKeyValue(ConfigKey::ApiReplyKey, L"abcdefghijklmnopqrstuvwx");
    SetKeyValue(ConfigKey::HttpCaBundle, L"/etc/ca.pem");
    SetKeyValue(ConfigKey::HttpConnectTimeout, L"3");
    SetKeyValue(ConfigKey::HttpLowSpeedTime, L"0");  // never switches the limit off
    s = LoadTransferSettings();
    EXPECT_EQ(GetApiReplyKey(), "abcdefghijklmnopqrstuvwx");
    EXPECT_EQ(s.caBundle, "/etc/ca.pem");
    EXPECT_EQ(s.connectTimeout, 3);
    EXPECT_EQ(s.lowSpeedTime, 30);
}

// The stored RouteMode of 3 has no effect. Each result depends only on the global before the call:
// 2 stays 2 and returns true, 1 becomes 0 and returns true, and a following call on 0 returns
// false.
TEST_F(ConfigDbTest, RouteModeComesFromTheProcess) {
    SetKeyValue(ConfigKey::RouteMode, L"3");
    g_nRouteMode = 2;
    EXPECT_TRUE(LoadRouteMode());
    EXPECT_EQ(g_nRouteMode, 2);
    g_nRouteMode = 1;
    EXPECT_TRUE(LoadRouteMode());
    EXPECT_EQ(g_nRouteMode, 0);
    EXPECT_FALSE(LoadRouteMode());
    // Puts the global back to 2 after this test changed it.
    g_nRouteMode = 2;
}

TEST_F(ConfigDbTest, SchemaOfTheFiveTables) {
    plat::Database db(temp.File("config/config.db"));
    const std::pair<const char*, const char*> tables[] = {
        {ConfigSchema::KeyValue, "key_value"},   {ConfigSchema::AppBox, "app_box"},
        {ConfigSchema::WebServer, "web_server"}, {ConfigSchema::WebDomain, "web_domain"},
        {ConfigSchema::MailServer, "mail_server"},
    };
    const std::map<std::string, std::string> columns = {
        {"key_value", "keyName,keyValue"},
        {"app_box", "id,fileName,filePath,fileVersion,fileDescription,internalName,legalTradeMarks,"
                    "originalFileName,productName,productVersion,companyName,comments,createdTime"},
        {"web_server", "id,server,useSSL,http_port,https_port,context,delay"},
        {"web_domain", "id,url,delay"},
        {"mail_server", "id,protocal,host,port,useSSL,account,password"},
    };
    // Each schema statement runs twice, and its column names are then listed in declared order.
    for (const auto& [sql, name] : tables) {
        db.Exec(sql);
        // Running the statement a second time must not fail.
        db.Exec(sql);  // IF NOT EXISTS: running it again changes nothing
        plat::Statement info(db);
        info.Prepare(std::string("SELECT name FROM pragma_table_info(?1)"));
        info.BindText(1, std::string(name));
        std::string names;
        while (info.FetchRow()) names += (names.empty() ? "" : ",") + info.GetColumnString("name");
        EXPECT_EQ(names, columns.at(name)) << name;
    }
}

// ---- A damaged or unwritable store at start-up ----

std::string ReadFile(const std::string& path) {
    // A file that cannot be opened reads as an empty string, because a stream that failed to open
    // yields no characters.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& bytes) {
    // Truncating makes the file hold exactly these bytes, even when it was longer before.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A store of several pages, as a user's would be after some use.
std::string WellUsedStore(const std::string& path) {
    // 200 values of 200 characters each make about 40,000 characters of data, so the file is well
    // over the 8192 bytes the test requires.
    for (int i = 0; i < 200; ++i) EXPECT_TRUE(SetKeyValue(L"key" + std::to_wstring(i), std::wstring(200, L'v')));
    return ReadFile(path);
}

// Each case starts from an empty folder, writes the damaged bytes and a stale journal beside them,
// then runs the check. The store must be reported Damaged with a reason and kept byte for byte
// under a dated name. The journal must be gone, a fresh store must take writes, and a second check
// must report Ok.
TEST_F(ConfigDbTest, ADamagedStoreIsKeptAsideUnderADatedNameAndAFreshOneUsed) {
    const std::string path = temp.File("config/config.db");
    const std::string good = WellUsedStore(path);
    ASSERT_GT(good.size(), 8192u);
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {{"garbage", std::string(5000, '\x5a')},
                 {"cut inside the header", good.substr(0, 60)},
                 {"cut after the first pages", good.substr(0, good.size() / 2)},
                 {"pages overwritten", good.substr(0, 4096) + std::string(good.size() - 4096, '\xff')}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removing everything keeps the previous case's kept copy and fresh store from affecting
        // this case.
        for (const auto& entry : std::filesystem::directory_iterator(temp.File("config")))
            std::filesystem::remove(entry.path());
        WriteFile(path, c.bytes);
        WriteFile(path + "-journal", "stale journal");
        const ConfigDbState state = CheckConfigDb();
        ASSERT_EQ(state.kind, ConfigDbState::Kind::Damaged);
        EXPECT_FALSE(state.reason.empty());
        // Kept with its bytes under a name that tells the day.
        char day[16];
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        ::localtime_r(&now, &local);
        // The date is formatted as YYYYMMDD in local time, so the kept name is expected to start
        // with the path, then ".damaged-", then that date.
        std::strftime(day, sizeof(day), "%Y%m%d", &local);
        const std::string kept(state.keptAs.begin(), state.keptAs.end());
        EXPECT_EQ(kept.rfind(path + ".damaged-" + day, 0), 0u) << kept;
        EXPECT_EQ(ReadFile(kept), c.bytes);
        // No journal is left to be played into the fresh file.
        EXPECT_FALSE(std::filesystem::exists(path + "-journal"));
        // A fresh store in its place.
        EXPECT_TRUE(SetKeyValue(L"k", L"v"));
        EXPECT_EQ(GetKeyValue(L"k", L"fb"), L"v");
        EXPECT_EQ(CheckConfigDb().kind, ConfigDbState::Kind::Ok);
    }
}

// The check runs once before any file exists and once after a write. Both must report Ok, and the
// folder must end up holding only the store itself, with no kept copy and no journal.
TEST_F(ConfigDbTest, AHealthyStoreIsLeftAlone) {
    EXPECT_EQ(CheckConfigDb().kind, ConfigDbState::Kind::Ok);  // none yet
    ASSERT_TRUE(SetKeyValue(L"k", L"v"));
    const ConfigDbState state = CheckConfigDb();
    EXPECT_EQ(state.kind, ConfigDbState::Kind::Ok);
    EXPECT_TRUE(state.keptAs.empty());
    EXPECT_EQ(GetKeyValue(L"k", L"fb"), L"v");
    size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(temp.File("config"))) ++files;
    EXPECT_EQ(files, 1u);
}

// The check as another user would meet it: run in a child that gives up
// root (permissions do not bind root).
ConfigDbState CheckAsUser() {
    int fds[2];
    if (::pipe(fds) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        // The group is changed before the user, because once the user id has dropped from root the
        // process may no longer change its group.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
        const ConfigDbState state = CheckConfigDb();
        const std::string out = std::to_string(static_cast<int>(state.kind)) + "\n" + plat::WideToUtf8(state.place);
        // _exit ends the child without running the parent's atexit handlers or gtest's teardown in
        // the copied process.
        if (::write(fds[1], out.data(), out.size()) != static_cast<ssize_t>(out.size())) ::_exit(3);
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string text;
    char buffer[4096];
    // The parent closed its write end first, so read returns 0 once the child exits, and the loop
    // ends.
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof(buffer))) > 0;) text.append(buffer, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ConfigDbState state;
    const size_t line = text.find('\n');
    if (line == std::string::npos) return state;
    state.kind = static_cast<ConfigDbState::Kind>(std::stoi(text.substr(0, line)));
    state.place = plat::Utf8ToWide(text.substr(line + 1));
    return state;
}

TEST_F(ConfigDbTest, AReadOnlyFolderIsNamed) {
    ASSERT_TRUE(SetKeyValue(L"k", L"v"));
    // Others may pass through the test's folder; the config folder and the
    // file are theirs to read only.
    ::chmod(temp.Path().c_str(), 0755);
    ::chmod(temp.File("config/config.db").c_str(), 0644);
    ::chmod(temp.File("config").c_str(), 0555);
    // Without root, the child keeps the test's own user, so the owner bits are what apply; 0500
    // leaves the owner read and search but no write.
    if (::geteuid() != 0) ::chmod(temp.File("config").c_str(), 0500);
    const ConfigDbState state = CheckAsUser();
    ::chmod(temp.File("config").c_str(), 0700);
    EXPECT_EQ(state.kind, ConfigDbState::Kind::Unwritable);
    EXPECT_EQ(state.place, temp.WFile("config"));
    // Nothing was moved.
    EXPECT_EQ(GetKeyValue(L"k", L"fb"), L"v");
}

// The handler collects every reported failure. Refusals such as a duplicate id must not be
// reported. Each of the four writes to a missing folder must report once, naming the file, with a
// reason that contains neither the value nor any source path.
TEST_F(ConfigDbTest, FailedWritesAreReported) {
    std::vector<std::pair<std::wstring, std::wstring>> reports;
    SetConfigWriteFailureHandler([&](const std::wstring& file, const std::wstring& reason) {
        reports.emplace_back(file, reason);
    });
    ASSERT_TRUE(SetKeyValue(L"k", L"v"));
    AppBoxRecord record;
    record.id = L"0123456789abcdef0123456789abcdef";
    ASSERT_TRUE(InsertAppBoxRecord(record));
    // A duplicate id is a refusal, not a write failure, so no report is expected.
    EXPECT_FALSE(InsertAppBoxRecord(record));  // a refusal: the id is there
    EXPECT_TRUE(reports.empty());
    g_strConfigDbPath = temp.WFile("gone/config.db");
    EXPECT_FALSE(SetKeyValue(L"k", L"w"));
    EXPECT_FALSE(SetKeyValueProtected(ConfigKey::Password, L"secret"));
    EXPECT_FALSE(InsertAppBoxRecord(record));
    EXPECT_FALSE(DeleteAppBoxRecord(record.id));
    // The handler captures a local vector by reference, so it is removed before the vector goes
    // out of scope.
    SetConfigWriteFailureHandler(nullptr);
    // Exactly four reports: one for each failed call, including the protected write.
    ASSERT_EQ(reports.size(), 4u);
    for (const auto& [file, reason] : reports) {
        EXPECT_EQ(file, temp.WFile("gone/config.db"));
        EXPECT_FALSE(reason.empty());
        // Never the value, nor the place in the program's source.
        EXPECT_EQ(reason.find(L"secret"), std::wstring::npos);
        EXPECT_EQ(reason.find(L".cpp"), std::wstring::npos) << plat::WideToUtf8(reason);
        EXPECT_EQ(reason.find(L"src/"), std::wstring::npos) << plat::WideToUtf8(reason);
    }
}

// A store that another program holds locked is told as in use at once (every
// read would wait for it) and left where it is.
TEST_F(ConfigDbTest, AStoreHeldByAnotherProgramIsToldAsInUse) {
    ASSERT_TRUE(SetKeyValue(L"k", L"v"));
    {
        // This second connection waits 0 for locks. BEGIN EXCLUSIVE then holds the file, so
        // CheckConfigDb meets a lock it cannot get.
        plat::Database other(temp.File("config/config.db"), 0);
        other.Exec("BEGIN EXCLUSIVE");
        const ConfigDbState state = CheckConfigDb();
        EXPECT_EQ(state.kind, ConfigDbState::Kind::InUse);
        EXPECT_EQ(state.place, g_strConfigDbPath);
        EXPECT_TRUE(state.keptAs.empty());
        // Rolling back and closing the connection at the end of the block frees the file, so the
        // next check reports Ok.
        other.Exec("ROLLBACK");
    }
    EXPECT_EQ(CheckConfigDb().kind, ConfigDbState::Kind::Ok);
    EXPECT_EQ(GetKeyValue(L"k", L"fb"), L"v");
    size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(temp.File("config"))) ++files;
    EXPECT_EQ(files, 1u);
}

}  // namespace
