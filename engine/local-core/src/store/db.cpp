#include "store/db.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <mutex>
#include <vector>

#include <fmt/format.h>

#include "base/fs.h"

namespace folioxen {

namespace {

LocalCoreError connection_failure(sqlite3* connection) {
    return LocalCoreError::database_failure(connection ? sqlite3_errmsg(connection) : "out of memory");
}

// The connection's own handle of its main database file, or null.
sqlite3_file* own_database_file(sqlite3* connection) {
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(connection, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK) return nullptr;
    return file != nullptr && file->pMethods != nullptr ? file : nullptr;
}

LocalCoreError column_type_failure(int column, int storage_class, std::string_view wanted) {
    static constexpr std::string_view names[] = {"", "INTEGER", "REAL", "TEXT", "BLOB", "NULL"};
    std::string_view found = storage_class >= 1 && storage_class <= 5 ? names[storage_class] : "unknown";
    return LocalCoreError::database_failure(
        fmt::format("invalid column type {} at index {}, expected {}", found, column, wanted));
}

}  // namespace

// The statements one connection prepared, kept for its next prepare of the
// same text. Each is either in use (handed out to one Statement) or idle
// (reset, no values bound). Destroying the cache finalises them all; by then
// none is in use, since every Statement holding one shares the cache.
class StatementCache {
public:
    StatementCache() = default;
    StatementCache(const StatementCache&) = delete;
    StatementCache& operator=(const StatementCache&) = delete;
    ~StatementCache() {
        for (const Entry& entry : entries_) sqlite3_finalize(entry.handle);
    }

    // An idle statement of that text, now in use, or null.
    sqlite3_stmt* take(std::string_view sql) {
        for (Entry& entry : entries_) {
            if (!entry.in_use && entry.sql == sql) {
                entry.in_use = true;
                return entry.handle;
            }
        }
        return nullptr;
    }

    // Takes over a freshly prepared statement, in use; false when full (the
    // caller keeps it).
    bool adopt(std::string_view sql, sqlite3_stmt* handle) {
        if (entries_.size() == MAX_STATEMENTS) return false;
        entries_.push_back({std::string(sql), handle, true});
        return true;
    }

    // Makes a statement in use idle again.
    void give_back(sqlite3_stmt* handle) {
        sqlite3_reset(handle);
        sqlite3_clear_bindings(handle);
        for (Entry& entry : entries_) {
            if (entry.handle == handle) entry.in_use = false;
        }
    }

    // True when no statement is in use and the connection has no statement
    // but these.
    bool idle(sqlite3* connection) const {
        if (std::ranges::any_of(entries_, &Entry::in_use)) return false;
        std::size_t open_statements = 0;
        for (sqlite3_stmt* statement = sqlite3_next_stmt(connection, nullptr); statement != nullptr;
             statement = sqlite3_next_stmt(connection, statement)) {
            ++open_statements;
        }
        return open_statements == entries_.size();
    }

private:
    // More than the distinct statements of any one command; a connection
    // serving many commands keeps the first ones it met.
    static constexpr std::size_t MAX_STATEMENTS = 64;
    struct Entry {
        std::string sql;
        sqlite3_stmt* handle;
        bool in_use;
    };
    std::vector<Entry> entries_;
};

namespace {

// Idle connections kept for reuse. Opening a connection is cheap, but its
// first statement makes SQLite parse the whole schema, which costs more than
// most of the engine's reads. A kept connection holds no lock (it is outside
// any transaction) and keeps its file open, so a file with its inode is the
// very file it was opened on: a database removed or replaced meanwhile is
// never served by a connection to the old one.
class IdleConnections {
public:
    IdleConnections() = default;
    IdleConnections(const IdleConnections&) = delete;
    IdleConnections& operator=(const IdleConnections&) = delete;
    ~IdleConnections() {
        // close_v2 waits for the statements, which the caches then finalise.
        for (Idle& idle : idle_) sqlite3_close_v2(idle.handle);
    }

    struct Taken {
        sqlite3* handle = nullptr;
        std::shared_ptr<StatementCache> statements;
    };

    // An idle connection to that file with its statements, now owned by the
    // caller, or a null handle.
    Taken take(const std::string& database_path, const FileIdentity& file) {
        const std::lock_guard lock(mutex_);
        for (auto idle = idle_.begin(); idle != idle_.end(); ++idle) {
            if (idle->origin.database_path == database_path && idle->origin.database_file.same_file(file)) {
                Taken taken{idle->handle, std::move(idle->statements)};
                idle_.erase(idle);
                return taken;
            }
        }
        return {};
    }

    // Keeps the handle; past the limit the longest idle one is closed.
    void give(ConnectionOrigin origin, sqlite3* handle, std::shared_ptr<StatementCache> statements) {
        const std::lock_guard lock(mutex_);
        if (idle_.size() == MAX_IDLE) {
            sqlite3_close_v2(idle_.front().handle);
            idle_.erase(idle_.begin());
        }
        idle_.push_back({std::move(origin), handle, std::move(statements)});
    }

private:
    // Commands run one at a time; a few open connections at once is the most
    // one operation uses, over a few projects.
    static constexpr std::size_t MAX_IDLE = 8;
    struct Idle {
        ConnectionOrigin origin;
        sqlite3* handle;
        std::shared_ptr<StatementCache> statements;
    };
    std::mutex mutex_;
    std::vector<Idle> idle_;
};

IdleConnections& idle_connections() {
    static IdleConnections connections;
    return connections;
}

}  // namespace

// ---- Connection ---------------------------------------------------------

void Connection::release() {
    if (!handle_) return;
    sqlite3* handle = std::exchange(handle_, nullptr);
    // Only a connection with no statement in use and no transaction is kept,
    // back on the default busy timeout.
    const bool idle = sqlite3_get_autocommit(handle) != 0 && statements_ && statements_->idle(handle);
    if (origin_ && idle && sqlite3_busy_timeout(handle, static_cast<int>(DEFAULT_BUSY_TIMEOUT.count())) == SQLITE_OK) {
        idle_connections().give(std::move(*origin_), handle, std::move(statements_));
    } else {
        // Closing discards an open transaction. close_v2 defers the close until
        // the last statement is finalised, so a statement outliving us is harmless.
        sqlite3_close_v2(handle);
    }
    origin_.reset();
    statements_.reset();
}

Connection& Connection::operator=(Connection&& other) noexcept {
    if (this != &other) {
        release();
        handle_ = std::exchange(other.handle_, nullptr);
        origin_ = std::move(other.origin_);
        statements_ = std::move(other.statements_);
    }
    return *this;
}

Connection::~Connection() { release(); }

Result<void> Connection::set_busy_timeout(std::chrono::milliseconds timeout) {
    if (sqlite3_busy_timeout(handle_, static_cast<int>(timeout.count())) != SQLITE_OK)
        return fail(connection_failure(handle_));
    return {};
}

bool Connection::in_transaction() const { return handle_ != nullptr && sqlite3_get_autocommit(handle_) == 0; }

bool Connection::in_write_transaction() const {
    return handle_ != nullptr && sqlite3_txn_state(handle_, "main") == SQLITE_TXN_WRITE;
}

Result<Statement> Connection::prepare(std::string_view sql) {
    if (statements_) {
        if (sqlite3_stmt* kept = statements_->take(sql)) return Statement(handle_, kept, statements_);
    }
    sqlite3_stmt* handle = nullptr;
    const char* tail = nullptr;
    const int code = sqlite3_prepare_v2(handle_, sql.data(), static_cast<int>(sql.size()), &handle, &tail);
    if (code != SQLITE_OK) return fail(connection_failure(handle_));
    Statement statement(handle_, handle);
    if (handle == nullptr) return fail(LocalCoreError::database_failure("statement is empty"));
    const std::string_view rest(tail, sql.data() + sql.size() - tail);
    if (rest.find_first_not_of(" \t\r\n;") != std::string_view::npos)
        return fail(LocalCoreError::database_failure("multiple statements provided"));
    if (statements_ && statements_->adopt(sql, handle)) {
        statement.handle_ = nullptr;
        return Statement(handle_, handle, statements_);
    }
    return statement;
}

Result<std::int64_t> Connection::execute(std::string_view sql, const SqlValues& values) {
    Statement statement = TRY(prepare(sql));
    TRY(statement.bind(values));
    return statement.run();
}

Result<void> Connection::execute_script(std::string_view sql) {
    const std::string text(sql);
    char* message = nullptr;
    const int code = sqlite3_exec(handle_, text.c_str(), nullptr, nullptr, &message);
    if (code != SQLITE_OK) {
        std::string detail = message ? message : sqlite3_errstr(code);
        sqlite3_free(message);
        return fail(LocalCoreError::database_failure(std::move(detail)));
    }
    return {};
}

namespace {

// Statements read a text column as the bytes the row stores (see text_of),
// which are the text's UTF-8 only in a UTF-8 database. The engine makes no
// other; one made elsewhere in UTF-16 is refused rather than read wrong. The
// encoding is read from the file's header (bytes 56 to 59, big-endian, the
// low two bits: 0 or 1 UTF-8, 2 UTF-16le, 3 UTF-16be) through the
// connection's own file handle, never a descriptor opened beside it: closing
// any descriptor of the file drops every POSIX lock the process holds on it,
// including the shared lock another connection of this process holds for a
// read that must see one committed state. The read takes no database lock
// either, so it never waits for a writer (as `PRAGMA encoding`, which loads
// the schema, would). A file that is empty, not a database, or cannot be
// read is left to SQLite to report.
Result<void> require_utf8_database(sqlite3* connection) {
    sqlite3_file* file = own_database_file(connection);
    if (file == nullptr) return {};
    std::array<char, 60> header{};
    if (file->pMethods->xRead(file, header.data(), static_cast<int>(header.size()), 0) != SQLITE_OK) return {};
    constexpr std::string_view MAGIC("SQLite format 3\0", 16);
    if (std::string_view(header.data(), MAGIC.size()) != MAGIC) return {};
    switch (static_cast<std::uint8_t>(header[59]) & 3) {
    case 2: return fail(LocalCoreError::database_failure("database text encoding is UTF-16le, not UTF-8"));
    case 3: return fail(LocalCoreError::database_failure("database text encoding is UTF-16be, not UTF-8"));
    default: return {};
    }
}

}  // namespace

Result<Connection> open_connection(const std::filesystem::path& database_path) {
    // The folder made and the file opened must be the ones named.
    if (has_embedded_nul(database_path.native()))
        return fail(LocalCoreError::database_failure("database path contains a NUL byte"));
    // A file found has its folder; a kept connection to it needs nothing made.
    if (const std::optional<FileIdentity> file = file_identity(database_path)) {
        IdleConnections::Taken idle = idle_connections().take(database_path.native(), *file);
        if (idle.handle != nullptr) {
            Connection connection(idle.handle, std::move(idle.statements));
            connection.origin_ = ConnectionOrigin{database_path.native(), *file};
            return connection;
        }
    }
    const std::filesystem::path parent = database_path.parent_path();
    if (!parent.empty()) {
        std::error_code code;
        std::filesystem::create_directories(parent, code);
        if (code) return fail(io_error(parent, code));
    }
    sqlite3* handle = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
    const int code = sqlite3_open_v2(database_path.c_str(), &handle, flags, nullptr);
    // The handle is owned from here on, also when the open failed.
    Connection connection(handle, std::make_shared<StatementCache>());
    if (code != SQLITE_OK) return fail(connection_failure(handle));
    sqlite3_extended_result_codes(handle, 1);
    TRY(require_utf8_database(handle));
    TRY(connection.set_busy_timeout(DEFAULT_BUSY_TIMEOUT));
    TRY(connection.execute_script("PRAGMA foreign_keys = ON;"));
    // The file exists once SQLite has opened it; a connection whose file
    // cannot be told apart is never kept.
    if (const std::optional<FileIdentity> file = file_identity(database_path))
        connection.origin_ = ConnectionOrigin{database_path.native(), *file};
    return connection;
}

// ---- DatabaseFileReader ---------------------------------------------------

Result<DatabaseFileReader> DatabaseFileReader::open(Connection& connection) {
    Transaction transaction = TRY(Transaction::begin(connection));
    // Reading the schema version takes the shared lock, held until the end.
    TRY(query_single_i64(connection, "PRAGMA schema_version", {}));
    sqlite3_file* file = own_database_file(connection.handle());
    if (file == nullptr) return fail(LocalCoreError::database_failure("database file handle is not available"));
    sqlite3_int64 size = 0;
    if (const int code = file->pMethods->xFileSize(file, &size); code != SQLITE_OK)
        return fail(LocalCoreError::database_failure(sqlite3_errstr(code)));
    return DatabaseFileReader(std::move(transaction), file, size);
}

Result<std::size_t> DatabaseFileReader::read(std::span<char> buffer) {
    const auto count = static_cast<int>(
        std::min<std::int64_t>({static_cast<std::int64_t>(buffer.size()), size_ - offset_, 1 << 30}));
    if (count <= 0) return std::size_t{0};
    if (const int code = file_->pMethods->xRead(file_, buffer.data(), count, offset_); code != SQLITE_OK)
        return fail(LocalCoreError::database_failure(sqlite3_errstr(code)));
    offset_ += count;
    return static_cast<std::size_t>(count);
}

// ---- Statement ----------------------------------------------------------

void Statement::release() {
    sqlite3_stmt* handle = std::exchange(handle_, nullptr);
    if (handle == nullptr) return;
    if (cache_) cache_->give_back(handle);
    else sqlite3_finalize(handle);
    cache_.reset();
}

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        release();
        connection_ = other.connection_;
        handle_ = std::exchange(other.handle_, nullptr);
        cache_ = std::move(other.cache_);
    }
    return *this;
}

Statement::~Statement() { release(); }

LocalCoreError Statement::failure() const { return connection_failure(connection_); }

Result<void> Statement::bind(const SqlValues& values) {
    sqlite3_reset(handle_);
    sqlite3_clear_bindings(handle_);
    const int expected = sqlite3_bind_parameter_count(handle_);
    if (static_cast<std::size_t>(expected) != values.size())
        return fail(LocalCoreError::database_failure(
            fmt::format("wrong number of parameters passed to query: got {}, needed {}", values.size(), expected)));
    for (int index = 1; index <= expected; ++index) {
        const SqlValue& value = values[static_cast<std::size_t>(index - 1)];
        int code = SQLITE_OK;
        if (const std::string* text = value.text())
            code = sqlite3_bind_text64(handle_, index, text->data(), text->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        else if (const std::int64_t* number = value.integer())
            code = sqlite3_bind_int64(handle_, index, *number);
        else
            code = sqlite3_bind_null(handle_, index);
        if (code != SQLITE_OK) return fail(failure());
    }
    return {};
}

Result<bool> Statement::step() {
    const int code = sqlite3_step(handle_);
    if (code == SQLITE_ROW) return true;
    if (code == SQLITE_DONE) return false;
    LocalCoreError error = failure();
    sqlite3_reset(handle_);
    return fail(std::move(error));
}

Result<std::int64_t> Statement::run() {
    while (TRY(step())) {
    }
    return static_cast<std::int64_t>(sqlite3_changes64(connection_));
}

namespace {

// A column of the current row as SQLite holds it. Each sqlite3_column_*
// getter looks the column up again and checks the statement for an
// allocation failure; a reader of many rows and columns looks each column up
// once and reads its class, bytes and length from the value, as the getters
// themselves do (the connection has no mutex of its own, so the value needs
// no protection).
sqlite3_value* column_value(sqlite3_stmt* handle, int column) { return sqlite3_column_value(handle, column); }

// A text's bytes as they stand in the row. sqlite3_value_text would copy
// every text out of its page to add a terminator; the blob form of a text is
// its bytes unchanged, and the value stays a text. Every database opened is
// UTF-8 (require_utf8_database_file), so the bytes are the text's UTF-8.
Result<std::string_view> text_of(sqlite3_value* value, int column, int type) {
    if (type != SQLITE_TEXT) return fail(column_type_failure(column, type, "TEXT"));
    const auto* bytes = static_cast<const char*>(sqlite3_value_blob(value));
    const auto length = static_cast<std::size_t>(sqlite3_value_bytes(value));
    if (length == 0) return std::string_view();
    if (bytes == nullptr) return fail(LocalCoreError::database_failure("out of memory"));
    return std::string_view(bytes, length);
}

Result<std::int64_t> integer_of(sqlite3_value* value, int column, int type) {
    if (type != SQLITE_INTEGER) return fail(column_type_failure(column, type, "INTEGER"));
    return static_cast<std::int64_t>(sqlite3_value_int64(value));
}

}  // namespace

Result<std::string> Statement::text(int column) const {
    return std::string(TRY(text_view(column)));
}

Result<std::string_view> Statement::text_view(int column) const {
    sqlite3_value* value = column_value(handle_, column);
    return text_of(value, column, sqlite3_value_type(value));
}

Result<std::optional<std::string_view>> Statement::optional_text_view(int column) const {
    sqlite3_value* value = column_value(handle_, column);
    const int type = sqlite3_value_type(value);
    if (type == SQLITE_NULL) return std::optional<std::string_view>();
    return TRY(text_of(value, column, type));
}

Result<std::int64_t> Statement::integer(int column) const {
    sqlite3_value* value = column_value(handle_, column);
    return integer_of(value, column, sqlite3_value_type(value));
}

Result<std::optional<std::string>> Statement::optional_text(int column) const {
    const std::optional<std::string_view> text = TRY(optional_text_view(column));
    return text ? std::optional<std::string>(*text) : std::nullopt;
}

Result<std::optional<std::int64_t>> Statement::optional_integer(int column) const {
    sqlite3_value* value = column_value(handle_, column);
    const int type = sqlite3_value_type(value);
    if (type == SQLITE_NULL) return std::optional<std::int64_t>();
    return TRY(integer_of(value, column, type));
}

// ---- Transaction --------------------------------------------------------

Result<Transaction> Transaction::begin(Connection& connection, TransactionBehavior behavior) {
    switch (behavior) {
    case TransactionBehavior::Deferred: TRY(connection.execute_script("BEGIN DEFERRED;")); break;
    case TransactionBehavior::Immediate: TRY(connection.execute_script("BEGIN IMMEDIATE;")); break;
    }
    return Transaction(connection);
}

Transaction::~Transaction() { rollback(); }

Result<void> Transaction::commit() {
    if (connection_ == nullptr) return fail(LocalCoreError::database_failure("transaction is not active"));
    TRY(connection_->execute_script("COMMIT;"));
    connection_ = nullptr;
    return {};
}

void Transaction::rollback() {
    if (connection_ == nullptr) return;
    // A failed rollback leaves nothing to do: closing the connection discards
    // the transaction anyway.
    if (!sqlite3_get_autocommit(connection_->handle()))
        sqlite3_exec(connection_->handle(), "ROLLBACK;", nullptr, nullptr, nullptr);
    connection_ = nullptr;
}

// ---- Queries ------------------------------------------------------------

namespace {

template <typename Read>
auto query_single(Statement& statement, const SqlValues& values, Read read)
    -> Result<std::optional<typename std::invoke_result_t<Read, const Statement&>::value_type>> {
    using Value = typename std::invoke_result_t<Read, const Statement&>::value_type;
    TRY(statement.bind(values));
    if (!TRY(statement.step())) return std::optional<Value>();
    Value value = TRY(read(std::as_const(statement)));
    return std::optional<Value>(std::move(value));
}

}  // namespace

Result<std::optional<std::string>> query_single_text(Statement& statement, const SqlValues& values) {
    return query_single(statement, values, [](const Statement& row) { return row.text(0); });
}

Result<std::optional<std::int64_t>> query_single_i64(Statement& statement, const SqlValues& values) {
    return query_single(statement, values, [](const Statement& row) { return row.integer(0); });
}

Result<std::optional<std::pair<std::int64_t, std::int64_t>>> query_i64_pair(Statement& statement,
                                                                             const SqlValues& values) {
    return query_single(statement, values,
                        [](const Statement& row) -> Result<std::pair<std::int64_t, std::int64_t>> {
                            return std::pair(TRY(row.integer(0)), TRY(row.integer(1)));
                        });
}

Result<std::optional<std::string>> query_single_text(Connection& connection, std::string_view sql,
                                                     const SqlValues& values) {
    Statement statement = TRY(connection.prepare(sql));
    return query_single_text(statement, values);
}

Result<std::optional<std::int64_t>> query_single_i64(Connection& connection, std::string_view sql,
                                                     const SqlValues& values) {
    Statement statement = TRY(connection.prepare(sql));
    return query_single_i64(statement, values);
}

Result<std::optional<std::pair<std::int64_t, std::int64_t>>> query_i64_pair(Connection& connection,
                                                                             std::string_view sql,
                                                                             const SqlValues& values) {
    Statement statement = TRY(connection.prepare(sql));
    return query_i64_pair(statement, values);
}

Result<Uuid> uuid_column(const Statement& row, int column) {
    const std::string text = TRY(row.text(column));
    auto uuid = parse_uuid_for_db(text);
    if (!uuid) return fail(LocalCoreError::database_failure(uuid.error().message()));
    return *uuid;
}

Result<Json> json_column_value(std::string_view text, int column) {
    if (text == "{}") return Json::object();  // the common case, without the parser
    std::expected<Json, std::string> parsed = parse_json_text(text);
    if (!parsed) {
        return fail(LocalCoreError::database_failure(
            fmt::format("Conversion error from type Text at index: {}, {}", column, parsed.error())));
    }
    return std::move(*parsed);
}

}  // namespace folioxen
