/*
 * Answers scripting requests from a library's SQLite tables (meta, photo, keyword, photo_keyword
 * and selection), each with one or a few statements on the LibraryStore's connection. Reads that
 * name a photo throw noSuchPhoto when no row matches, and updates throw it when the connection
 * reports zero changed rows. Every change to the selection, and each keyword assignment, runs in
 * one write transaction. Callers therefore never see a half-replaced selection, and a selection
 * test cannot be separated from the change it guards. Selection rows pair an item id with an
 * is_album flag, so a photo and an album with the same id stay distinct.
 */
#include "photoapp/ScriptingAccess.h"

#include "photoapp/LibraryStore.h"
#include "photoapp/PhotoColumns.h"
#include "photoapp/ScriptingErrors.h"

#include <algorithm>
#include <utility>

namespace photoapp {
namespace {

using Mode = SqliteConnection::Transaction::Mode;

}  // namespace

ScriptingAccess::ScriptingAccess(LibraryStore& store) : m_store(store) {}

QString ScriptingAccess::version() {
    auto row = m_store.connection().prepare("SELECT value FROM meta WHERE key = 'version'");
    // A library without a version row answers an empty string.
    return row.step() ? row.text(0) : QString();
}

void ScriptingAccess::setVersion(const QString& version) {
    m_store.connection()
        .prepare("INSERT OR REPLACE INTO meta (key, value) VALUES ('version', ?1)")
        .bind(1, version)
        .run();
}

// Ordering by position returns the items in selection order; any nonzero is_album value counts as
// an album.
std::vector<SelectedItem> ScriptingAccess::selection() {
    auto rows =
        m_store.connection().prepare("SELECT item_id, is_album FROM selection ORDER BY position");
    std::vector<SelectedItem> items;
    while (rows.step()) {
        items.push_back(SelectedItem{rows.int64(0), rows.int64(1) != 0});
    }
    return items;
}

std::int64_t ScriptingAccess::countSelection() {
    auto row = m_store.connection().prepare("SELECT count(*) FROM selection");
    return row.step() ? row.int64(0) : 0;
}

// `trash` picks the trashed photos (trashed = 1) or those still in the library (trashed = 0), with
// ids in ascending order.
std::vector<std::int64_t> ScriptingAccess::photoIds(bool trash) {
    auto rows = m_store.connection().prepare("SELECT id FROM photo WHERE trashed = ?1 ORDER BY id");
    rows.bind(1, std::int64_t{trash ? 1 : 0});
    std::vector<std::int64_t> ids;
    while (rows.step()) {
        ids.push_back(rows.int64(0));
    }
    return ids;
}

std::int64_t ScriptingAccess::countPhotos(bool trash) {
    auto row = m_store.connection().prepare("SELECT count(*) FROM photo WHERE trashed = ?1");
    row.bind(1, std::int64_t{trash ? 1 : 0});
    return row.step() ? row.int64(0) : 0;
}

std::optional<QVariantMap> ScriptingAccess::properties(std::int64_t id) {
    auto row = m_store.connection().prepare(
        "SELECT has_properties, image_filename, image_path, original_path, date_ms, height, "
        "width, null_keys FROM photo WHERE id = ?1");
    row.bind(1, id);
    // A missing photo throws here; a photo that exists but has no properties record is left for
    // PhotoColumns::propertiesOf to answer, starting from column 0.
    if (!row.step()) {
        throw errors::noSuchPhoto(id);
    }
    return PhotoColumns::propertiesOf(row, 0, m_store.path());
}

std::vector<KeywordEntry> ScriptingAccess::photoKeywords(std::int64_t id) {
    // One row per keyword, or one row with a null keyword for a photo
    // without keywords; no row at all when there is no such photo.
    auto rows = m_store.connection().prepare(
        "SELECT k.id, k.name FROM photo p "
        "LEFT JOIN photo_keyword pk ON pk.photo_id = p.id "
        "LEFT JOIN keyword k ON k.id = pk.keyword_id "
        "WHERE p.id = ?1 ORDER BY k.id");
    rows.bind(1, id);
    std::vector<KeywordEntry> keywords;
    bool found = false;
    while (rows.step()) {
        found = true;
        // The single null row of a photo without keywords is skipped, so such a photo gives an
        // empty list rather than noSuchPhoto.
        if (!rows.isNull(0)) {
            keywords.push_back(KeywordEntry{rows.int64(0), rows.text(1)});
        }
    }
    if (!found) {
        throw errors::noSuchPhoto(id);
    }
    return keywords;
}

std::vector<KeywordEntry> ScriptingAccess::keywords() {
    auto rows = m_store.connection().prepare("SELECT id, name FROM keyword ORDER BY id");
    std::vector<KeywordEntry> keywords;
    while (rows.step()) {
        keywords.push_back(KeywordEntry{rows.int64(0), rows.text(1)});
    }
    return keywords;
}

std::int64_t ScriptingAccess::rating(std::int64_t id) {
    auto row = m_store.connection().prepare("SELECT rating FROM photo WHERE id = ?1");
    row.bind(1, id);
    if (!row.step()) {
        throw errors::noSuchPhoto(id);
    }
    return row.int64(0);
}

void ScriptingAccess::setRating(std::int64_t id, std::int64_t rating) {
    // The rating is checked before any write, so a rejected rating leaves the photo unchanged.
    PhotoColumns::requireRating(rating);
    SqliteConnection& c = m_store.connection();
    c.prepare("UPDATE photo SET rating = ?1 WHERE id = ?2").bind(1, rating).bind(2, id).run();
    if (c.changes() == 0) {
        throw errors::noSuchPhoto(id);
    }
}

QString ScriptingAccess::comment(std::int64_t id) {
    auto row = m_store.connection().prepare("SELECT comment FROM photo WHERE id = ?1");
    row.bind(1, id);
    if (!row.step()) {
        throw errors::noSuchPhoto(id);
    }
    return row.text(0);
}

void ScriptingAccess::setComment(std::int64_t id, const QString& comment) {
    SqliteConnection& c = m_store.connection();
    c.prepare("UPDATE photo SET comment = ?1 WHERE id = ?2").bind(1, comment).bind(2, id).run();
    if (c.changes() == 0) {
        throw errors::noSuchPhoto(id);
    }
}

// The SQL answers 0 when the photo has no properties record, when kHeightBit is set in null_keys
// (the height is the null placeholder) or when the column is NULL. For example, null_keys =
// kHeightBit with height 480 gives 0.
std::int64_t ScriptingAccess::height(std::int64_t id) {
    auto row = m_store.connection().prepare(
        "SELECT CASE WHEN has_properties = 0 OR (null_keys & ?2) != 0 THEN 0 "
        "ELSE ifnull(height, 0) END FROM photo WHERE id = ?1");
    row.bind(1, id).bind(2, std::int64_t{PhotoColumns::kHeightBit});
    if (!row.step()) {
        throw errors::noSuchPhoto(id);
    }
    return row.int64(0);
}

// With `inLibraryAlbum`, a photo that exists but is trashed is refused with photoInTrash rather
// than noSuchPhoto.
void ScriptingAccess::requirePhoto(SqliteConnection& c, std::int64_t id, bool inLibraryAlbum) {
    auto row = c.prepare("SELECT trashed FROM photo WHERE id = ?1");
    row.bind(1, id);
    if (!row.step()) {
        throw errors::noSuchPhoto(id);
    }
    if (inLibraryAlbum && row.int64(0) != 0) {
        throw errors::photoInTrash(id);
    }
}

void ScriptingAccess::selectPhoto(std::int64_t id) {
    // Passes false, so a single trashed photo can still be selected.
    replaceSelection(m_store.connection(), {id}, false);
}

void ScriptingAccess::selectLibraryAlbum() {
    SqliteConnection& c = m_store.connection();
    // Running the delete and the insert in one transaction keeps other readers from seeing an
    // empty selection between them.
    SqliteConnection::Transaction transaction(c, Mode::Write);
    c.prepare("DELETE FROM selection").run();
    c.prepare("INSERT INTO selection (item_id, is_album) VALUES (?1, 1)")
        .bind(1, kLibraryAlbumId)
        .run();
    transaction.commit();
}

void ScriptingAccess::trashPhoto(std::int64_t id) {
    SqliteConnection& c = m_store.connection();
    SqliteConnection::Transaction transaction(c, Mode::Write);
    // On a throw the transaction is never committed, so neither the trash flag nor the selection
    // changes.
    c.prepare("UPDATE photo SET trashed = 1 WHERE id = ?1").bind(1, id).run();
    if (c.changes() == 0) {
        throw errors::noSuchPhoto(id);
    }
    // The trashed photo leaves the selection in the same transaction, so the selection never holds
    // a trashed photo.
    c.prepare("DELETE FROM selection WHERE item_id = ?1 AND is_album = 0").bind(1, id).run();
    transaction.commit();
}

// Finds the keyword by its exact name or inserts it, returning the new row id. It runs inside the
// caller's write transaction, so another program cannot insert the same name between the lookup
// and the insert.
std::int64_t ScriptingAccess::keywordId(SqliteConnection& c, const QString& name) {
    if (name.isEmpty()) {
        throw errors::invalidKeyword();
    }
    {
        auto row = c.prepare("SELECT id FROM keyword WHERE name = ?1");
        row.bind(1, name);
        if (row.step()) {
            return row.int64(0);
        }
    }
    c.prepare("INSERT INTO keyword (name) VALUES (?1)").bind(1, name).run();
    return c.lastInsertRowId();
}

void ScriptingAccess::assignKeywordToSelection(
    const QString& name, const std::optional<std::vector<SelectedItem>>& expected) {
    SqliteConnection& c = m_store.connection();
    // The write lock is taken first, so no other program changes the
    // selection between its test and the assignment.
    SqliteConnection::Transaction transaction(c, Mode::Write);
    // Without `expected`, the keyword is assigned to whatever is selected now.
    if (expected && !selectionIs(c, *expected)) {
        throw errors::selectionChanged(name);
    }
    const std::int64_t keyword = keywordId(c, name);
    // Only photo rows of the selection get the keyword; a selected album gets none. OR IGNORE
    // skips rows that violate a constraint instead of failing the whole assignment.
    c.prepare(
         "INSERT OR IGNORE INTO photo_keyword (photo_id, keyword_id) "
         "SELECT item_id, ?1 FROM selection WHERE is_album = 0")
        .bind(1, keyword)
        .run();
    transaction.commit();
}

// Compares the two as sets: both sides are sorted and deduplicated. Expected [(5,photo),
// (3,photo), (5,photo)] becomes {(3,false), (5,false)} and matches selection rows 5, 3 stored in
// any order or repeated.
bool ScriptingAccess::selectionIs(SqliteConnection& c, const std::vector<SelectedItem>& items) {
    std::vector<std::pair<std::int64_t, bool>> wanted;
    for (const SelectedItem& item : items) {
        wanted.emplace_back(item.id, item.isAlbum);
    }
    std::sort(wanted.begin(), wanted.end());
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    std::vector<std::pair<std::int64_t, bool>> selected;
    auto rows = c.prepare("SELECT DISTINCT item_id, is_album FROM selection ORDER BY 1, 2");
    while (rows.step()) {
        selected.emplace_back(rows.int64(0), rows.int64(1) != 0);
    }
    return selected == wanted;
}

// Rebuilds the selection from the given items and silently drops what is gone: albums without an
// album row, and photos that are missing or trashed. A photo listed twice is inserted once,
// because of the NOT EXISTS test.
void ScriptingAccess::restoreSelection(const std::vector<SelectedItem>& items) {
    SqliteConnection& c = m_store.connection();
    SqliteConnection::Transaction transaction(c, Mode::Write);
    c.prepare("DELETE FROM selection").run();
    for (const SelectedItem& item : items) {
        if (item.isAlbum) {
            c.prepare(
                 "INSERT INTO selection (item_id, is_album) SELECT ?1, 1 FROM album "
                 "WHERE id = ?1")
                .bind(1, item.id)
                .run();
        } else {
            c.prepare(
                 "INSERT INTO selection (item_id, is_album) SELECT id, 0 FROM photo "
                 "WHERE id = ?1 AND trashed = 0 AND NOT EXISTS "
                 "(SELECT 1 FROM selection WHERE item_id = ?1 AND is_album = 0)")
                .bind(1, item.id)
                .run();
        }
    }
    transaction.commit();
}

void ScriptingAccess::replaceSelection(SqliteConnection& c, const std::vector<std::int64_t>& ids,
                                       bool onlyLibraryAlbum) {
    SqliteConnection::Transaction transaction(c, Mode::Write);
    // Every id is checked before the delete, so an unknown or (with `onlyLibraryAlbum`) trashed
    // photo throws with the old selection intact. Duplicates are kept once in first-seen order:
    // ids {4, 2, 4} insert 4 and then 2.
    std::vector<std::int64_t> unique;
    for (std::int64_t id : ids) {
        requirePhoto(c, id, onlyLibraryAlbum);
        if (std::find(unique.begin(), unique.end(), id) == unique.end()) {
            unique.push_back(id);
        }
    }
    c.prepare("DELETE FROM selection").run();
    for (std::int64_t id : unique) {
        c.prepare("INSERT INTO selection (item_id, is_album) VALUES (?1, 0)").bind(1, id).run();
    }
    transaction.commit();
}

}  // namespace photoapp
