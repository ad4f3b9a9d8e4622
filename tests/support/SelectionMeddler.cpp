/*
 * Acts as another program editing the library database at the same time, each time through a
 * connection of its own. The constructor installs a trigger: for as many non-album rows inserted
 * into selection as `times` allows, it inserts every other untrashed photo too. left reports how
 * many firings remain, and the destructor drops the trigger and its counter table.
 */
#include "tests/support/SelectionMeddler.h"

#include "photoapp/LibraryStore.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace zul::test {
namespace {

// The first column of the first row `sql` gives; -1 for none.
int queryAsAnotherProgram(const QString& libraryPath, const QString& sql) {
    sqlite3* db = nullptr;
    int value = -1;
    if (sqlite3_open(photoapp::LibraryStore::databasePath(libraryPath).toUtf8().constData(), &db) ==
        SQLITE_OK) {
        // Waits up to 60 s for the library's own locks rather than failing at once with
        // SQLITE_BUSY.
        sqlite3_busy_timeout(db, 60000);
        sqlite3_stmt* statement = nullptr;
        const int rc = sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &statement, nullptr);
        EXPECT_EQ(rc, SQLITE_OK) << sqlite3_errmsg(db);
        if (sqlite3_step(statement) == SQLITE_ROW) {
            value = sqlite3_column_int(statement, 0);
        }
        sqlite3_finalize(statement);
    }
    // Runs even when the open failed, since sqlite3_open can return a handle that must still be
    // closed.
    sqlite3_close(db);
    return value;
}

}  // namespace

void executeAsAnotherProgram(const QString& libraryPath, const QString& sql) {
    sqlite3* db = nullptr;
    // A failed open records a fatal failure and returns from this helper before any SQL runs.
    ASSERT_EQ(
        sqlite3_open(photoapp::LibraryStore::databasePath(libraryPath).toUtf8().constData(), &db),
        SQLITE_OK);
    sqlite3_busy_timeout(db, 60000);
    EXPECT_EQ(sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db);
    sqlite3_close(db);
}

SelectionMeddler::SelectionMeddler(const QString& libraryPath, int times)
    : m_libraryPath(libraryPath) {
    // The count lives in a table of its own, because a trigger keeps no state. Each firing takes
    // one from it until it reaches zero, so times 2 lets two selection inserts add the other
    // photos, and later inserts add nothing.
    executeAsAnotherProgram(
        libraryPath,
        QStringLiteral("CREATE TABLE meddler (times INTEGER NOT NULL);"
                       "INSERT INTO meddler (times) VALUES (%1);"
                       "CREATE TRIGGER meddler AFTER INSERT ON selection "
                       "WHEN NEW.is_album = 0 AND (SELECT times FROM meddler) > 0 BEGIN "
                       "  UPDATE meddler SET times = times - 1;"
                       "  INSERT INTO selection (item_id, is_album) "
                       "    SELECT id, 0 FROM photo WHERE trashed = 0 AND id != NEW.item_id;"
                       "END;")
            .arg(times));
}

SelectionMeddler::~SelectionMeddler() {
    executeAsAnotherProgram(m_libraryPath,
                            QStringLiteral("DROP TRIGGER meddler; DROP TABLE meddler;"));
}

// Returns -1 when the meddler table cannot be read.
int SelectionMeddler::left() const {
    return queryAsAnotherProgram(m_libraryPath, QStringLiteral("SELECT times FROM meddler"));
}

}  // namespace zul::test
