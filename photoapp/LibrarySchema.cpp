/*
 * Creates and upgrades a library's SQLite schema. The version lives in user_version, kSteps holds
 * one SQL script per step, and applySteps runs the scripts from a given version up to the count of
 * kSteps. create builds a new library in one write transaction and marks it with the format and
 * version rows. migrate checks the version under a read transaction first and takes a write
 * transaction only when a step is due, checking again under it.
 */
#include "photoapp/LibrarySchema.h"

#include "photoapp/ScriptingErrors.h"
#include "photoapp/SqliteConnection.h"

#include <QFileInfo>

#include <array>

namespace photoapp {
namespace {

// Step i brings a library from schema version i to i + 1. Append new steps;
// never change one that has shipped.
constexpr std::array kSteps = {
    // 0 -> 1: the first schema. The library album is item 1; photo ids
    // continue after it, so an id names one item, album or photo.
    R"sql(
CREATE TABLE meta (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL
) WITHOUT ROWID;

CREATE TABLE album (
    id INTEGER PRIMARY KEY,
    name TEXT NOT NULL
);

CREATE TABLE photo (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    has_properties INTEGER NOT NULL DEFAULT 1,
    image_filename TEXT,
    image_path TEXT,
    original_path TEXT,
    date_ms INTEGER,
    height INTEGER,
    width INTEGER,
    null_keys INTEGER NOT NULL DEFAULT 0,
    rating INTEGER NOT NULL DEFAULT 0 CHECK (rating BETWEEN -1 AND 5),
    comment TEXT NOT NULL DEFAULT '',
    trashed INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX photo_by_trashed ON photo (trashed, id);

CREATE TABLE keyword (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL UNIQUE
);

CREATE TABLE photo_keyword (
    photo_id INTEGER NOT NULL REFERENCES photo (id) ON DELETE CASCADE,
    keyword_id INTEGER NOT NULL REFERENCES keyword (id) ON DELETE CASCADE,
    PRIMARY KEY (photo_id, keyword_id)
) WITHOUT ROWID;
CREATE INDEX photo_keyword_by_keyword ON photo_keyword (keyword_id);

CREATE TABLE selection (
    position INTEGER PRIMARY KEY,
    item_id INTEGER NOT NULL,
    is_album INTEGER NOT NULL DEFAULT 0
);

INSERT INTO album (id, name) VALUES (1, 'Photos');
INSERT INTO sqlite_sequence (name, seq) VALUES ('photo', 1);
)sql",
};

// Stored under the key 'format' in meta; a database whose user_version is set but lacks this mark
// is refused.
constexpr const char* kFormat = "photolibrary";

int userVersion(SqliteConnection& connection) {
    auto statement = connection.prepare("PRAGMA user_version");
    return statement.step() ? static_cast<int>(statement.int64(0)) : 0;
}

void setUserVersion(SqliteConnection& connection, int version) {
    // PRAGMA takes no bound parameters.
    const QByteArray sql = "PRAGMA user_version = " + QByteArray::number(version);
    connection.exec(sql.constData());
}

void applySteps(SqliteConnection& connection, int from) {
    // From 0 this runs every step, so with one step a new library gets kSteps[0] and then
    // user_version 1.
    for (int version = from; version < LibrarySchema::currentVersion(); ++version) {
        connection.exec(kSteps[static_cast<size_t>(version)]);
    }
    setUserVersion(connection, LibrarySchema::currentVersion());
}

bool hasFormatMark(SqliteConnection& connection) {
    {
        // The meta table is looked for first, since selecting from a missing table is an error in
        // SQLite rather than an empty result.
        auto table = connection.prepare(
            "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'meta'");
        if (!table.step()) {
            return false;
        }
    }
    auto format = connection.prepare("SELECT value FROM meta WHERE key = 'format'");
    return format.step() && format.text(0) == QLatin1String(kFormat);
}

QString libraryOf(const SqliteConnection& connection) {
    return QFileInfo(connection.path()).path();
}

// The library's schema version; throws when the database holds no library
// this program can use.
int checkedVersion(SqliteConnection& connection) {
    const int version = userVersion(connection);
    // Version 0 means no schema was ever applied; both that and a missing mark read as no library.
    if (version == 0 || !hasFormatMark(connection)) {
        throw errors::notALibrary(libraryOf(connection),
                                  QStringLiteral("its database holds no photo library"));
    }
    if (version > LibrarySchema::currentVersion()) {
        throw errors::notALibrary(
            libraryOf(connection),
            QStringLiteral("it was written by a newer program (schema %1, this program knows %2)")
                .arg(version)
                .arg(LibrarySchema::currentVersion()));
    }
    return version;
}

}  // namespace

int LibrarySchema::currentVersion() {
    // The version is the number of steps, so each appended step raises it by one.
    return static_cast<int>(kSteps.size());
}

void LibrarySchema::create(SqliteConnection& connection) {
    // Set before the transaction, since SQLite does not change the journal mode inside one.
    connection.exec("PRAGMA journal_mode = WAL");
    SqliteConnection::Transaction transaction(connection,
                                              SqliteConnection::Transaction::Mode::Write);
    // A database that already has a version is not made over; the write transaction keeps a second
    // creator from passing this check at the same time.
    if (userVersion(connection) != 0) {
        throw errors::libraryError(libraryOf(connection),
                                   QStringLiteral("its database exists already"));
    }
    applySteps(connection, 0);
    connection.prepare("INSERT INTO meta (key, value) VALUES ('format', ?1)")
        .bind(1, QString::fromLatin1(kFormat))
        .run();
    connection.prepare("INSERT INTO meta (key, value) VALUES ('version', ?)")
        .bind(1, QString::fromLatin1(newLibraryVersion()))
        .run();
    transaction.commit();
}

void LibrarySchema::migrate(SqliteConnection& connection) {
    // A library that is up to date is only read: opening it takes no lock
    // another program could be waiting for.
    {
        SqliteConnection::Transaction transaction(connection,
                                                  SqliteConnection::Transaction::Mode::Read);
        if (checkedVersion(connection) == currentVersion()) {
            transaction.commit();
            return;
        }
    }
    // Another program may have migrated between the two transactions, so the version is read again
    // under the write lock; if it is current by now, the commit changes nothing.
    SqliteConnection::Transaction transaction(connection,
                                              SqliteConnection::Transaction::Mode::Write);
    const int version = checkedVersion(connection);
    if (version < currentVersion()) {
        applySteps(connection, version);
    }
    transaction.commit();
}

}  // namespace photoapp
