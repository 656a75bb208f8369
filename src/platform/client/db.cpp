/*
 * Wraps SQLite. Database opens one connection on a file that is created owner-only beforehand.
 * Statement prepares, binds, steps and reads the columns of one query on that connection.
 * Transaction holds the write lock from construction and rolls back unless Commit succeeds. Every
 * failure throws DbException, which carries the source location, the message and SQLite's result
 * code.
 */
#include "plat/db.h"

#include "plat/text.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// __FILE__ and __LINE__ expand where the macro is used, so the exception names the throwing line
// in this file.
#define DB_THROW(message, code) throw ::plat::DbException(__FILE__, __LINE__, (message), (code))

namespace plat {

DbException::DbException(const char* file, int line, std::string message, int code)
    : file_(file ? file : ""), line_(line), message_(std::move(message)), code_(code) {
    // The text reads "file:line: message (code)" and is built once, so a later reader of it
    // allocates nothing.
    text_ = file_ + ":" + std::to_string(line_) + ": " + message_ + " (" + std::to_string(code_) + ")";
}

namespace {

// SQLite creates a missing file with 0644 less the umask; the database holds
// the login record, so it is created by us first with 0600. An existing file
// of ours that others may read is narrowed to 0600 as well. SQLite gives its
// journal the database file's mode.
void PrepareFile(const std::string& path) {
    // O_NOFOLLOW refuses a symbolic link at the path. O_CREAT without O_EXCL leaves an existing
    // file as it is.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return;  // SQLite reports the reason when it tries itself
    struct stat st {};
    // Only a regular file owned by the effective user is narrowed. Group and other bits are
    // dropped, so 0644 becomes 0600.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
        (st.st_mode & 077) != 0)
        ::fchmod(fd, st.st_mode & 0700);
    ::close(fd);
}

}  // namespace

Database::Database(const std::string& utf8Path, int busyTimeoutMs) {
    // An empty name would give a private temporary database, which is never meant.
    if (utf8Path.empty()) DB_THROW("no database file name", SQLITE_CANTOPEN);
    PrepareFile(utf8Path);
    sqlite3* db = nullptr;
    // FULLMUTEX serialises every use of this one connection across threads.
    int rc = sqlite3_open_v2(utf8Path.c_str(), &db,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open can still hand back a handle that holds the message. It is closed before
        // throwing so it does not leak.
        std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        sqlite3_close(db);
        DB_THROW(message, rc);
    }
    // Extended result codes give the exceptions a finer code than the primary one.
    sqlite3_extended_result_codes(db, 1);
    // Another connection's lock is waited on for up to busyTimeoutMs before a call fails with
    // SQLITE_BUSY.
    sqlite3_busy_timeout(db, busyTimeoutMs);
    db_ = db;
}

Database::~Database() {
    // Statements are finalised by their owners first; close_v2 copes with strays.
    sqlite3_close_v2(db_);
}

void Database::Exec(const std::string& sql) {
    char* error = nullptr;
    int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        // sqlite3_exec allocates its own message, which must be freed with sqlite3_free. The text
        // is copied first so the throw can carry it.
        std::string message = error ? error : sqlite3_errmsg(db_);
        sqlite3_free(error);
        DB_THROW(message, rc);
    }
}

int64_t Database::LastInsertRowId() const { return sqlite3_last_insert_rowid(db_); }
int Database::Changes() const { return sqlite3_changes(db_); }

Statement::Statement(Database& db) : db_(db) {}

Statement::~Statement() { FreeQuery(); }

void Statement::Check(int rc, const char* file, int line) const {
    // Bind results go through here, with the connection's latest message as the text.
    if (rc != SQLITE_OK) throw DbException(file, line, sqlite3_errmsg(db_.Handle()), rc);
}

sqlite3_stmt* Statement::Require(const char* file, int line) const {
    // Any use before Prepare, or after FreeQuery, throws SQLITE_MISUSE instead of handing SQLite a
    // null statement.
    if (!stmt_) throw DbException(file, line, "statement not prepared", SQLITE_MISUSE);
    return stmt_;
}

void Statement::Prepare(const std::string& utf8Sql) {
    // Any earlier query is finalised first, so one Statement can be prepared again with other SQL.
    FreeQuery();
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db_.Handle(), utf8Sql.c_str(), static_cast<int>(utf8Sql.size()), &stmt, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt);
        DB_THROW(sqlite3_errmsg(db_.Handle()), rc);
    }
    // SQL made only of whitespace or comments prepares with SQLITE_OK but no statement. That case
    // is reported as misuse.
    if (!stmt) DB_THROW("empty statement", SQLITE_MISUSE);
    stmt_ = stmt;
}

void Statement::Prepare(const std::wstring& sql) { Prepare(WideToUtf8(sql)); }

void Statement::BindText(int index, const std::string& utf8) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the temporary string made by the wide
    // overload may go right after the call.
    Check(sqlite3_bind_text64(Require(__FILE__, __LINE__), index, utf8.data(), utf8.size(), SQLITE_TRANSIENT,
                              SQLITE_UTF8),
          __FILE__, __LINE__);
}

void Statement::BindText(int index, const std::wstring& text) { BindText(index, WideToUtf8(text)); }

void Statement::BindInt(int index, int32_t value) {
    Check(sqlite3_bind_int(Require(__FILE__, __LINE__), index, value), __FILE__, __LINE__);
}

void Statement::BindInt64(int index, int64_t value) {
    Check(sqlite3_bind_int64(Require(__FILE__, __LINE__), index, value), __FILE__, __LINE__);
}

void Statement::BindNull(int index) {
    Check(sqlite3_bind_null(Require(__FILE__, __LINE__), index), __FILE__, __LINE__);
}

// For statements whose rows are not wanted. SQLITE_ROW is accepted too and leaves the statement
// mid-query until Reset.
void Statement::Step() {
    int rc = sqlite3_step(Require(__FILE__, __LINE__));
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) DB_THROW(sqlite3_errmsg(db_.Handle()), rc);
}

// Returns true while rows remain and false at the end. Every other result throws.
bool Statement::FetchRow() {
    int rc = sqlite3_step(Require(__FILE__, __LINE__));
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    DB_THROW(sqlite3_errmsg(db_.Handle()), rc);
}

void Statement::Reset() {
    // sqlite3_reset repeats the last step's error; the step already threw for it.
    sqlite3_reset(Require(__FILE__, __LINE__));
}

void Statement::ClearBindings() { sqlite3_clear_bindings(Require(__FILE__, __LINE__)); }

// The column cache belongs to the finalised statement, so it is cleared with it.
void Statement::FreeQuery() {
    if (stmt_) sqlite3_finalize(stmt_);
    stmt_ = nullptr;
    columns_.clear();
}

int Statement::GetAssignedColumnNumber(const std::string& name) const {
    sqlite3_stmt* stmt = Require(__FILE__, __LINE__);
    // The name-to-index map is built on the first lookup and kept until FreeQuery. With duplicate
    // names the first index wins, because emplace does not replace.
    if (columns_.empty()) {
        int count = sqlite3_column_count(stmt);
        for (int i = 0; i < count; ++i) {
            const char* columnName = sqlite3_column_name(stmt, i);
            if (columnName) columns_.emplace(columnName, i);
        }
    }
    auto it = columns_.find(name);
    if (it == columns_.end()) DB_THROW("no column named " + name, SQLITE_RANGE);
    return it->second;
}

bool Statement::IsColumnNull(int column) const {
    return sqlite3_column_type(Require(__FILE__, __LINE__), column) == SQLITE_NULL;
}

std::string Statement::GetColumnString(int column) const {
    sqlite3_stmt* stmt = Require(__FILE__, __LINE__);
    const unsigned char* text = sqlite3_column_text(stmt, column);
    // A NULL column reads as an empty string. IsColumnNull tells the two apart.
    if (!text) return {};
    // The length comes from column_bytes, asked after column_text, so embedded NUL bytes survive.
    return std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(sqlite3_column_bytes(stmt, column)));
}

std::wstring Statement::GetColumnWString(int column) const { return Utf8ToWide(GetColumnString(column)); }

int32_t Statement::GetColumnInt(int column) const { return sqlite3_column_int(Require(__FILE__, __LINE__), column); }

int64_t Statement::GetColumnInt64(int column) const {
    return sqlite3_column_int64(Require(__FILE__, __LINE__), column);
}

// BEGIN IMMEDIATE takes the write lock at once. Another writer therefore shows up here, after the
// busy timeout, rather than at the first write inside.
Transaction::Transaction(Database& db) : db_(db) { db_.Exec("BEGIN IMMEDIATE"); }

Transaction::~Transaction() {
    // Nothing is left to undo after a successful Commit.
    if (!open_) return;
    char* error = nullptr;
    // Called directly instead of through Exec so that a failure does not throw out of a
    // destructor. The error text is freed and dropped.
    sqlite3_exec(db_.Handle(), "ROLLBACK", nullptr, nullptr, &error);
    sqlite3_free(error);
}

void Transaction::Commit() {
    if (!open_) DB_THROW("transaction already ended", SQLITE_MISUSE);
    // If COMMIT throws, open_ stays set and the destructor still rolls back.
    db_.Exec("COMMIT");
    open_ = false;
}

}  // namespace plat
