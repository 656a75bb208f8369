/*
 * Tests the plat::Database, plat::Statement and plat::Transaction wrappers over SQLite, each on
 * its own temporary folder. The tests cover file permissions, and failures thrown as DbException
 * carrying a code, a source file, a line and a message. They also cover binding and reading values
 * by column name, rollback when a transaction is not committed, and how a second connection waits
 * for a lock.
 */
#include "pelmora_test_support.h"
#include "plat/db.h"

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>

using pelmora_test::TempFolder;

TEST(Database, CreatesTheFileReadableByItsUserOnly) {
    TempFolder temp;
    ::umask(022);
    {
        plat::Database db(temp.File("a.db"));
        db.Exec("CREATE TABLE t(x)");
    }
    struct stat st {};
    ASSERT_EQ(::stat(temp.File("a.db").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // An existing file that others could read is narrowed.
    pelmora_test::WriteAll(temp.File("b.db"), "");
    ::chmod(temp.File("b.db").c_str(), 0644);
    { plat::Database db(temp.File("b.db")); }
    ASSERT_EQ(::stat(temp.File("b.db").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(Database, OpenFailuresThrowWithWhereAndCode) {
    TempFolder temp;
    try {
        plat::Database db(temp.File("missing/folder.db"));
        FAIL() << "opened";
    } catch (const plat::DbException& e) {
        // Masking with 0xFF reduces SQLite's extended result code to its primary code.
        EXPECT_EQ(e.Code() & 0xFF, SQLITE_CANTOPEN);
        EXPECT_NE(e.File().find("db.cpp"), std::string::npos);
        EXPECT_GT(e.Line(), 0);
        EXPECT_FALSE(e.Message().empty());
    }
    // An empty path must throw rather than open a temporary database.
    EXPECT_THROW(plat::Database(""), plat::DbException);
    pelmora_test::WriteAll(temp.File("junk.db"), std::string(4096, 'j'));
    // Opening a junk file succeeds; SQLite reads the header only when the first statement needs
    // it, so the error comes from Exec.
    plat::Database junk(temp.File("junk.db"));
    EXPECT_THROW(junk.Exec("SELECT * FROM sqlite_master"), plat::DbException);
}

TEST(Statement, BindsFetchesRowsAndColumnsByName) {
    TempFolder temp;
    plat::Database db(temp.File("s.db"));
    db.Exec("CREATE TABLE t(name TEXT, n INTEGER, big BIGINT)");
    plat::Statement insert(db);
    insert.Prepare(std::wstring(L"INSERT INTO t(name, n, big) VALUES(?1, ?2, ?3)"));
    const std::wstring names[] = {L"it's \"quoted\"", L"\u4E2D\U0001F600", L"'); DROP TABLE t; --"};
    int64_t big = INT64_C(4102444800);  // after 2038
    for (int i = 0; i < 3; ++i) {
        // Reset rewinds the statement so the next row can be stepped.
        insert.Reset();
        insert.BindText(1, names[i]);
        insert.BindInt(2, i);
        insert.BindInt64(3, big + i);
        insert.Step();
    }
    // Three inserts into a new table give row ids 1 to 3, so the last is 3.
    EXPECT_EQ(db.LastInsertRowId(), 3);

    plat::Statement select(db);
    select.Prepare(std::string("SELECT name, n, big, NULL AS blank FROM t ORDER BY n"));
    int row = 0;
    while (select.FetchRow()) {
        EXPECT_EQ(select.GetColumnWString("name"), names[row]);
        EXPECT_EQ(select.GetColumnInt("n"), row);
        EXPECT_EQ(select.GetColumnInt64("big"), big + row);
        EXPECT_TRUE(select.IsColumnNull(select.GetAssignedColumnNumber("blank")));
        // A NULL column reads back as an empty string.
        EXPECT_EQ(select.GetColumnString("blank"), "");
        ++row;
    }
    EXPECT_EQ(row, 3);
    // An unknown column name throws rather than returning an index.
    EXPECT_THROW(select.GetAssignedColumnNumber("nope"), plat::DbException);
    select.Reset();
    EXPECT_TRUE(select.FetchRow());

    plat::Statement bad(db);
    EXPECT_THROW(bad.Prepare(std::string("SELEC nonsense")), plat::DbException);
    // A failed Prepare leaves nothing to step, and the same object can still be prepared
    // afterwards.
    EXPECT_THROW(bad.Step(), plat::DbException);  // nothing prepared
    bad.Prepare(std::string("SELECT 1"));
    EXPECT_TRUE(bad.FetchRow());
}

TEST(Statement, ConstraintFailureThrowsOnStep) {
    TempFolder temp;
    plat::Database db(temp.File("c.db"));
    db.Exec("CREATE TABLE u(id TEXT NOT NULL UNIQUE)");
    plat::Statement s(db);
    s.Prepare(std::string("INSERT INTO u VALUES(?1)"));
    s.BindText(1, std::string("x"));
    s.Step();
    // SQLite keeps bindings across a reset, so the second Step inserts "x" again and hits the
    // UNIQUE constraint.
    s.Reset();
    try {
        s.Step();
        FAIL() << "duplicate accepted";
    } catch (const plat::DbException& e) {
        EXPECT_EQ(e.Code() & 0xFF, SQLITE_CONSTRAINT);
    }
}

TEST(Transaction, RollsBackUnlessCommitted) {
    TempFolder temp;
    plat::Database db(temp.File("t.db"));
    db.Exec("CREATE TABLE t(x); INSERT INTO t VALUES(1)");
    auto count = [&] {
        plat::Statement s(db);
        s.Prepare(std::string("SELECT count(*) AS c FROM t"));
        s.FetchRow();
        return s.GetColumnInt("c");
    };
    try {
        // The transaction is destroyed without Commit once the failing insert throws. Its
        // destructor rolls back the DELETE, so the count stays at 1.
        plat::Transaction tx(db);
        db.Exec("DELETE FROM t");
        db.Exec("INSERT INTO missing_table VALUES(1)");  // fails midway
        tx.Commit();
    } catch (const plat::DbException&) {
    }
    EXPECT_EQ(count(), 1);
    {
        plat::Transaction tx(db);
        db.Exec("DELETE FROM t");
        tx.Commit();
    }
    EXPECT_EQ(count(), 0);
}

TEST(Database, WriterWaitsForAnotherConnectionsLock) {
    TempFolder temp;
    plat::Database first(temp.File("w.db"));
    first.Exec("CREATE TABLE t(x)");
    // The second argument is a busy time-out of 100. While the first connection holds its
    // transaction, the second connection's write fails with SQLITE_BUSY once that time runs out.
    plat::Database second(temp.File("w.db"), 100);
    {
        plat::Transaction hold(first);
        first.Exec("INSERT INTO t VALUES(1)");
        // The second connection gives up only after its busy time-out.
        try {
            second.Exec("INSERT INTO t VALUES(2)");
            FAIL() << "write went through a held lock";
        } catch (const plat::DbException& e) {
            EXPECT_EQ(e.Code() & 0xFF, SQLITE_BUSY);
        }
        hold.Commit();
    }
    // Once the first connection commits, the same write succeeds.
    second.Exec("INSERT INTO t VALUES(2)");
}
