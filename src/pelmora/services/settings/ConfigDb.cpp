/*
 * Keeps the client's settings in an SQLite file at g_strConfigDbPath: a key/value table read and
 * written as text with typed wrappers, and the app box rows. Each store operation opens its own
 * plat::Database, in most cases first runs the CREATE TABLE IF NOT EXISTS statement of the table
 * it uses, and binds every value as a parameter; an exception from the platform layer becomes the
 * function's result. Failed reads fall back to defaults silently, while failed writes go to the
 * handler set by SetConfigWriteFailureHandler. CheckConfigDb is a separate start-up pass that
 * names an unwritable place or a locked file and moves a damaged file aside.
 */
#include "services/settings/ConfigDb.h"

#include "plat/db.h"
#include "plat/secret.h"
#include "plat/text.h"
#include "services/settings/Globals.h"

#include <sqlite3.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <map>
#include <mutex>
#include <unistd.h>

namespace {

const char* const kCreateKeyValue = ConfigSchema::KeyValue;
const char* const kCreateAppBox = ConfigSchema::AppBox;

std::string DbPath() { return plat::WideToUtf8(g_strConfigDbPath); }

// Prepares and steps the statement once. Because each schema statement is IF NOT EXISTS, running
// it on every call is harmless, and a file made fresh on first use gets its table before the query
// that follows.
void CreateTable(plat::Database& db, const char* sql) {
    plat::Statement statement(db);
    statement.Prepare(std::string(sql));
    statement.Step();
}

// Reads a key: true when the database answered (found says whether a row came).
bool ReadKey(const std::wstring& key, std::wstring& value, bool& found) {
    try {
        plat::Database db(DbPath());
        // With the table created first, a missing table reads as an absent key rather than as an
        // SQL error, which would count as an unusable database and return the fallback.
        CreateTable(db, kCreateKeyValue);
        plat::Statement statement(db);
        statement.Prepare(std::string("SELECT keyValue FROM key_value WHERE keyName = ?1"));
        statement.BindText(1, key);
        // When no row comes, value is left untouched: GetKeyValue then returns empty and the typed
        // getters return their default.
        found = statement.FetchRow();
        if (found) value = statement.GetColumnWString("keyValue");
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Function-local statics are built on first use, so the lock and the handler exist whatever the
// order of static initialisation across files.
std::mutex& HandlerLock() {
    static std::mutex lock;
    return lock;
}

std::function<void(const std::wstring&, const std::wstring&)>& WriteFailureHandler() {
    static std::function<void(const std::wstring&, const std::wstring&)> handler;
    return handler;
}

// A write that failed is told, never dropped: in the database's words, not
// with the place in our code that raised it.
void ReportWriteFailure(const std::exception& error) {
    // The handler is copied under the lock and called outside it, so a handler that sets a new
    // handler does not deadlock on the non-recursive mutex.
    std::function<void(const std::wstring&, const std::wstring&)> handler;
    {
        std::lock_guard<std::mutex> guard(HandlerLock());
        handler = WriteFailureHandler();
    }
    // A plat::DbException supplies the database's own message through Message(); any other
    // exception falls back to what().
    const auto* db = dynamic_cast<const plat::DbException*>(&error);
    if (handler) handler(g_strConfigDbPath, plat::Utf8ToWide(db ? db->Message() : std::string(error.what())));
}

// For example, "/home/u/.cfg/config.db" gives "/home/u/.cfg", and a bare name without '/' gives
// ".".
std::wstring FolderOf(const std::wstring& file) {
    const size_t slash = file.rfind(L'/');
    return slash == std::wstring::npos ? std::wstring(L".") : file.substr(0, slash);
}

// strtol-like: leading white space, a sign, digits up to the first other
// character; 0 when there are none.
int64_t LeadingInteger(const std::wstring& text) {
    return std::wcstoll(text.c_str(), nullptr, 10);
}

}  // namespace

// An empty function turns reporting off, since ReportWriteFailure calls the handler only when it
// is set.
void SetConfigWriteFailureHandler(std::function<void(const std::wstring&, const std::wstring&)> handler) {
    std::lock_guard<std::mutex> guard(HandlerLock());
    WriteFailureHandler() = std::move(handler);
}

// The checks run in order (folder, existence, file permissions, then open and quick_check), and
// each returns as soon as it finds a problem.
ConfigDbState CheckConfigDb(int inUseWaitMs) {
    ConfigDbState state;
    const std::string file = DbPath();
    const std::wstring folder = FolderOf(g_strConfigDbPath);
    // Fills kind, place and the strerror text of the errno passed in, then returns the whole state
    // so that each check can return it directly.
    auto unwritable = [&](const std::wstring& place, int error) {
        state.kind = ConfigDbState::Kind::Unwritable;
        state.place = place;
        state.reason = plat::Utf8ToWide(std::strerror(error));
        return state;
    };
    // The folder takes the journal beside the file, so it must be writable
    // even when the file is.
    if (::access(plat::WideToUtf8(folder).c_str(), W_OK | X_OK) != 0) return unwritable(folder, errno);
    // A missing file is reported as Ok.
    if (::access(file.c_str(), F_OK) != 0) return state;  // a fresh file is made on first use
    if (::access(file.c_str(), R_OK | W_OK) != 0) return unwritable(g_strConfigDbPath, errno);
    bool damaged = false;
    try {
        // Short: a lock held longer than this is another program's, and the
        // window waits for the answer.
        plat::Database db(file, inUseWaitMs);
        plat::Statement statement(db);
        statement.Prepare(std::string("PRAGMA quick_check"));
        // quick_check yields a single "ok" row or one row per problem; only the first problem is
        // kept as the reason.
        while (statement.FetchRow())
            if (statement.GetColumnString(0) != "ok") {
                damaged = true;
                if (state.reason.empty()) state.reason = statement.GetColumnWString(0);
            }
    } catch (const plat::DbException& error) {
        // Masking with 0xFF reduces an extended result code to its primary one, e.g.
        // SQLITE_BUSY_SNAPSHOT (517) becomes SQLITE_BUSY (5). Any other code leaves damaged false,
        // so the state stays Ok.
        const int code = error.Code() & 0xFF;
        // Only what says the content is bad; a busy or locked file is kept.
        if (code == SQLITE_NOTADB || code == SQLITE_CORRUPT) {
            damaged = true;
            state.reason = plat::Utf8ToWide(error.Message());
        } else if (code == SQLITE_BUSY || code == SQLITE_LOCKED) {
            state.kind = ConfigDbState::Kind::InUse;
            state.place = g_strConfigDbPath;
            state.reason = plat::Utf8ToWide(error.Message());
            return state;
        }
    }
    if (!damaged) return state;
    state.kind = ConfigDbState::Kind::Damaged;
    // "%Y%m%d-%H%M%S" yields 15 characters, which fit in 32 with the terminator.
    char stamp[32];
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    std::strftime(stamp, sizeof(stamp), "%Y%m%d-%H%M%S", &local);
    std::string kept = file + ".damaged-" + stamp;
    // When that name already exists, for example from two damages in the same second, "-1", "-2"
    // and so on are appended until a free name is found.
    for (int n = 1; ::access(kept.c_str(), F_OK) == 0; ++n) kept = file + ".damaged-" + stamp + "-" + std::to_string(n);
    // If the rename fails, kind stays Damaged with keptAs empty, the system's words are added to
    // the reason in parentheses, and the file stays where it was.
    if (std::rename(file.c_str(), kept.c_str()) != 0) {
        state.reason += L" (" + plat::Utf8ToWide(std::strerror(errno)) + L")";
        return state;
    }
    state.keptAs = plat::Utf8ToWide(kept);
    // A journal left beside a fresh file would be played into it.
    for (const char* suffix : {"-journal", "-wal", "-shm"}) {
        const std::string from = file + suffix;
        // Each journal is renamed to the kept name plus the same suffix, so it stays paired with
        // the moved file; a failed rename here is ignored.
        if (::access(from.c_str(), F_OK) == 0) std::rename(from.c_str(), (kept + suffix).c_str());
    }
    return state;
}

// There are three outcomes: an unusable database gives the fallback, no row gives an empty string,
// and a row gives its text.
std::wstring GetKeyValue(const std::wstring& key, const std::wstring& fallback) {
    std::wstring value;
    bool found = false;
    if (!ReadKey(key, value, found)) return fallback;
    return found ? value : std::wstring();
}

int GetKeyValueInt(const std::wstring& key, int defaultValue) {
    std::wstring value;
    bool found = false;
    // An empty or absent value gives the default, but non-numeric text such as "abc" gives 0.
    if (!ReadKey(key, value, found) || !found || value.empty()) return defaultValue;
    int64_t number = LeadingInteger(value);
    // Clamped rather than truncated: "99999999999" gives INT_MAX.
    if (number > INT_MAX) return INT_MAX;
    if (number < INT_MIN) return INT_MIN;
    return static_cast<int>(number);
}

bool GetKeyValueBool(const std::wstring& key, bool defaultValue) {
    std::wstring value;
    bool found = false;
    if (!ReadKey(key, value, found) || !found || value.empty()) return defaultValue;
    // Only exactly "1" is true, so "0", "true" and "yes" all read as false.
    return value == L"1";
}

int64_t GetKeyValueInt64(const std::wstring& key) {
    std::wstring value;
    bool found = false;
    // An absent, empty or unreadable value gives 0.
    if (!ReadKey(key, value, found) || !found || value.empty()) return 0;
    return LeadingInteger(value);
}

bool SetKeyValue(const std::wstring& key, const std::wstring& value) {
    try {
        plat::Database db(DbPath());
        CreateTable(db, kCreateKeyValue);
        // One statement, so two writers of the same new key cannot both insert.
        plat::Statement statement(db);
        statement.Prepare(std::string(
            "INSERT INTO key_value(keyName, keyValue) VALUES(?1, ?2) "
            "ON CONFLICT(keyName) DO UPDATE SET keyValue = excluded.keyValue"));
        statement.BindText(1, key);
        statement.BindText(2, value);
        statement.Step();
        return true;
    } catch (const std::exception& error) {
        // The failure is reported to the handler, and the caller sees only false.
        ReportWriteFailure(error);
        return false;
    }
}

// Booleans are stored as "1" or "0", which is what GetKeyValueBool compares against.
bool SetKeyValueBool(const std::wstring& key, bool value) { return SetKeyValue(key, value ? L"1" : L"0"); }

// Integers are stored as decimal text; GetKeyValueInt64 reads the value back whole, while
// GetKeyValueInt clamps it to int.
bool SetKeyValueInt(const std::wstring& key, int64_t value) { return SetKeyValue(key, std::to_wstring(value)); }

// There is no CreateTable here, so a file without the table throws on Prepare and the key counts
// as absent; a row with an empty value still counts as present.
bool HasKeyValue(const std::wstring& key) {
    try {
        plat::Database db(DbPath());
        plat::Statement statement(db);
        statement.Prepare(std::string("SELECT keyValue FROM key_value WHERE keyName = ?1"));
        statement.BindText(1, key);
        return statement.FetchRow();
    } catch (const std::exception&) {
        return false;
    }
}

bool LoadRouteMode() {
    // The stored value is read but, as in the start-up sequence, the process's
    // own route mode decides.
    (void)GetKeyValueInt(ConfigKey::RouteMode, 0);
    // Mode 1 is consumed (reset to 0) and reported as true; modes 2 and 3 report true and are
    // kept; any other mode gives false.
    if (g_nRouteMode == 1) {
        g_nRouteMode = 0;
        return true;
    }
    return g_nRouteMode == 2 || g_nRouteMode == 3;
}

bool SetKeyValueProtected(const std::wstring& key, const std::wstring& value) {
    std::string stored;
    // An empty value is stored unprotected, so GetKeyValueProtected reads it back as empty. A
    // failure to protect returns false without a write and without telling the handler.
    if (value.empty()) return SetKeyValue(key, L"");
    if (!plat::ProtectForUser(plat::WideToUtf8(value), stored)) return false;
    return SetKeyValue(key, plat::Utf8ToWide(stored));
}

std::wstring GetKeyValueProtected(const std::wstring& key) {
    std::wstring stored = GetKeyValue(key, L"");
    if (stored.empty()) return {};
    std::string plain;
    // An absent or empty stored text, or one that cannot be unprotected, gives an empty result.
    if (!plat::UnprotectForUser(plat::WideToUtf8(stored), plain)) return {};
    return plat::Utf8ToWide(plain);
}

bool LoadAppBoxRecords(std::vector<AppBoxRecord>& records, const std::wstring& id) {
    try {
        plat::Database db(DbPath());
        CreateTable(db, kCreateAppBox);
        plat::Statement statement(db);
        std::string sql =
            "SELECT [id], [fileName], [filePath], [fileVersion], [fileDescription], [internalName], "
            "[legalTradeMarks], [originalFileName], [productName], [productVersion], [companyName], [comments], "
            "[createdTime] FROM [app_box]";
        // An empty id loads every row; otherwise only the row with that id is loaded.
        if (!id.empty()) sql += " WHERE [id] = ?1";
        statement.Prepare(sql);
        if (!id.empty()) statement.BindText(1, id);
        bool first = true;
        while (statement.FetchRow()) {
            // The vector is cleared only when the first row arrives, so a query with no rows
            // returns true and leaves the caller's vector as it was.
            if (first) records.clear();
            first = false;
            AppBoxRecord r;
            r.id = statement.GetColumnWString("id");
            r.fileName = statement.GetColumnWString("fileName");
            r.filePath = statement.GetColumnWString("filePath");
            r.fileVersion = statement.GetColumnWString("fileVersion");
            r.fileDescription = statement.GetColumnWString("fileDescription");
            r.internalName = statement.GetColumnWString("internalName");
            r.legalTradeMarks = statement.GetColumnWString("legalTradeMarks");
            r.originalFileName = statement.GetColumnWString("originalFileName");
            r.productName = statement.GetColumnWString("productName");
            r.productVersion = statement.GetColumnWString("productVersion");
            r.companyName = statement.GetColumnWString("companyName");
            r.comments = statement.GetColumnWString("comments");
            r.createdTime = statement.GetColumnInt64("createdTime");
            records.push_back(std::move(r));
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool InsertAppBoxRecord(const AppBoxRecord& r) {
    try {
        plat::Database db(DbPath());
        CreateTable(db, kCreateAppBox);
        plat::Statement statement(db);
        statement.Prepare(std::string(
            "INSERT INTO [app_box]([id], [fileName], [filePath], [fileVersion], [fileDescription], [internalName], "
            "[legalTradeMarks], [originalFileName], [productName], [productVersion], [companyName], [comments], "
            "[createdTime]) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)"));
        // The twelve text fields are bound to ?1 through ?12 in the column order of the INSERT,
        // with createdTime going to ?13; this array must follow the column list if that list
        // changes.
        const std::wstring* texts[] = {&r.id,           &r.fileName,         &r.filePath,    &r.fileVersion,
                                       &r.fileDescription, &r.internalName,  &r.legalTradeMarks,
                                       &r.originalFileName, &r.productName,  &r.productVersion,
                                       &r.companyName,  &r.comments};
        int index = 1;
        for (const std::wstring* text : texts) statement.BindText(index++, *text);
        statement.BindInt64(13, r.createdTime);
        statement.Step();
        return true;
    } catch (const plat::DbException& error) {
        // An existing id is a refusal, not a failed write.
        if ((error.Code() & 0xFF) != SQLITE_CONSTRAINT) ReportWriteFailure(error);
        return false;
    } catch (const std::exception& error) {
        ReportWriteFailure(error);
        return false;
    }
}

// Deleting an id that is not there still returns true.
bool DeleteAppBoxRecord(const std::wstring& id) {
    try {
        plat::Database db(DbPath());
        CreateTable(db, kCreateAppBox);
        plat::Statement statement(db);
        statement.Prepare(std::string("DELETE FROM [app_box] WHERE [id] = ?1"));
        statement.BindText(1, id);
        statement.Step();
        return true;
    } catch (const std::exception& error) {
        ReportWriteFailure(error);
        return false;
    }
}

TransferSettings LoadTransferSettings() {
    TransferSettings settings;
    std::map<std::wstring, std::wstring> values;
    try {
        plat::Database db(DbPath());
        CreateTable(db, kCreateKeyValue);
        plat::Statement statement(db);
        // All four transfer keys are read in one statement, and any key without a row keeps its
        // default from TransferSettings.
        statement.Prepare(std::string("SELECT keyName, keyValue FROM key_value WHERE keyName IN (?1, ?2, ?3, ?4)"));
        statement.BindText(1, std::wstring(ConfigKey::HttpCaBundle));
        statement.BindText(2, std::wstring(ConfigKey::HttpConnectTimeout));
        statement.BindText(3, std::wstring(ConfigKey::HttpLowSpeedTime));
        statement.BindText(4, std::wstring(ConfigKey::HttpLowSpeedLimit));
        while (statement.FetchRow()) values[statement.GetColumnWString("keyName")] = statement.GetColumnWString("keyValue");
    } catch (const std::exception&) {
        // On any database failure, the defaults are returned as a whole.
        return settings;
    }
    auto number = [&](const wchar_t* key, int& target) {
        auto it = values.find(key);
        if (it == values.end() || it->second.empty()) return;
        int64_t value = LeadingInteger(it->second);
        // A time-out must stay a time-out: non-positive values keep the default.
        if (value > 0 && value <= INT_MAX) target = static_cast<int>(value);
    };
    number(ConfigKey::HttpConnectTimeout, settings.connectTimeout);
    number(ConfigKey::HttpLowSpeedTime, settings.lowSpeedTime);
    number(ConfigKey::HttpLowSpeedLimit, settings.lowSpeedLimit);
    auto ca = values.find(ConfigKey::HttpCaBundle);
    // The bundle path is taken as stored, even when it is empty.
    if (ca != values.end()) settings.caBundle = plat::WideToUtf8(ca->second);
    return settings;
}

std::string GetApiReplyKey() {
    std::wstring key = GetKeyValue(ConfigKey::ApiReplyKey, L"");
    // An unset or empty key, or an unusable database (whose fallback is empty), gives
    // ConfigDefault::ApiReplyKey.
    if (key.empty()) return ConfigDefault::ApiReplyKey;
    return plat::WideToUtf8(key);
}
