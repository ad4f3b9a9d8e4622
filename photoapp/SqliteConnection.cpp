#include "photoapp/SqliteConnection.h"

#include "photoapp/ScriptingErrors.h"

#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>
#include <unistd.h>

namespace photoapp {

SqliteConnection::SqliteConnection(const QString& path, bool create, int busyTimeoutMs)
    : m_path(path) {
    // NOMUTEX means the handle takes no locks of its own, fitting one connection per thread.
    // CREATE is set only when asked, so opening a missing library fails instead of making an empty
    // one.
    open(path.toUtf8(),
         SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0));
    if (!create && needsImmutableOpen()) {
        close();
        // The path is percent-encoded except for slashes, because a URI filename cannot carry raw
        // spaces, ? or #. immutable=1 tells SQLite the file will not change, so it takes no locks
        // and needs no shared-memory file.
        const QByteArray uri = "file:" + path.toUtf8().toPercentEncoding("/") + "?immutable=1";
        open(uri, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_URI);
    }
    // The destructor does not run when the constructor throws: a database
    // that fails its first statements (a damaged file) is closed here.
    try {
        setBusyTimeout(busyTimeoutMs);
        exec("PRAGMA synchronous = NORMAL");
        exec("PRAGMA foreign_keys = ON");
    } catch (...) {
        close();
        throw;
    }
}

void SqliteConnection::open(const QByteArray& name, int flags) {
    // sqlite3_open_v2 can set m_db even on failure, so the message is read from it when present,
    // and the handle is closed before throwing; sqlite3_close on null does nothing.
    const int rc = sqlite3_open_v2(name.constData(), &m_db, flags, nullptr);
    if (rc != SQLITE_OK) {
        const QString detail = m_db != nullptr ? QString::fromUtf8(sqlite3_errmsg(m_db))
                                               : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_close(m_db);
        m_db = nullptr;
        throw errors::libraryUnavailable(QFileInfo(m_path).path(), detail);
    }
    // Extended codes are needed because needsImmutableOpen and fail compare against
    // READONLY_DIRECTORY, READONLY_CANTINIT and READONLY_DBMOVED, which plain codes would not
    // report; masking with 0xff recovers the primary code.
    sqlite3_extended_result_codes(m_db, 1);
}

bool SqliteConnection::needsImmutableOpen() {
    // A handle that SQLite opened read-write needs nothing more.
    if (!readOnly()) {
        return false;
    }
    // The shared-memory file cannot be made: on a read-only file system the
    // open fails, in a folder the user may not write the write does.
    const int rc = sqlite3_exec(m_db, "PRAGMA schema_version", nullptr, nullptr, nullptr);
    if ((rc & 0xff) != SQLITE_CANTOPEN && rc != SQLITE_READONLY_DIRECTORY &&
        rc != SQLITE_READONLY_CANTINIT) {
        // Any other outcome, success included, means the ordinary read-only handle works as it is.
        return false;
    }
    // Nobody may write beside the database, so nobody changes it; but the
    // log's changes are not in the database file, and read without them the
    // library would look older than it is.
    const QFileInfo log(m_path + QStringLiteral("-wal"));
    // Example: an unwritable folder with a missing or 0-byte -wal file gives true. A 4096-byte
    // -wal gives false, and the ordinary handle is kept.
    return ::access(QFile::encodeName(QFileInfo(m_path).path()).constData(), W_OK) != 0 &&
           (!log.exists() || log.size() == 0);
}

bool SqliteConnection::readOnly() const {
    return sqlite3_db_readonly(m_db, "main") == 1;
}

SqliteConnection::~SqliteConnection() {
    close();
}

void SqliteConnection::close() {
    for (auto& [sql, statement] : m_statements) {
        // Statements must be finalized before sqlite3_close, which otherwise returns SQLITE_BUSY
        // and leaves the handle open.
        sqlite3_finalize(statement);
    }
    m_statements.clear();
    // m_db is nulled and the cache emptied, so a second close does nothing further.
    sqlite3_close(m_db);
    m_db = nullptr;
}

void SqliteConnection::fail(int rc) const {
    // The library is named by the database's folder: /x/Lib/db.sqlite gives /x/Lib.
    const QString library = QFileInfo(m_path).path();
    const QString detail = QString::fromUtf8(sqlite3_errmsg(m_db));
    // The low byte is the primary code, so each extended variant lands in its family.
    // READONLY_DBMOVED, a database file moved or deleted under the handle, is reported as
    // unavailable instead of read-only.
    switch (rc & 0xff) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            throw errors::libraryLocked(library, detail);
        case SQLITE_NOTADB:
        case SQLITE_CORRUPT:
            throw errors::notALibrary(library, detail);
        case SQLITE_READONLY:
            if (rc == SQLITE_READONLY_DBMOVED) {
                throw errors::libraryUnavailable(library, detail);
            }
            throw errors::libraryReadOnly(library);
        case SQLITE_FULL:
            throw errors::diskFull(library);
        case SQLITE_CANTOPEN:
        case SQLITE_IOERR:
            throw errors::libraryUnavailable(library, detail);
        default:
            throw errors::libraryError(library, detail);
    }
}

SqliteConnection::Statement SqliteConnection::prepare(const char* sql) {
    // The cache is looked up before preparing, so each SQL string is compiled at most once per
    // connection; PERSISTENT tells SQLite the statement will be kept and reused.
    auto it = m_statements.find(sql);
    if (it == m_statements.end()) {
        sqlite3_stmt* statement = nullptr;
        const int rc =
            sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
        if (rc != SQLITE_OK) {
            fail(rc);
        }
        it = m_statements.emplace(sql, statement).first;
    }
    // Statement only borrows the cached handle; finalizing stays with close.
    return Statement(*this, it->second);
}

void SqliteConnection::exec(const char* sql) {
    const int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        fail(rc);
    }
}

std::int64_t SqliteConnection::lastInsertRowId() const {
    return sqlite3_last_insert_rowid(m_db);
}

void SqliteConnection::setBusyTimeout(int milliseconds) {
    if (milliseconds != m_busyTimeoutMs) {
        sqlite3_busy_timeout(m_db, milliseconds);
        m_busyTimeoutMs = milliseconds;
    }
}

int SqliteConnection::changes() const {
    return sqlite3_changes(m_db);
}

// ---- Statement ------------------------------------------------------------

SqliteConnection::Statement::Statement(SqliteConnection& connection, sqlite3_stmt* statement)
    : m_connection(&connection), m_statement(statement) {}

SqliteConnection::Statement::Statement(Statement&& other) noexcept
    : m_connection(other.m_connection), m_statement(other.m_statement) {
    // The moved-from object's handle is nulled so its destructor does not reset a statement still
    // in use.
    other.m_statement = nullptr;
}

SqliteConnection::Statement::~Statement() {
    if (m_statement != nullptr) {
        // Resetting returns the cached statement to its start and ends its hold on the database,
        // and clearing bindings keeps one caller's values out of the next.
        sqlite3_reset(m_statement);
        sqlite3_clear_bindings(m_statement);
    }
}

SqliteConnection::Statement& SqliteConnection::Statement::bind(int index, std::int64_t value) {
    const int rc = sqlite3_bind_int64(m_statement, index, value);
    if (rc != SQLITE_OK) {
        m_connection->fail(rc);
    }
    return *this;
}

SqliteConnection::Statement& SqliteConnection::Statement::bind(int index, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because utf8 is destroyed when
    // this method returns.
    const int rc =
        sqlite3_bind_text(m_statement, index, utf8.constData(), utf8.size(), SQLITE_TRANSIENT);
    if (rc != SQLITE_OK) {
        m_connection->fail(rc);
    }
    return *this;
}

SqliteConnection::Statement& SqliteConnection::Statement::bindNull(int index) {
    const int rc = sqlite3_bind_null(m_statement, index);
    if (rc != SQLITE_OK) {
        m_connection->fail(rc);
    }
    return *this;
}

SqliteConnection::Statement& SqliteConnection::Statement::bind(int index,
                                                               const std::optional<QString>& text) {
    return text ? bind(index, *text) : bindNull(index);
}

SqliteConnection::Statement& SqliteConnection::Statement::bind(
    int index, const std::optional<std::int64_t>& value) {
    return value ? bind(index, *value) : bindNull(index);
}

bool SqliteConnection::Statement::step() {
    const int rc = sqlite3_step(m_statement);
    if (rc == SQLITE_ROW) {
        return true;
    }
    if (rc == SQLITE_DONE) {
        return false;
    }
    // fail throws on every path of its switch, so no call ends here without a result.
    m_connection->fail(rc);
}

void SqliteConnection::Statement::run() {
    // Steps until DONE and discards any rows; an error throws.
    while (step()) {
    }
}

bool SqliteConnection::Statement::isNull(int column) const {
    return sqlite3_column_type(m_statement, column) == SQLITE_NULL;
}

std::int64_t SqliteConnection::Statement::int64(int column) const {
    return sqlite3_column_int64(m_statement, column);
}

QString SqliteConnection::Statement::text(int column) const {
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
    // The byte count is read after sqlite3_column_text so it counts the UTF-8 form; a NULL column
    // gives an empty string.
    return QString::fromUtf8(data, sqlite3_column_bytes(m_statement, column));
}

// ---- Transaction ----------------------------------------------------------

SqliteConnection::Transaction::Transaction(SqliteConnection& connection, Mode mode)
    : m_connection(connection) {
    // BEGIN IMMEDIATE takes the write lock at once, so a busy library fails here, after the busy
    // timeout, rather than midway through the writes; a read transaction begins deferred.
    m_connection.exec(mode == Mode::Write ? "BEGIN IMMEDIATE" : "BEGIN");
}

SqliteConnection::Transaction::~Transaction() {
    if (m_open) {
        // The raw call ignores errors because a destructor must not throw; if SQLite already
        // rolled the transaction back, this ROLLBACK fails quietly.
        sqlite3_exec(m_connection.m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
}

void SqliteConnection::Transaction::commit() {
    // m_open is cleared only after COMMIT succeeds, so a failed commit still rolls back in the
    // destructor.
    m_connection.exec("COMMIT");
    m_open = false;
}

}  // namespace photoapp
