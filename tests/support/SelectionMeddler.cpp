#include "tests/support/SelectionMeddler.h"

#include "photoapp/LibraryStore.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace zul::test {
namespace {

void execute(sqlite3* db, const QString& sql) {
    EXPECT_EQ(sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db);
}

}  // namespace

SelectionMeddler::SelectionMeddler(const QString& libraryPath, int times) {
    const QByteArray database = photoapp::LibraryStore::databasePath(libraryPath).toUtf8();
    EXPECT_EQ(sqlite3_open(database.constData(), &m_db), SQLITE_OK);
    sqlite3_busy_timeout(m_db, 60000);
    execute(m_db,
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
    execute(m_db, QStringLiteral("DROP TRIGGER meddler; DROP TABLE meddler;"));
    sqlite3_close(m_db);
}

int SelectionMeddler::left() const {
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(m_db, "SELECT times FROM meddler", -1, &statement, nullptr);
    const int times = sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int(statement, 0) : -1;
    sqlite3_finalize(statement);
    return times;
}

}  // namespace zul::test
