/*
 * Reads and changes one library's photos, selection and keywords on the connection LibraryStore
 * hands the calling thread. Most methods open a Read or Write transaction, run cached statements
 * and commit, so an exception rolls everything back. recordFrom() turns one row of the shared
 * column list into a PhotoRecord. linkKeywords() ties a photo to named keywords and lets
 * ScriptingAccess make the missing ones. An import also holds DurableCommits, so its one commit
 * reaches the disk before the call returns.
 */
#include "photoapp/UserActions.h"

#include "photoapp/LibraryStore.h"
#include "photoapp/PhotoColumns.h"
#include "photoapp/ScriptingAccess.h"
#include "photoapp/ScriptingErrors.h"
#include "platform/NullPlaceholder.h"

#include <QHash>
#include <QSet>

namespace photoapp {
namespace {

using Mode = SqliteConnection::Transaction::Mode;

// While it lives, a commit on the connection returns only once it is on
// disk (the connections otherwise leave that to the next checkpoint).
class DurableCommits {
public:
    explicit DurableCommits(SqliteConnection& connection) : m_connection(connection) {
        m_connection.exec("PRAGMA synchronous = FULL");
    }
    // Puts the connection back to NORMAL when the object ends; because a destructor must not
    // throw, any failure is swallowed below.
    ~DurableCommits() {
        try {
            m_connection.exec("PRAGMA synchronous = NORMAL");
        } catch (const ScriptingError&) {
            // The connection then keeps waiting for the disk: slower, never wrong.
        }
    }
    DurableCommits(const DurableCommits&) = delete;
    DurableCommits& operator=(const DurableCommits&) = delete;

private:
    SqliteConnection& m_connection;
};

}  // namespace

UserActions::UserActions(LibraryStore& store) : m_store(store) {}

// Columns of a photo record, read by recordFrom().
#define PHOTO_RECORD_COLUMNS                                                              \
    "has_properties, image_filename, image_path, original_path, date_ms, height, width, " \
    "null_keys, id, rating, comment, trashed"

// Column positions follow PHOTO_RECORD_COLUMNS: 0 to 7 feed propertiesOf, 8 is id, 9 rating, 10
// comment and 11 trashed. Reordering the macro means changing these indexes too.
PhotoRecord UserActions::recordFrom(const SqliteConnection::Statement& row) const {
    PhotoRecord r;
    r.id = row.int64(8);
    r.properties = PhotoColumns::propertiesOf(row, 0, m_store.path());
    // Without properties the file fields keep their defaults, while rating, comment and trashed
    // are read either way.
    if (r.properties) {
        const QVariantMap& p = *r.properties;
        auto value = [&](const QString& key) {
            const QVariant v = p.value(key);
            // An absent or null key becomes an invalid QVariant, so toString gives an empty string
            // and toLongLong gives 0.
            return platform::isAbsentOrNull(v) ? QVariant() : v;
        };
        r.imageFilename = value(kImageFilename).toString();
        r.imagePath = value(kImagePath).toString();
        r.originalPath = value(kOriginalPath).toString();
        r.date = value(kDate).toDateTime();
        r.width = value(kWidth).toLongLong();
        r.height = value(kHeight).toLongLong();
    }
    r.rating = row.int64(9);
    r.comment = row.text(10);
    r.trashed = row.int64(11) != 0;
    return r;
}

std::vector<PhotoRecord> UserActions::records(bool trash) {
    SqliteConnection& c = m_store.connection();
    // One read transaction keeps the selection, photo and keyword queries on the same snapshot of
    // the database.
    SqliteConnection::Transaction transaction(c, Mode::Read);
    const std::int64_t trashed = trash ? 1 : 0;

    // Only photo entries (is_album = 0) are gathered; a selected album does not mark its photos.
    QSet<std::int64_t> selected;
    {
        auto rows = c.prepare("SELECT item_id FROM selection WHERE is_album = 0");
        while (rows.step()) {
            selected.insert(rows.int64(0));
        }
    }
    std::vector<PhotoRecord> records;
    // Maps each photo id to its position in records, so a keyword row finds its record without a
    // search.
    QHash<std::int64_t, size_t> indexById;
    {
        auto rows =
            c.prepare("SELECT " PHOTO_RECORD_COLUMNS " FROM photo WHERE trashed = ?1 ORDER BY id");
        rows.bind(1, trashed);
        while (rows.step()) {
            PhotoRecord r = recordFrom(rows);
            r.selected = selected.contains(r.id);
            indexById.insert(r.id, records.size());
            records.push_back(std::move(r));
        }
    }
    {
        // The join to photo keeps only keywords of photos in the requested trash state. Rows come
        // grouped by photo, so each record's keywords end up in keyword id order.
        auto rows = c.prepare(
            "SELECT pk.photo_id, k.name FROM photo_keyword pk "
            "JOIN keyword k ON k.id = pk.keyword_id "
            "JOIN photo p ON p.id = pk.photo_id "
            "WHERE p.trashed = ?1 ORDER BY pk.photo_id, k.id");
        rows.bind(1, trashed);
        while (rows.step()) {
            const auto it = indexById.constFind(rows.int64(0));
            if (it != indexById.constEnd()) {
                records[*it].keywords.append(rows.text(1));
            }
        }
    }
    transaction.commit();
    return records;
}

std::optional<PhotoRecord> UserActions::record(std::int64_t id) {
    SqliteConnection& c = m_store.connection();
    SqliteConnection::Transaction transaction(c, Mode::Read);
    PhotoRecord r;
    {
        auto row = c.prepare("SELECT " PHOTO_RECORD_COLUMNS " FROM photo WHERE id = ?1");
        row.bind(1, id);
        if (!row.step()) {
            // Leaving here skips the commit, so the destructor rolls back a transaction that wrote
            // nothing.
            return std::nullopt;
        }
        r = recordFrom(row);
    }
    {
        auto row = c.prepare("SELECT 1 FROM selection WHERE item_id = ?1 AND is_album = 0 LIMIT 1");
        row.bind(1, id);
        // Any row at all means selected; LIMIT 1 stops the search at the first match.
        r.selected = row.step();
    }
    {
        auto rows = c.prepare(
            "SELECT k.name FROM photo_keyword pk JOIN keyword k ON k.id = pk.keyword_id "
            "WHERE pk.photo_id = ?1 ORDER BY k.id");
        rows.bind(1, id);
        while (rows.step()) {
            r.keywords.append(rows.text(0));
        }
    }
    transaction.commit();
    return r;
}

#undef PHOTO_RECORD_COLUMNS

void UserActions::selectPhotos(const std::vector<std::int64_t>& ids) {
    ScriptingAccess::replaceSelection(m_store.connection(), ids, true);
}

void UserActions::selectAll() {
    SqliteConnection& c = m_store.connection();
    SqliteConnection::Transaction transaction(c, Mode::Write);
    // Clearing first drops album entries as well, so the insert leaves exactly the photos that are
    // not trashed.
    c.prepare("DELETE FROM selection").run();
    c.prepare(
         "INSERT INTO selection (item_id, is_album) "
         "SELECT id, 0 FROM photo WHERE trashed = 0 ORDER BY id")
        .run();
    transaction.commit();
}

void UserActions::selectNone() {
    // A single statement with no explicit transaction; like selectAll, it clears album entries
    // too.
    m_store.connection().prepare("DELETE FROM selection").run();
}

void UserActions::addKeywords(const QStringList& names) {
    SqliteConnection& c = m_store.connection();
    SqliteConnection::Transaction transaction(c, Mode::Write);
    for (const QString& name : names) {
        // keywordId is called only to make a keyword that is missing; the id it returns is not
        // needed here.
        ScriptingAccess::keywordId(c, name);
    }
    transaction.commit();
}

void UserActions::removeKeywords(const QStringList& names) {
    SqliteConnection& c = m_store.connection();
    SqliteConnection::Transaction transaction(c, Mode::Write);
    for (const QString& name : names) {
        // Every name is checked before the first delete, so one unknown name throws, the
        // transaction rolls back and no keyword is removed.
        auto row = c.prepare("SELECT 1 FROM keyword WHERE name = ?1");
        row.bind(1, name);
        if (!row.step()) {
            throw errors::unknownKeyword(name);
        }
    }
    for (const QString& name : names) {
        c.prepare("DELETE FROM keyword WHERE name = ?1").bind(1, name).run();
    }
    transaction.commit();
}

void UserActions::setPhotoKeywords(std::int64_t id, const QStringList& names) {
    SqliteConnection& c = m_store.connection();
    SqliteConnection::Transaction transaction(c, Mode::Write);
    // Checked before any link is deleted, so an unknown photo throws with its keywords left as
    // they were.
    ScriptingAccess::requirePhoto(c, id, false);
    // All old links go first and then the given names are linked, so the photo ends up with just
    // those keywords.
    c.prepare("DELETE FROM photo_keyword WHERE photo_id = ?1").bind(1, id).run();
    linkKeywords(c, id, names);
    transaction.commit();
}

std::vector<std::int64_t> UserActions::addPhotoRows(const std::vector<PhotoRow>& rows) {
    // Ratings are checked before the transaction opens, so one bad rating throws with nothing
    // written.
    for (const PhotoRow& row : rows) {
        PhotoColumns::requireRating(row.rating);
    }
    SqliteConnection& c = m_store.connection();
    SqliteConnection::Transaction transaction(c, Mode::Write);
    std::vector<std::int64_t> ids;
    ids.reserve(rows.size());
    for (const PhotoRow& row : rows) {
        // One cached statement serves every row: each pass binds all ten parameters, and run()
        // steps it to the end before the temporary releases it.
        c.prepare(
             "INSERT INTO photo (has_properties, image_filename, image_path, original_path, "
             "date_ms, height, width, null_keys, rating, comment) "
             "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)")
            .bind(1, std::int64_t{row.hasProperties ? 1 : 0})
            .bind(2, row.imageFilename)
            .bind(3, row.imagePath)
            .bind(4, row.originalPath)
            .bind(5, PhotoColumns::dateToStore(row.date))
            .bind(6, row.height)
            .bind(7, row.width)
            .bind(8, std::int64_t{PhotoColumns::nullKeyBits(row.nullKeys)})
            .bind(9, row.rating)
            .bind(10, row.comment)
            .run();
        // Read straight after each insert, before the next one changes it, so ids[i] belongs to
        // rows[i].
        ids.push_back(c.lastInsertRowId());
    }
    transaction.commit();
    return ids;
}

std::vector<std::int64_t> UserActions::addImportedPhotos(const std::vector<ImportedPhoto>& photos) {
    SqliteConnection& c = m_store.connection();
    // Declared before the transaction so it is destroyed after it; the commit then runs under
    // FULL, and NORMAL returns only afterwards.
    const DurableCommits durable(c);
    SqliteConnection::Transaction transaction(c, Mode::Write);
    std::vector<std::int64_t> ids;
    ids.reserve(photos.size());
    // Columns left out here take whatever values the table gives them when they are omitted.
    for (const ImportedPhoto& photo : photos) {
        c.prepare(
             "INSERT INTO photo (image_filename, image_path, original_path, date_ms, height, "
             "width) VALUES (?1, ?2, ?3, ?4, ?5, ?6)")
            .bind(1, photo.imageFilename)
            .bind(2, photo.imagePath)
            .bind(3, photo.originalPath)
            .bind(4, PhotoColumns::dateToStore(photo.date))
            .bind(5, photo.height)
            .bind(6, photo.width)
            .run();
        ids.push_back(c.lastInsertRowId());
        // The keywords are linked to the row just inserted, within the batch's transaction, so any
        // failure undoes the whole batch.
        linkKeywords(c, ids.back(), photo.keywords);
    }
    transaction.commit();
    return ids;
}

void UserActions::linkKeywords(SqliteConnection& c, std::int64_t photoId,
                               const QStringList& names) {
    // Keywords made here belong to the caller's transaction and disappear with it if it rolls
    // back; an empty list links nothing.
    for (const QString& name : names) {
        const std::int64_t keyword = ScriptingAccess::keywordId(c, name);
        c.prepare("INSERT OR IGNORE INTO photo_keyword (photo_id, keyword_id) VALUES (?1, ?2)")
            .bind(1, photoId)
            .bind(2, keyword)
            .run();
    }
}

}  // namespace photoapp
