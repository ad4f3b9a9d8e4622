#include "photoapp/LibraryStore.h"

#include "photoapp/FileNameBytes.h"
#include "photoapp/LibrarySchema.h"
#include "photoapp/PhotoImporter.h"
#include "photoapp/ScriptingErrors.h"
#include "platform/Log.h"
#include "platform/NullPlaceholder.h"
#include "platform/SignalStack.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_map>

namespace photoapp {
namespace {

using Mode = SqliteConnection::Transaction::Mode;

std::atomic<int> g_busyTimeoutMs{2000};
std::atomic<std::uint64_t> g_nextSerial{1};

// Bits of photo.null_keys: the keys reported as the null placeholder.
enum NullKeyBit {
    kFilenameBit = 1,
    kImagePathBit = 2,
    kOriginalPathBit = 4,
    kDateBit = 8,
    kHeightBit = 16,
    kWidthBit = 32,
};
struct NullKey {
    const QString& key;
    int bit;
};
const NullKey kNullKeys[] = {
    {kImageFilename, kFilenameBit},
    {kImagePath, kImagePathBit},
    {kOriginalPath, kOriginalPathBit},
    {kDate, kDateBit},
    {kHeight, kHeightBit},
    {kWidth, kWidthBit},
};

int nullKeyBits(const QStringList& keys) {
    int bits = 0;
    for (const NullKey& k : kNullKeys) {
        if (keys.contains(k.key)) {
            bits |= k.bit;
        }
    }
    return bits;
}

// Dates are kept as milliseconds since the epoch and handed out in local time.
QDateTime dateFromStore(std::int64_t ms) {
    return QDateTime::fromMSecsSinceEpoch(ms);
}

std::optional<std::int64_t> dateToStore(const std::optional<QDateTime>& date) {
    if (!date || !date->isValid()) {
        return std::nullopt;
    }
    return date->toMSecsSinceEpoch();
}

void requireRating(std::int64_t rating) {
    if (rating < -1 || rating > 5) {
        throw errors::invalidRating(rating);
    }
}

// While it lives, a commit on the connection returns only once it is on
// disk (the connections otherwise leave that to the next checkpoint).
class DurableCommits {
public:
    explicit DurableCommits(SqliteConnection& connection) : m_connection(connection) {
        m_connection.exec("PRAGMA synchronous = FULL");
    }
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

// Each thread's connections, one per store it used; those of stores that are
// gone are closed when the thread next makes one.
struct CachedConnection {
    std::uint64_t serial;
    std::weak_ptr<int> alive;
    std::unique_ptr<SqliteConnection> connection;
};
thread_local std::vector<CachedConnection> t_connections;

// The registry of open libraries, by canonical folder path.
struct Registry {
    std::mutex mutex;
    std::unordered_map<QString, std::weak_ptr<LibraryStore>> stores;
};

Registry& registry() {
    static Registry r;
    return r;
}

}  // namespace

// ---- opening ------------------------------------------------------------------

QString LibraryStore::databasePath(const QString& libraryPath) {
    return libraryPath + QStringLiteral("/Library.sqlite");
}

QString LibraryStore::mastersPath(const QString& libraryPath) {
    return libraryPath + QStringLiteral("/Masters");
}

void LibraryStore::setBusyTimeout(int milliseconds) {
    g_busyTimeoutMs = milliseconds;
}

std::optional<LibraryStore::Identity> LibraryStore::identityOf(const QByteArray& databasePath) {
    struct stat st {};
    if (::stat(databasePath.constData(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return std::nullopt;
    }
    return Identity{st.st_dev, st.st_ino};
}

std::shared_ptr<LibraryStore> LibraryStore::create(const QString& givenPath) {
    const QString path = QDir::cleanPath(givenPath);
    if (!path.endsWith(QLatin1String(".photolibrary"))) {
        throw ScriptingError(QStringLiteral("Invalid library name"),
                             QStringLiteral("A library's name must end in \".photolibrary\"; "
                                            "\"%1\" does not.")
                                 .arg(path));
    }
    const QString absolute = QFileInfo(path).absoluteFilePath();
    if (QFileInfo(absolute).exists() || QFileInfo(absolute).isSymLink()) {
        throw ScriptingError(QStringLiteral("Library exists"),
                             QStringLiteral("\"%1\" exists already.").arg(absolute));
    }
    if (!QDir().mkpath(mastersPath(absolute))) {
        throw ScriptingError(QStringLiteral("Cannot create library"),
                             QStringLiteral("The folder \"%1\" cannot be made.").arg(absolute));
    }
    try {
        SqliteConnection connection(databasePath(absolute), true, g_busyTimeoutMs);
        LibrarySchema::create(connection);
    } catch (const ScriptingError&) {
        QDir(absolute).removeRecursively();
        throw;
    }
    return open(absolute);
}

std::shared_ptr<LibraryStore> LibraryStore::open(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists()) {
        throw errors::notALibrary(path, QStringLiteral("no such folder"));
    }
    if (!info.isDir()) {
        throw errors::notALibrary(path, QStringLiteral("not a folder"));
    }
    const QString canonical = info.canonicalFilePath();
    const QByteArray databaseBytes = QFile::encodeName(databasePath(canonical));
    const std::optional<Identity> identity = identityOf(databaseBytes);
    if (!identity) {
        throw errors::notALibrary(path, QStringLiteral("it holds no Library.sqlite"));
    }

    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    if (auto existing = r.stores[canonical].lock()) {
        if (existing->m_identity.device == identity->device &&
            existing->m_identity.inode == identity->inode) {
            return existing;
        }
    }
    std::shared_ptr<LibraryStore> store(new LibraryStore(canonical, *identity));
    try {
        LibrarySchema::migrate(store->connection());
    } catch (...) {
        store->closeConnection();  // a damaged library keeps no file open
        throw;
    }
    r.stores[canonical] = store;
    return store;
}

LibraryStore::LibraryStore(const QString& path, Identity identity)
    : m_path(path),
      m_databasePath(databasePath(path)),
      m_databasePathBytes(QFile::encodeName(m_databasePath)),
      m_identity(identity),
      m_serial(g_nextSerial++),
      m_alive(std::make_shared<int>(0)) {}

LibraryStore::~LibraryStore() {
    std::lock_guard lock(m_importThreadsMutex);
    for (ImportThread& t : m_importThreads) {
        t.thread.join();
    }
}

bool LibraryStore::isCurrent() const {
    struct stat st {};
    if (::stat(m_databasePathBytes.constData(), &st) != 0) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR) {
            throw errors::libraryMissing(m_path);
        }
        throw errors::libraryUnavailable(m_path, QString::fromLocal8Bit(std::strerror(error)));
    }
    return st.st_dev == m_identity.device && st.st_ino == m_identity.inode;
}

SqliteConnection& LibraryStore::connection() {
    std::vector<CachedConnection>& cache = t_connections;
    const int busyTimeout = g_busyTimeoutMs;
    for (CachedConnection& c : cache) {
        if (c.serial == m_serial) {
            c.connection->setBusyTimeout(busyTimeout);
            return *c.connection;
        }
    }
    std::erase_if(cache, [](const CachedConnection& c) { return c.alive.expired(); });
    auto made = std::make_unique<SqliteConnection>(m_databasePath, false, busyTimeout);
    cache.push_back(CachedConnection{m_serial, m_alive, std::move(made)});
    return *cache.back().connection;
}

void LibraryStore::closeConnection() {
    std::erase_if(t_connections,
                  [this](const CachedConnection& c) { return c.serial == m_serial; });
}

// ---- scripting reads and writes ---------------------------------------------------

QString LibraryStore::version() {
    auto row = connection().prepare("SELECT value FROM meta WHERE key = 'version'");
    return row.step() ? row.text(0) : QString();
}

void LibraryStore::setVersion(const QString& version) {
    connection()
        .prepare("INSERT OR REPLACE INTO meta (key, value) VALUES ('version', ?1)")
        .bind(1, version)
        .run();
}

std::vector<SelectedItem> LibraryStore::selection() {
    auto rows = connection().prepare("SELECT item_id, is_album FROM selection ORDER BY position");
    std::vector<SelectedItem> items;
    while (rows.step()) {
        items.push_back(SelectedItem{rows.int64(0), rows.int64(1) != 0});
    }
    return items;
}

std::int64_t LibraryStore::countSelection() {
    auto row = connection().prepare("SELECT count(*) FROM selection");
    return row.step() ? row.int64(0) : 0;
}

std::vector<std::int64_t> LibraryStore::photoIds(bool trash) {
    auto rows = connection().prepare("SELECT id FROM photo WHERE trashed = ?1 ORDER BY id");
    rows.bind(1, std::int64_t{trash ? 1 : 0});
    std::vector<std::int64_t> ids;
    while (rows.step()) {
        ids.push_back(rows.int64(0));
    }
    return ids;
}

std::int64_t LibraryStore::countPhotos(bool trash) {
    auto row = connection().prepare("SELECT count(*) FROM photo WHERE trashed = ?1");
    row.bind(1, std::int64_t{trash ? 1 : 0});
    return row.step() ? row.int64(0) : 0;
}

QString LibraryStore::absoluteImagePath(const QString& stored) const {
    // An empty path names no file; it must not become the library folder.
    if (stored.isEmpty() || stored.startsWith(QLatin1Char('/'))) {
        return stored;
    }
    return m_path + QLatin1Char('/') + stored;
}

std::optional<QVariantMap> LibraryStore::propertiesOf(const SqliteConnection::Statement& row,
                                                      int first) const {
    if (row.int64(first) == 0) {
        return std::nullopt;
    }
    const int nullKeys = static_cast<int>(row.int64(first + 7));
    QVariantMap record;
    auto put = [&](const QString& key, int bit, int column, auto value) {
        if ((nullKeys & bit) != 0) {
            record.insert(key, platform::nullPlaceholder());
        } else if (!row.isNull(column)) {
            record.insert(key, value(column));
        }
    };
    auto text = [&](int column) { return QVariant(row.text(column)); };
    auto number = [&](int column) { return QVariant(qint64{row.int64(column)}); };
    put(kImageFilename, kFilenameBit, first + 1, text);
    put(kImagePath, kImagePathBit, first + 2,
        [&](int column) { return QVariant(absoluteImagePath(row.text(column))); });
    put(kOriginalPath, kOriginalPathBit, first + 3, text);
    put(kDate, kDateBit, first + 4,
        [&](int column) { return QVariant(dateFromStore(row.int64(column))); });
    put(kHeight, kHeightBit, first + 5, number);
    put(kWidth, kWidthBit, first + 6, number);
    return record;
}

std::optional<QVariantMap> LibraryStore::properties(std::int64_t id) {
    auto row = connection().prepare(
        "SELECT has_properties, image_filename, image_path, original_path, date_ms, height, "
        "width, null_keys FROM photo WHERE id = ?1");
    row.bind(1, id);
    if (!row.step()) {
        throw errors::noSuchPhoto(id);
    }
    return propertiesOf(row, 0);
}

std::vector<KeywordEntry> LibraryStore::photoKeywords(std::int64_t id) {
    // One row per keyword, or one row with a null keyword for a photo
    // without keywords; no row at all when there is no such photo.
    auto rows = connection().prepare(
        "SELECT k.id, k.name FROM photo p "
        "LEFT JOIN photo_keyword pk ON pk.photo_id = p.id "
        "LEFT JOIN keyword k ON k.id = pk.keyword_id "
        "WHERE p.id = ?1 ORDER BY k.id");
    rows.bind(1, id);
    std::vector<KeywordEntry> keywords;
    bool found = false;
    while (rows.step()) {
        found = true;
        if (!rows.isNull(0)) {
            keywords.push_back(KeywordEntry{rows.int64(0), rows.text(1)});
        }
    }
    if (!found) {
        throw errors::noSuchPhoto(id);
    }
    return keywords;
}

std::vector<KeywordEntry> LibraryStore::keywords() {
    auto rows = connection().prepare("SELECT id, name FROM keyword ORDER BY id");
    std::vector<KeywordEntry> keywords;
    while (rows.step()) {
        keywords.push_back(KeywordEntry{rows.int64(0), rows.text(1)});
    }
    return keywords;
}

std::int64_t LibraryStore::rating(std::int64_t id) {
    auto row = connection().prepare("SELECT rating FROM photo WHERE id = ?1");
    row.bind(1, id);
    if (!row.step()) {
        throw errors::noSuchPhoto(id);
    }
    return row.int64(0);
}

void LibraryStore::setRating(std::int64_t id, std::int64_t rating) {
    requireRating(rating);
    SqliteConnection& c = connection();
    c.prepare("UPDATE photo SET rating = ?1 WHERE id = ?2").bind(1, rating).bind(2, id).run();
    if (c.changes() == 0) {
        throw errors::noSuchPhoto(id);
    }
}

QString LibraryStore::comment(std::int64_t id) {
    auto row = connection().prepare("SELECT comment FROM photo WHERE id = ?1");
    row.bind(1, id);
    if (!row.step()) {
        throw errors::noSuchPhoto(id);
    }
    return row.text(0);
}

void LibraryStore::setComment(std::int64_t id, const QString& comment) {
    SqliteConnection& c = connection();
    c.prepare("UPDATE photo SET comment = ?1 WHERE id = ?2").bind(1, comment).bind(2, id).run();
    if (c.changes() == 0) {
        throw errors::noSuchPhoto(id);
    }
}

std::int64_t LibraryStore::height(std::int64_t id) {
    auto row = connection().prepare(
        "SELECT CASE WHEN has_properties = 0 OR (null_keys & ?2) != 0 THEN 0 "
        "ELSE ifnull(height, 0) END FROM photo WHERE id = ?1");
    row.bind(1, id).bind(2, std::int64_t{kHeightBit});
    if (!row.step()) {
        throw errors::noSuchPhoto(id);
    }
    return row.int64(0);
}

void LibraryStore::requirePhoto(SqliteConnection& c, std::int64_t id, bool inLibraryAlbum) {
    auto row = c.prepare("SELECT trashed FROM photo WHERE id = ?1");
    row.bind(1, id);
    if (!row.step()) {
        throw errors::noSuchPhoto(id);
    }
    if (inLibraryAlbum && row.int64(0) != 0) {
        throw errors::photoInTrash(id);
    }
}

void LibraryStore::selectPhoto(std::int64_t id) {
    replaceSelection({id}, false);
}

void LibraryStore::selectLibraryAlbum() {
    SqliteConnection& c = connection();
    SqliteConnection::Transaction transaction(c, Mode::Write);
    c.prepare("DELETE FROM selection").run();
    c.prepare("INSERT INTO selection (item_id, is_album) VALUES (?1, 1)")
        .bind(1, kLibraryAlbumId)
        .run();
    transaction.commit();
}

void LibraryStore::trashPhoto(std::int64_t id) {
    SqliteConnection& c = connection();
    SqliteConnection::Transaction transaction(c, Mode::Write);
    c.prepare("UPDATE photo SET trashed = 1 WHERE id = ?1").bind(1, id).run();
    if (c.changes() == 0) {
        throw errors::noSuchPhoto(id);
    }
    c.prepare("DELETE FROM selection WHERE item_id = ?1 AND is_album = 0").bind(1, id).run();
    transaction.commit();
}

void LibraryStore::linkKeywords(SqliteConnection& c, std::int64_t photoId,
                                const QStringList& names) {
    for (const QString& name : names) {
        const std::int64_t keyword = keywordId(c, name);
        c.prepare("INSERT OR IGNORE INTO photo_keyword (photo_id, keyword_id) VALUES (?1, ?2)")
            .bind(1, photoId)
            .bind(2, keyword)
            .run();
    }
}

std::int64_t LibraryStore::keywordId(SqliteConnection& c, const QString& name) {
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

void LibraryStore::assignKeywordToSelection(
    const QString& name, const std::optional<std::vector<SelectedItem>>& expected) {
    SqliteConnection& c = connection();
    // The write lock is taken first, so no other program changes the
    // selection between its test and the assignment.
    SqliteConnection::Transaction transaction(c, Mode::Write);
    if (expected && !selectionIs(c, *expected)) {
        throw errors::selectionChanged(name);
    }
    const std::int64_t keyword = keywordId(c, name);
    c.prepare(
         "INSERT OR IGNORE INTO photo_keyword (photo_id, keyword_id) "
         "SELECT item_id, ?1 FROM selection WHERE is_album = 0")
        .bind(1, keyword)
        .run();
    transaction.commit();
}

bool LibraryStore::selectionIs(SqliteConnection& c, const std::vector<SelectedItem>& items) {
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

void LibraryStore::restoreSelection(const std::vector<SelectedItem>& items) {
    SqliteConnection& c = connection();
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

// ---- what the user does ----------------------------------------------------------

// Columns of a photo record, read by recordFrom().
#define PHOTO_RECORD_COLUMNS                                                              \
    "has_properties, image_filename, image_path, original_path, date_ms, height, width, " \
    "null_keys, id, rating, comment, trashed"

PhotoRecord LibraryStore::recordFrom(const SqliteConnection::Statement& row) const {
    PhotoRecord r;
    r.id = row.int64(8);
    r.properties = propertiesOf(row, 0);
    if (r.properties) {
        const QVariantMap& p = *r.properties;
        auto value = [&](const QString& key) {
            const QVariant v = p.value(key);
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

std::vector<PhotoRecord> LibraryStore::records(bool trash) {
    SqliteConnection& c = connection();
    SqliteConnection::Transaction transaction(c, Mode::Read);
    const std::int64_t trashed = trash ? 1 : 0;

    QSet<std::int64_t> selected;
    {
        auto rows = c.prepare("SELECT item_id FROM selection WHERE is_album = 0");
        while (rows.step()) {
            selected.insert(rows.int64(0));
        }
    }
    std::vector<PhotoRecord> records;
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

std::optional<PhotoRecord> LibraryStore::record(std::int64_t id) {
    SqliteConnection& c = connection();
    SqliteConnection::Transaction transaction(c, Mode::Read);
    PhotoRecord r;
    {
        auto row = c.prepare("SELECT " PHOTO_RECORD_COLUMNS " FROM photo WHERE id = ?1");
        row.bind(1, id);
        if (!row.step()) {
            return std::nullopt;
        }
        r = recordFrom(row);
    }
    {
        auto row = c.prepare("SELECT 1 FROM selection WHERE item_id = ?1 AND is_album = 0 LIMIT 1");
        row.bind(1, id);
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

void LibraryStore::selectPhotos(const std::vector<std::int64_t>& ids) {
    replaceSelection(ids, true);
}

void LibraryStore::replaceSelection(const std::vector<std::int64_t>& ids, bool onlyLibraryAlbum) {
    SqliteConnection& c = connection();
    SqliteConnection::Transaction transaction(c, Mode::Write);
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

void LibraryStore::selectAll() {
    SqliteConnection& c = connection();
    SqliteConnection::Transaction transaction(c, Mode::Write);
    c.prepare("DELETE FROM selection").run();
    c.prepare(
         "INSERT INTO selection (item_id, is_album) "
         "SELECT id, 0 FROM photo WHERE trashed = 0 ORDER BY id")
        .run();
    transaction.commit();
}

void LibraryStore::selectNone() {
    connection().prepare("DELETE FROM selection").run();
}

void LibraryStore::addKeywords(const QStringList& names) {
    SqliteConnection& c = connection();
    SqliteConnection::Transaction transaction(c, Mode::Write);
    for (const QString& name : names) {
        keywordId(c, name);
    }
    transaction.commit();
}

void LibraryStore::removeKeywords(const QStringList& names) {
    SqliteConnection& c = connection();
    SqliteConnection::Transaction transaction(c, Mode::Write);
    for (const QString& name : names) {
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

void LibraryStore::setPhotoKeywords(std::int64_t id, const QStringList& names) {
    SqliteConnection& c = connection();
    SqliteConnection::Transaction transaction(c, Mode::Write);
    requirePhoto(c, id, false);
    c.prepare("DELETE FROM photo_keyword WHERE photo_id = ?1").bind(1, id).run();
    linkKeywords(c, id, names);
    transaction.commit();
}

std::vector<std::int64_t> LibraryStore::addPhotoRows(const std::vector<PhotoRow>& rows) {
    for (const PhotoRow& row : rows) {
        requireRating(row.rating);
    }
    SqliteConnection& c = connection();
    SqliteConnection::Transaction transaction(c, Mode::Write);
    std::vector<std::int64_t> ids;
    ids.reserve(rows.size());
    for (const PhotoRow& row : rows) {
        c.prepare(
             "INSERT INTO photo (has_properties, image_filename, image_path, original_path, "
             "date_ms, height, width, null_keys, rating, comment) "
             "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)")
            .bind(1, std::int64_t{row.hasProperties ? 1 : 0})
            .bind(2, row.imageFilename)
            .bind(3, row.imagePath)
            .bind(4, row.originalPath)
            .bind(5, dateToStore(row.date))
            .bind(6, row.height)
            .bind(7, row.width)
            .bind(8, std::int64_t{nullKeyBits(row.nullKeys)})
            .bind(9, row.rating)
            .bind(10, row.comment)
            .run();
        ids.push_back(c.lastInsertRowId());
    }
    transaction.commit();
    return ids;
}

std::vector<std::int64_t> LibraryStore::addImportedPhotos(
    const std::vector<ImportedPhoto>& photos) {
    SqliteConnection& c = connection();
    const DurableCommits durable(c);
    SqliteConnection::Transaction transaction(c, Mode::Write);
    std::vector<std::int64_t> ids;
    ids.reserve(photos.size());
    for (const ImportedPhoto& photo : photos) {
        c.prepare(
             "INSERT INTO photo (image_filename, image_path, original_path, date_ms, height, "
             "width) VALUES (?1, ?2, ?3, ?4, ?5, ?6)")
            .bind(1, photo.imageFilename)
            .bind(2, photo.imagePath)
            .bind(3, photo.originalPath)
            .bind(4, dateToStore(photo.date))
            .bind(5, photo.height)
            .bind(6, photo.width)
            .run();
        ids.push_back(c.lastInsertRowId());
        linkKeywords(c, ids.back(), photo.keywords);
    }
    transaction.commit();
    return ids;
}

// ---- imports ------------------------------------------------------------------------

ImportResult LibraryStore::importPaths(const QStringList& paths) {
    ++m_activeImports;
    struct Done {
        std::atomic<int>& count;
        ~Done() { --count; }
    } done{m_activeImports};
    return PhotoImporter(*this).run(paths);
}

void LibraryStore::startImport(const QStringList& paths) {
    std::lock_guard lock(m_importThreadsMutex);
    std::erase_if(m_importThreads, [](ImportThread& t) {
        if (!t.done->load()) {
            return false;
        }
        t.thread.join();
        return true;
    });
    auto done = std::make_shared<std::atomic<bool>>(false);
    ++m_activeImports;
    std::thread thread([this, paths, done] {
        const platform::SignalStack signalStack;
        runImport(paths, *done);
    });
    m_importThreads.push_back(ImportThread{std::move(thread), done});
}

void LibraryStore::runImport(const QStringList& paths, std::atomic<bool>& done) {
    try {
        const ImportResult result = PhotoImporter(*this).run(paths);
        for (const ImportResult::Skipped& s : result.skipped) {
            platform::log(QStringLiteral("Import skipped %1: %2")
                              .arg(FileNameBytes::readable(s.path), s.reason));
        }
        if (!result.stopped.isEmpty()) {
            platform::log(QStringLiteral("Import failed: %1").arg(result.stopped));
        }
    } catch (const std::exception& e) {
        platform::log(QStringLiteral("Import failed: %1").arg(QString::fromUtf8(e.what())));
    } catch (...) {
        platform::log(QStringLiteral("Import failed"));
    }
    --m_activeImports;
    done.store(true);
}

}  // namespace photoapp
