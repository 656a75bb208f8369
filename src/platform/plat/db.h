// A small layer over SQLite's C API: a connection, a statement with its rows
// and named columns, a transaction, and one exception type for every failure.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <unordered_map>

struct sqlite3;
struct sqlite3_stmt;

namespace plat {

// Thrown for every failure of the layer: where it was raised, SQLite's text
// and SQLite's result code (SQLITE_OK when the layer itself refused).
class DbException : public std::exception {
public:
    DbException(const char* file, int line, std::string message, int code);
    const char* what() const noexcept override { return text_.c_str(); }
    const std::string& File() const { return file_; }
    int Line() const { return line_; }
    const std::string& Message() const { return message_; }
    int Code() const { return code_; }

private:
    std::string file_;
    int line_;
    std::string message_;
    int code_;
    std::string text_;
};

// One connection. The file is opened read-write and created when missing
// (mode 0600: only its user may read it); the folder must exist. Writers
// that find the file locked wait up to the busy time-out.
class Database {
public:
    static constexpr int kDefaultBusyTimeoutMs = 5000;

    explicit Database(const std::string& utf8Path, int busyTimeoutMs = kDefaultBusyTimeoutMs);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    sqlite3* Handle() const { return db_; }
    // Runs statements that take no parameters (schema, transaction control).
    void Exec(const std::string& sql);
    int64_t LastInsertRowId() const;
    int Changes() const;

private:
    sqlite3* db_ = nullptr;
};

// One compiled statement on a connection. Values are bound by position (1-based),
// never pasted into the text.
class Statement {
public:
    explicit Statement(Database& db);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Compiles the text; a statement prepared before is finalised first.
    void Prepare(const std::string& utf8Sql);
    void Prepare(const std::wstring& sql);

    void BindText(int index, const std::string& utf8);
    void BindText(int index, const std::wstring& text);
    void BindInt(int index, int32_t value);
    void BindInt64(int index, int64_t value);
    void BindNull(int index);

    // Runs a statement that returns no rows; any result but done (or a row) throws.
    void Step();
    // Steps once: true while a row is there, false when done; throws on error,
    // busy and misuse.
    bool FetchRow();
    // Back to before the first step; bindings stay.
    void Reset();
    void ClearBindings();
    // Releases the compiled statement.
    void FreeQuery();

    // Column number of a named column of the result; throws for an unknown name.
    int GetAssignedColumnNumber(const std::string& name) const;
    bool IsColumnNull(int column) const;
    std::string GetColumnString(int column) const;  // UTF-8; empty for NULL
    std::wstring GetColumnWString(int column) const;
    int32_t GetColumnInt(int column) const;
    int64_t GetColumnInt64(int column) const;
    std::string GetColumnString(const std::string& name) const { return GetColumnString(GetAssignedColumnNumber(name)); }
    std::wstring GetColumnWString(const std::string& name) const { return GetColumnWString(GetAssignedColumnNumber(name)); }
    int32_t GetColumnInt(const std::string& name) const { return GetColumnInt(GetAssignedColumnNumber(name)); }
    int64_t GetColumnInt64(const std::string& name) const { return GetColumnInt64(GetAssignedColumnNumber(name)); }

private:
    void Check(int rc, const char* file, int line) const;
    sqlite3_stmt* Require(const char* file, int line) const;

    Database& db_;
    sqlite3_stmt* stmt_ = nullptr;
    mutable std::unordered_map<std::string, int> columns_;
};

// BEGIN IMMEDIATE on construction; rolled back on destruction unless committed.
class Transaction {
public:
    explicit Transaction(Database& db);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void Commit();

private:
    Database& db_;
    bool open_ = true;
};

}  // namespace plat
