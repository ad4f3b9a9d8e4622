/*
 * Opens libraries as shared LibraryStore objects, one per canonical folder in a process-wide
 * registry, and gives each thread its own SQLite connection per store. create makes the folder,
 * its Masters folder and the schema, then goes through open. open checks the database file and
 * reuses a registered store only when the file's device and inode still match; otherwise it builds
 * a store and migrates its schema. Each store carries a serial and a weak token, so a thread's
 * cached connections find their store by serial and are dropped once it is gone.
 */
#include "photoapp/LibraryStore.h"

#include "photoapp/LibrarySchema.h"
#include "photoapp/ScriptingErrors.h"

#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace photoapp {
namespace {

std::atomic<int> g_busyTimeoutMs{2000};
// Serials start at 1 and are never reused, so a new store never matches a cached connection left
// by an earlier one.
std::atomic<std::uint64_t> g_nextSerial{1};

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
    // Anything but a regular file, including a folder named Library.sqlite, counts as no database.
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
    // isSymLink catches a dangling link, for which exists() is false.
    if (QFileInfo(absolute).exists() || QFileInfo(absolute).isSymLink()) {
        throw ScriptingError(QStringLiteral("Library exists"),
                             QStringLiteral("\"%1\" exists already.").arg(absolute));
    }
    // mkpath makes the library folder and Masters below it in one call.
    if (!QDir().mkpath(mastersPath(absolute))) {
        throw ScriptingError(QStringLiteral("Cannot create library"),
                             QStringLiteral("The folder \"%1\" cannot be made.").arg(absolute));
    }
    try {
        SqliteConnection connection(databasePath(absolute), true, g_busyTimeoutMs);
        LibrarySchema::create(connection);
    } catch (const ScriptingError&) {
        // A failed schema leaves no half-made library folder behind.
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
    // operator[] inserts an empty entry for a new path, which lock() reads as no store.
    if (auto existing = r.stores[canonical].lock()) {
        // A registered store whose database was replaced or recreated since is not reused; the new
        // store built below takes its place in the registry.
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
      m_alive(std::make_shared<int>(0)),
      m_scripting(*this),
      m_user(*this),
      m_imports(*this) {}

bool LibraryStore::isCurrent() const {
    struct stat st {};
    if (::stat(m_databasePathBytes.constData(), &st) != 0) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR) {
            throw errors::libraryMissing(m_path);
        }
        throw errors::libraryUnavailable(m_path, QString::fromLocal8Bit(std::strerror(error)));
    }
    // false when another file now stands at the database path.
    return st.st_dev == m_identity.device && st.st_ino == m_identity.inode;
}

SqliteConnection& LibraryStore::connection() {
    std::vector<CachedConnection>& cache = t_connections;
    // The timeout is read once and also applied to a cached connection, so setBusyTimeout reaches
    // connections made before it.
    const int busyTimeout = g_busyTimeoutMs;
    for (CachedConnection& c : cache) {
        if (c.serial == m_serial) {
            c.connection->setBusyTimeout(busyTimeout);
            return *c.connection;
        }
    }
    // Only on a miss are the connections of destroyed stores closed, before the new one is added.
    std::erase_if(cache, [](const CachedConnection& c) { return c.alive.expired(); });
    auto made = std::make_unique<SqliteConnection>(m_databasePath, false, busyTimeout);
    cache.push_back(CachedConnection{m_serial, m_alive, std::move(made)});
    return *cache.back().connection;
}

void LibraryStore::closeConnection() {
    // Only the calling thread's connection to this store is closed; other threads keep theirs.
    std::erase_if(t_connections,
                  [this](const CachedConnection& c) { return c.serial == m_serial; });
}

}  // namespace photoapp
