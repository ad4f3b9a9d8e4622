#pragma once

// One SQLite connection of one thread, with its prepared statements kept for
// reuse. Every failure becomes a ScriptingError that names the library.

#include "photoapp/Scripting.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <unordered_map>

struct sqlite3;
struct sqlite3_stmt;

namespace photoapp {

class SqliteConnection {
public:
    // Opens the database file at `path` (never creates it unless `create`).
    // A file that cannot be opened for writing is opened to be read only;
    // where nothing may be written beside it either (a read-only file
    // system), so that its shared-memory file cannot be made, as a file
    // nobody changes, unless changes wait in its write-ahead log.
    SqliteConnection(const QString& path, bool create, int busyTimeoutMs);
    ~SqliteConnection();
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;

    // A prepared statement borrowed from the connection's cache; it is reset
    // and its bindings cleared when the borrower lets it go.
    class Statement {
    public:
        Statement(SqliteConnection& connection, sqlite3_stmt* statement);
        Statement(Statement&& other) noexcept;
        Statement& operator=(Statement&&) = delete;
        ~Statement();

        Statement& bind(int index, std::int64_t value);
        Statement& bind(int index, const QString& text);
        Statement& bindNull(int index);
        Statement& bind(int index, const std::optional<QString>& text);
        Statement& bind(int index, const std::optional<std::int64_t>& value);

        // Steps once: true while a row is there.
        bool step();
        // Steps to the end (for statements that return no rows).
        void run();

        bool isNull(int column) const;
        std::int64_t int64(int column) const;
        QString text(int column) const;

    private:
        SqliteConnection* m_connection;
        sqlite3_stmt* m_statement;
    };

    // The statement for `sql`, prepared on first use. `sql` must be a string
    // literal: the cache is keyed by its address.
    Statement prepare(const char* sql);
    void exec(const char* sql);
    std::int64_t lastInsertRowId() const;
    void setBusyTimeout(int milliseconds);
    int changes() const;

    // A transaction that rolls back unless committed. Writers begin it
    // IMMEDIATE so they wait for the write lock up front.
    class Transaction {
    public:
        enum class Mode { Read, Write };
        Transaction(SqliteConnection& connection, Mode mode);
        ~Transaction();
        Transaction(const Transaction&) = delete;
        Transaction& operator=(const Transaction&) = delete;
        void commit();

    private:
        SqliteConnection& m_connection;
        bool m_open = true;
    };

    // Throws the ScriptingError for SQLite result code `rc`.
    [[noreturn]] void fail(int rc) const;

    const QString& path() const { return m_path; }
    // Whether the database can only be read.
    bool readOnly() const;

private:
    void open(const QByteArray& name, int flags);
    // Whether the first read fails because nothing may be written beside the
    // database, which can then be read as the file holds it.
    bool needsImmutableOpen();
    void close();

    sqlite3* m_db = nullptr;
    QString m_path;
    int m_busyTimeoutMs = 0;
    std::unordered_map<const char*, sqlite3_stmt*> m_statements;
};

}  // namespace photoapp
