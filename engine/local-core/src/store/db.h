#pragma once

// A small RAII layer over SQLite. Every engine operation opens its own
// Connection with open_connection(), uses it on one thread and drops it when it
// ends; no transaction or statement in use outlives the operation. The SQLite
// handle itself may: a dropped connection left idle goes to a process-wide
// pool, and a later open_connection of the same file takes it back with the
// statements it prepared (see Connection). Values reach SQL only as bound
// parameters (text, 64-bit integer or null), never as pasted text.

#include <chrono>
#include <concepts>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "base/error.h"
#include "base/ids.h"
#include "base/json.h"
#include "store/file_identity.h"

struct sqlite3;
struct sqlite3_file;
struct sqlite3_stmt;

namespace folioxen {

// One positional parameter value: text, a 64-bit signed integer or null.
class SqlValue {
public:
    SqlValue(std::nullptr_t) {}
    SqlValue(std::nullopt_t) {}
    SqlValue(std::string text) : value_(std::move(text)) {}
    SqlValue(std::string_view text) : value_(std::string(text)) {}
    SqlValue(const char* text) : value_(std::string(text)) {}
    template <std::integral Integer>
        requires(!std::same_as<Integer, bool> && !std::same_as<Integer, char>)
    SqlValue(Integer number) : value_(static_cast<std::int64_t>(number)) {}
    SqlValue(const std::optional<std::string>& text) {
        if (text) value_ = *text;
    }
    SqlValue(const std::optional<std::int64_t>& number) {
        if (number) value_ = *number;
    }

    bool is_null() const { return std::holds_alternative<std::monostate>(value_); }
    const std::string* text() const { return std::get_if<std::string>(&value_); }
    const std::int64_t* integer() const { return std::get_if<std::int64_t>(&value_); }

private:
    std::variant<std::monostate, std::int64_t, std::string> value_;
};

// The values of one statement, in parameter order (?1, ?2, ...).
using SqlValues = std::vector<SqlValue>;

class Statement;
class StatementCache;

// Where an idle connection may be used again: the database file it was
// opened on (the path as given, and the file itself).
struct ConnectionOrigin {
    std::string database_path;
    FileIdentity database_file;
};

// An open database connection; closing it (the destructor) discards any
// transaction still open on it. A connection left idle (no transaction, no
// statement in use) is kept by the process for the next open_connection of
// the same file, so that SQLite need not parse the schema again, with the
// statements it prepared, so that a command sent a thousand times need not
// parse its SQL again; nothing of it but the engine's own settings and those
// prepared statements carries over.
class Connection {
public:
    Connection(Connection&& other) noexcept
        : handle_(std::exchange(other.handle_, nullptr)),
          origin_(std::move(other.origin_)),
          statements_(std::move(other.statements_)) {}
    Connection& operator=(Connection&& other) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    // Prepares one statement; text after the first statement is an error. A
    // statement this connection prepared before from the same text and that is
    // not in use is handed out again, reset and with no values bound.
    Result<Statement> prepare(std::string_view sql);

    // Prepares, binds and runs one statement to its end; returns the number
    // of rows it changed.
    Result<std::int64_t> execute(std::string_view sql, const SqlValues& values = {});

    // Runs a script of several statements without parameters; the first
    // failing statement stops it. Only for fixed engine texts (migrations,
    // BEGIN/COMMIT), never for text holding a value.
    Result<void> execute_script(std::string_view sql);

    // How long a statement waits for another connection's lock before it
    // fails with "database is locked"; zero fails at once. A connection kept
    // for reuse goes back to the default first.
    Result<void> set_busy_timeout(std::chrono::milliseconds timeout);

    // Whether a transaction is open on the connection, and whether it has
    // written (or holds the write lock).
    bool in_transaction() const;
    bool in_write_transaction() const;

    sqlite3* handle() const { return handle_; }

private:
    friend Result<Connection> open_connection(const std::filesystem::path& database_path);
    Connection(sqlite3* handle, std::shared_ptr<StatementCache> statements)
        : handle_(handle), statements_(std::move(statements)) {}
    // Closes the handle, or hands it to the idle connections when it is idle.
    void release();

    sqlite3* handle_ = nullptr;
    std::optional<ConnectionOrigin> origin_;  // none: never used again
    // Shared with the statements handed out from it, which may outlive the
    // connection; the last owner finalises them.
    std::shared_ptr<StatementCache> statements_;
};

// How long a connection waits for another's lock unless told otherwise.
inline constexpr std::chrono::milliseconds DEFAULT_BUSY_TIMEOUT{5000};

// Opens the project database read-write (created when missing), with URI file
// names, no per-connection mutex, extended result codes, the default busy
// timeout and foreign keys on. Creates the database's folder first when it is
// missing (IoAtPath naming that folder); every SQLite failure is
// DatabaseFailure.
Result<Connection> open_connection(const std::filesystem::path& database_path);

// A prepared statement. Column reads are type-strict: a text read needs a TEXT
// value and an integer read an INTEGER value; NULL or another storage class is
// a DatabaseFailure. The optional_ readers accept NULL as absence.
class Statement {
public:
    Statement(Statement&& other) noexcept
        : connection_(other.connection_),
          handle_(std::exchange(other.handle_, nullptr)),
          cache_(std::move(other.cache_)) {}
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    // Resets the statement and binds the values; their number must equal the
    // number of parameters the statement declares.
    Result<void> bind(const SqlValues& values);

    // Steps once: true when a row is available, false when the statement is done.
    Result<bool> step();

    // Steps until done; returns the number of rows changed.
    Result<std::int64_t> run();

    Result<std::string> text(int column) const;
    Result<std::int64_t> integer(int column) const;
    Result<std::optional<std::string>> optional_text(int column) const;
    Result<std::optional<std::int64_t>> optional_integer(int column) const;

    // The text reads without a copy, for readers that pass the bytes on: the
    // view stays valid until the statement steps, is reset or is destroyed.
    Result<std::string_view> text_view(int column) const;
    Result<std::optional<std::string_view>> optional_text_view(int column) const;

private:
    friend class Connection;
    Statement(sqlite3* connection, sqlite3_stmt* handle, std::shared_ptr<StatementCache> cache = nullptr)
        : connection_(connection), handle_(handle), cache_(std::move(cache)) {}
    LocalCoreError failure() const;
    // Finalises the handle, or gives it back to the cache that owns it.
    void release();

    sqlite3* connection_ = nullptr;
    sqlite3_stmt* handle_ = nullptr;
    std::shared_ptr<StatementCache> cache_;  // set when the cache owns the handle
};

enum class TransactionBehavior {
    Deferred,   // "BEGIN DEFERRED": every engine transaction but a migration's
    Immediate,  // "BEGIN IMMEDIATE": takes the write lock at once (migrations, the versioned write)
};

// A transaction on a connection. It rolls back in its destructor unless
// commit() succeeded; the connection must outlive it.
class Transaction {
public:
    static Result<Transaction> begin(Connection& connection,
                                     TransactionBehavior behavior = TransactionBehavior::Deferred);

    Transaction(Transaction&& other) noexcept
        : connection_(std::exchange(other.connection_, nullptr)) {}
    Transaction& operator=(Transaction&&) = delete;
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    ~Transaction();

    // Commits. On failure the transaction stays open and is rolled back by
    // the destructor.
    Result<void> commit();
    // Rolls back now; a failure of the rollback itself is ignored.
    void rollback();

private:
    explicit Transaction(Connection& connection) : connection_(&connection) {}

    Connection* connection_;  // null once committed or rolled back
};

// The database file's bytes as they are committed, read through the
// connection's own file handle inside a read transaction: no descriptor of
// the file is opened beside SQLite's (closing one drops every lock the
// process holds on the file). That no writer commits while the bytes are
// read, and that the file alone holds every committed page, holds with the
// rollback journal, which the engine uses (no connection of it changes the
// journal mode): the transaction's shared lock keeps a writer from taking
// the exclusive lock its commit needs. In WAL mode neither would hold, since
// commits go to the -wal file while readers read. The connection must outlive
// the reader and start no other transaction while it reads.
class DatabaseFileReader {
public:
    static Result<DatabaseFileReader> open(Connection& connection);

    // Fills as much of `buffer` as the file still holds; 0 only at the end.
    Result<std::size_t> read(std::span<char> buffer);

private:
    DatabaseFileReader(Transaction transaction, sqlite3_file* file, std::int64_t size)
        : transaction_(std::move(transaction)), file_(file), size_(size) {}

    Transaction transaction_;
    sqlite3_file* file_;
    std::int64_t size_;
    std::int64_t offset_ = 0;
};

// The single-row queries step the statement once (further rows are ignored)
// and report "no row" as an empty optional, apart from every failure. A caller
// that expects a row turns absence into a failure with require_row().
Result<std::optional<std::string>> query_single_text(Statement& statement, const SqlValues& values);
Result<std::optional<std::int64_t>> query_single_i64(Statement& statement, const SqlValues& values);
Result<std::optional<std::pair<std::int64_t, std::int64_t>>> query_i64_pair(Statement& statement,
                                                                             const SqlValues& values);

// Shorthands that prepare the statement first.
Result<std::optional<std::string>> query_single_text(Connection& connection, std::string_view sql,
                                                     const SqlValues& values);
Result<std::optional<std::int64_t>> query_single_i64(Connection& connection, std::string_view sql,
                                                     const SqlValues& values);
Result<std::optional<std::pair<std::int64_t, std::int64_t>>> query_i64_pair(Connection& connection,
                                                                             std::string_view sql,
                                                                             const SqlValues& values);

// The rows in the statement's order, each turned into a record by
// `read_row(const Statement&) -> Result<Record>`; no row gives an empty list.
template <typename ReadRow>
auto query_rows(Statement& statement, const SqlValues& values, ReadRow read_row)
    -> Result<std::vector<typename std::invoke_result_t<ReadRow, const Statement&>::value_type>> {
    using Record = typename std::invoke_result_t<ReadRow, const Statement&>::value_type;
    TRY(statement.bind(values));
    std::vector<Record> records;
    while (TRY(statement.step())) records.push_back(TRY(read_row(std::as_const(statement))));
    return records;
}

template <typename ReadRow>
auto query_rows(Connection& connection, std::string_view sql, const SqlValues& values, ReadRow read_row)
    -> Result<std::vector<typename std::invoke_result_t<ReadRow, const Statement&>::value_type>> {
    Statement statement = TRY(connection.prepare(sql));
    return query_rows(statement, values, std::move(read_row));
}

// A text column holding a UUID in any form parse_uuid_for_db reads; any other
// value is DatabaseFailure, since only a damaged database holds one.
Result<Uuid> uuid_column(const Statement& row, int column);

// A stored JSON text as a value; text that is not JSON, or is nested deeper
// than MAX_JSON_DEPTH, is a conversion failure of that column
// (DatabaseFailure naming its index).
Result<Json> json_column_value(std::string_view text, int column);

// Turns the absence of a row into DatabaseFailure ("query returned no rows").
template <typename T>
Result<T> require_row(Result<std::optional<T>> result) {
    if (!result) return fail(std::move(result).error());
    if (!*result) return fail(LocalCoreError::database_failure("query returned no rows"));
    return std::move(**result);
}

}  // namespace folioxen
