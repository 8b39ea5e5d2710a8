#include "store/db.h"

#include <sqlite3.h>

#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "support/run_tool.h"
#include "support/temp_folder.h"

namespace folioxen {
namespace {

class DatabaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto opened = open_connection(folder.path() / "nested" / "deeper" / "test.sqlite3");
        ASSERT_TRUE(opened) << opened.error().message();
        connection.emplace(std::move(*opened));
        ASSERT_TRUE(connection->execute_script(
            "CREATE TABLE parent (id TEXT PRIMARY KEY);"
            "CREATE TABLE child (id TEXT PRIMARY KEY, parent_id TEXT NOT NULL REFERENCES parent(id) ON DELETE CASCADE,"
            " amount INTEGER);"));
    }

    std::int64_t count(std::string_view table) {
        return *require_row(query_single_i64(*connection, std::string("SELECT COUNT(*) FROM ") + std::string(table), {}));
    }

    testing::TempFolder folder;
    std::optional<Connection> connection;
};

TEST_F(DatabaseTest, OpenCreatesMissingFoldersAndSwitchesForeignKeysOn) {
    EXPECT_TRUE(std::filesystem::exists(folder.path() / "nested" / "deeper" / "test.sqlite3"));
    EXPECT_EQ(*require_row(query_single_i64(*connection, "PRAGMA foreign_keys", {})), 1);
    auto orphan = connection->execute("INSERT INTO child (id, parent_id) VALUES ('c', 'missing')");
    ASSERT_FALSE(orphan);
    EXPECT_EQ(orphan.error().kind(), ErrorKind::DatabaseFailure);
    EXPECT_NE(orphan.error().message().find("FOREIGN KEY constraint failed"), std::string::npos);
}

TEST_F(DatabaseTest, OpenFailsWithIoAtPathWhenAFileStandsWhereTheFolderMustBe) {
    ASSERT_TRUE(connection->execute_script("SELECT 1;"));
    const std::filesystem::path blocker = folder.path() / "blocker";
    { std::ofstream(blocker) << "x"; }
    auto opened = open_connection(blocker / "db.sqlite3");
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().kind(), ErrorKind::IoAtPath);
    EXPECT_EQ(*opened.error().path(), blocker);
}

TEST_F(DatabaseTest, OpenRefusesAPathThatCannotBeHandedToTheDatabase) {
    // Cut at the NUL, the path would name the folder "cut" and the file "cut/db".
    const std::filesystem::path truncated = folder.path() / "cut";
    for (const std::string& name : {std::string("cut\0/db.sqlite3", 15), std::string("cut/db\0.sqlite3", 15)}) {
        auto opened = open_connection(folder.path() / name);
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error().kind(), ErrorKind::DatabaseFailure);
    }
    EXPECT_FALSE(std::filesystem::exists(truncated));
}

TEST_F(DatabaseTest, ValuesAreBoundNeverPasted) {
    // A value that would end the statement if it were pasted into the text.
    const std::string hostile = "x'); DROP TABLE parent; --";
    ASSERT_TRUE(connection->execute("INSERT INTO parent (id) VALUES (?1)", {hostile}));
    EXPECT_EQ(*require_row(query_single_text(*connection, "SELECT id FROM parent", {})), hostile);
    EXPECT_EQ(count("parent"), 1);
}

TEST_F(DatabaseTest, SingleRowQueriesTellNoRowApartFromFailures) {
    ASSERT_TRUE(connection->execute("INSERT INTO parent (id) VALUES (?1)", {"p"}));
    ASSERT_TRUE(connection->execute("INSERT INTO child (id, parent_id, amount) VALUES (?1, ?2, ?3)", {"c1", "p", 7}));
    ASSERT_TRUE(connection->execute("INSERT INTO child (id, parent_id, amount) VALUES (?1, ?2, ?3)",
                                    {"c2", "p", nullptr}));

    auto absent = query_single_text(*connection, "SELECT id FROM parent WHERE id = ?1", {"nobody"});
    ASSERT_TRUE(absent);
    EXPECT_FALSE(absent->has_value());
    auto required = require_row(query_single_text(*connection, "SELECT id FROM parent WHERE id = ?1", {"nobody"}));
    ASSERT_FALSE(required);
    EXPECT_EQ(required.error().kind(), ErrorKind::DatabaseFailure);

    auto pair = query_i64_pair(*connection, "SELECT COUNT(*), SUM(amount) FROM child", {});
    ASSERT_TRUE(pair && pair->has_value());
    EXPECT_EQ(**pair, (std::pair<std::int64_t, std::int64_t>(2, 7)));

    EXPECT_EQ(*require_row(query_single_i64(*connection, "SELECT COUNT(*) FROM child WHERE amount > ?1", {100})), 0);
    auto none = query_single_i64(*connection, "SELECT amount FROM child WHERE id = ?1", {"missing"});
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->has_value());
}

TEST_F(DatabaseTest, ReadsAreTypeStrictAndParameterCountsMustMatch) {
    ASSERT_TRUE(connection->execute("INSERT INTO parent (id) VALUES (?1)", {"p"}));
    ASSERT_TRUE(connection->execute("INSERT INTO child (id, parent_id, amount) VALUES ('c', 'p', NULL)"));
    struct Case {
        std::string_view name;
        std::function<bool()> fails;
    };
    const std::vector<Case> cases = {
        {"NULL read as integer", [&] { return !query_single_i64(*connection, "SELECT amount FROM child", {}); }},
        {"text read as integer", [&] { return !query_single_i64(*connection, "SELECT id FROM child", {}); }},
        {"integer read as text", [&] { return !query_single_text(*connection, "SELECT 5", {}); }},
        {"NULL read as text", [&] { return !query_single_text(*connection, "SELECT NULL", {}); }},
        {"too few values", [&] { return !query_single_text(*connection, "SELECT ?1, ?2", {"a"}); }},
        {"too many values", [&] { return !query_single_text(*connection, "SELECT ?1", {"a", "b"}); }},
        {"two statements", [&] { return !connection->prepare("SELECT 1; SELECT 2"); }},
    };
    for (const Case& test : cases) EXPECT_TRUE(test.fails()) << test.name;

    Statement statement = *connection->prepare("SELECT amount, id FROM child");
    ASSERT_TRUE(statement.bind({}));
    ASSERT_TRUE(*statement.step());
    EXPECT_EQ(*statement.optional_integer(0), std::nullopt);
    EXPECT_EQ(*statement.optional_text(1), "c");

    // The optional getters let NULL through and refuse any other class as
    // the plain getters do.
    Statement mixed = *connection->prepare("SELECT 5, 'five', NULL");
    ASSERT_TRUE(mixed.bind({}));
    ASSERT_TRUE(*mixed.step());
    EXPECT_EQ(mixed.optional_text(0).error().message(), mixed.text(0).error().message());
    EXPECT_EQ(mixed.optional_text_view(0).error().message(), mixed.text_view(0).error().message());
    EXPECT_EQ(mixed.optional_integer(1).error().message(), mixed.integer(1).error().message());
    EXPECT_EQ(*mixed.optional_text_view(1), std::optional<std::string_view>("five"));
    EXPECT_EQ(*mixed.optional_integer(0), std::optional<std::int64_t>(5));
    EXPECT_EQ(*mixed.optional_text_view(2), std::nullopt);
}

// Texts are read as the bytes the row stores: whole (past a NUL, across
// overflow pages), the same on a second read, and an empty text as empty.
TEST_F(DatabaseTest, TextsAreReadBackByteForByte) {
    const std::vector<std::string> texts = {"", "中文 text", std::string("before\0after", 12),
                                            std::string(70000, 'x') + "end"};
    for (const std::string& text : texts) {
        ASSERT_TRUE(connection->execute("INSERT INTO parent (id) VALUES (?1)", {text}));
    }
    Statement statement = *connection->prepare("SELECT id FROM parent ORDER BY rowid");
    ASSERT_TRUE(statement.bind({}));
    for (const std::string& expected : texts) {
        ASSERT_TRUE(*statement.step());
        EXPECT_EQ(*statement.text_view(0), expected);
        EXPECT_EQ(*statement.text(0), expected);
        EXPECT_EQ(*statement.optional_text_view(0), std::optional<std::string_view>(expected));
    }
    Statement blob = *connection->prepare("SELECT X'41'");
    ASSERT_TRUE(blob.bind({}));
    ASSERT_TRUE(*blob.step());
    EXPECT_EQ(blob.text_view(0).error().message(), "SQLite error: invalid column type BLOB at index 0, expected TEXT");
}

// A database that stores its texts in UTF-16 (made elsewhere; the engine
// makes none) is refused on opening rather than read wrong.
TEST_F(DatabaseTest, OpenRefusesADatabaseThatDoesNotStoreUtf8) {
    for (const std::string_view encoding : {"UTF-16le", "UTF-16be"}) {
        const std::filesystem::path path = folder.path() / (std::string(encoding) + ".sqlite3");
        sqlite3* handle = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &handle), SQLITE_OK);
        const std::string script = "PRAGMA encoding = '" + std::string(encoding) + "'; CREATE TABLE t (x TEXT);";
        ASSERT_EQ(sqlite3_exec(handle, script.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(handle);
        auto opened = open_connection(path);
        ASSERT_FALSE(opened) << encoding;
        EXPECT_EQ(opened.error().kind(), ErrorKind::DatabaseFailure);
        EXPECT_EQ(opened.error().message(),
                  "SQLite error: database text encoding is " + std::string(encoding) + ", not UTF-8");
    }
}

// Opening a connection leaves the locks the process already holds on the
// file alone: while one connection reads inside a transaction, opening
// another (as the partitioned stream read does on every worker) must not let
// a writer in another process commit under the reader. The writer is the
// sqlite3 program, which does not wait for a lock.
TEST_F(DatabaseTest, OpeningAConnectionKeepsTheLocksTheProcessHolds) {
    const std::filesystem::path path = folder.path() / "nested" / "deeper" / "test.sqlite3";
    ASSERT_TRUE(connection->execute("INSERT INTO parent (id) VALUES ('read')"));
    auto read = Transaction::begin(*connection);
    ASSERT_TRUE(read);
    ASSERT_EQ(count("parent"), 1);  // the read holds its shared lock from here on
    const std::string commit = "BEGIN IMMEDIATE; INSERT INTO parent (id) VALUES ('written'); COMMIT;";
    ASSERT_NE(testing::run_tool({"sqlite3", path.string(), commit}).exit_status, 0) << "the read holds writers off";

    auto second = open_connection(path);
    ASSERT_TRUE(second) << second.error().message();
    const testing::ToolRun writer = testing::run_tool({"sqlite3", path.string(), commit});
    EXPECT_NE(writer.exit_status, 0) << "a writer committed under an open read";
    EXPECT_NE(writer.errors.find("database is locked"), std::string::npos) << writer.errors;
    EXPECT_EQ(count("parent"), 1);
    read->rollback();
    EXPECT_EQ(count("parent"), 1);
}

TEST_F(DatabaseTest, QueryRowsKeepsTheStatementOrder) {
    for (std::string_view id : {"b", "c", "a"}) ASSERT_TRUE(connection->execute("INSERT INTO parent (id) VALUES (?1)", {id}));
    auto rows = query_rows(*connection, "SELECT id FROM parent WHERE id <> ?1 ORDER BY id DESC", {"b"},
                           [](const Statement& row) { return row.text(0); });
    ASSERT_TRUE(rows);
    EXPECT_EQ(*rows, (std::vector<std::string>{"c", "a"}));
    auto empty = query_rows(*connection, "SELECT id FROM parent WHERE id = ?1", {"z"},
                            [](const Statement& row) { return row.text(0); });
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
}

TEST_F(DatabaseTest, TransactionRollsBackUnlessCommitted) {
    {
        auto transaction = Transaction::begin(*connection);
        ASSERT_TRUE(transaction);
        ASSERT_TRUE(connection->execute("INSERT INTO parent (id) VALUES ('dropped')"));
    }
    EXPECT_EQ(count("parent"), 0);
    {
        auto transaction = Transaction::begin(*connection, TransactionBehavior::Immediate);
        ASSERT_TRUE(transaction);
        ASSERT_TRUE(connection->execute("INSERT INTO parent (id) VALUES ('kept')"));
        ASSERT_TRUE(transaction->commit());
    }
    EXPECT_EQ(count("parent"), 1);
}

TEST_F(DatabaseTest, ImmediateTransactionHoldsTheWriteLockAgainstAnotherConnection) {
    auto transaction = Transaction::begin(*connection, TransactionBehavior::Immediate);
    ASSERT_TRUE(transaction);
    auto other = open_connection(folder.path() / "nested" / "deeper" / "test.sqlite3");
    ASSERT_TRUE(other);
    // Without waiting out the 5000 ms busy timeout.
    ASSERT_EQ(sqlite3_busy_timeout(other->handle(), 0), SQLITE_OK);
    auto blocked = Transaction::begin(*other, TransactionBehavior::Immediate);
    ASSERT_FALSE(blocked);
    EXPECT_NE(blocked.error().message().find("locked"), std::string::npos);
}

// A closed idle connection serves the next open of the same file; it never
// carries a transaction over, and a removed file is never served by it.
TEST_F(DatabaseTest, AnIdleConnectionIsReusedOnlyForTheSameFileAndCarriesNoTransaction) {
    const std::filesystem::path path = folder.path() / "nested" / "deeper" / "test.sqlite3";
    sqlite3* first = connection->handle();
    connection.reset();
    auto reopened = open_connection(path);
    ASSERT_TRUE(reopened);
    EXPECT_EQ(reopened->handle(), first) << "the idle connection is taken again";
    EXPECT_EQ(*require_row(query_single_i64(*reopened, "PRAGMA foreign_keys", {})), 1);

    // Closed in the middle of a transaction: a reused connection would still
    // see the uncommitted row.
    ASSERT_TRUE(reopened->execute_script("BEGIN; INSERT INTO parent (id) VALUES ('uncommitted');"));
    reopened = open_connection(folder.path() / "unrelated.sqlite3");
    auto after_drop = open_connection(path);
    ASSERT_TRUE(after_drop);
    EXPECT_EQ(*require_row(query_single_i64(*after_drop, "SELECT COUNT(*) FROM parent", {})), 0);
    after_drop = open_connection(folder.path() / "unrelated.sqlite3");  // gives the connection back

    std::filesystem::remove(path);
    auto fresh = open_connection(path);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(*require_row(query_single_i64(*fresh, "SELECT COUNT(*) FROM sqlite_master", {})), 0)
        << "a new file, not the removed one's connection";
}

// A prepared statement is handed out again once its holder is done with it:
// reset, with no values bound and no read lock left behind; two holders of
// one text at once get two statements; and a statement may outlive its
// connection, which then is not kept.
TEST_F(DatabaseTest, PreparedStatementsAreHandedOutAgainOnlyOnceGivenBack) {
    const std::filesystem::path path = folder.path() / "nested" / "deeper" / "test.sqlite3";
    ASSERT_TRUE(connection->execute_script("INSERT INTO parent (id) VALUES ('a'), ('b'), ('c');"));
    constexpr std::string_view from_parents = "SELECT id, ?1 FROM parent ORDER BY id";
    const auto first_row = [](Statement& statement) -> std::pair<std::string, std::optional<std::string>> {
        EXPECT_TRUE(*statement.step());
        return {*statement.text(0), *statement.optional_text(1)};
    };
    {
        Statement outer = *connection->prepare(from_parents);
        ASSERT_TRUE(outer.bind({"bound"}));
        EXPECT_EQ(first_row(outer), std::pair(std::string("a"), std::optional<std::string>("bound")));
        // Left in the middle of its rows while a second holder of the text runs.
        Statement inner = *connection->prepare(from_parents);
        EXPECT_EQ(first_row(inner), std::pair(std::string("a"), std::optional<std::string>()));
        EXPECT_EQ(*outer.text(0), "a") << "the first holder's row is untouched";
        ASSERT_TRUE(*outer.step());
        EXPECT_EQ(*outer.text(0), "b");
    }
    Statement again = *connection->prepare(from_parents);
    EXPECT_EQ(first_row(again), std::pair(std::string("a"), std::optional<std::string>()))
        << "from the first row, with nothing bound";
    again = *connection->prepare("SELECT 1");

    // The statement given back in the middle of its rows holds no read lock:
    // another connection can write at once.
    auto other = open_connection(path);
    ASSERT_TRUE(other);
    ASSERT_EQ(sqlite3_busy_timeout(other->handle(), 0), SQLITE_OK);
    EXPECT_TRUE(other->execute("INSERT INTO parent (id) VALUES ('d')"));

    // Held past its connection: still readable, and the connection is closed
    // rather than kept for the next open.
    sqlite3* held_handle = connection->handle();
    Statement held = *connection->prepare(from_parents);
    connection.reset();
    EXPECT_EQ(first_row(held), std::pair(std::string("a"), std::optional<std::string>()));
    auto reopened = open_connection(path);
    ASSERT_TRUE(reopened);
    EXPECT_NE(reopened->handle(), held_handle);
}

}  // namespace
}  // namespace folioxen
