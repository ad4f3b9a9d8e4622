#pragma once

// One open photo library: its folder, its database and the imports running
// into it. Both the scripting objects and PhotoLibrary work through it.
//
// A library is opened once per process (open() hands every caller the same
// store while the database file is the same one) and each thread that uses
// it gets a connection of its own, made on first use and kept with its
// prepared statements until the thread ends or the store is gone. Every
// operation is one short transaction on the calling thread's connection, so
// what another program changed meanwhile is always seen. Imports started with
// startImport() run on threads the store owns and joins when it ends.

#include "photoapp/PhotoLibrary.h"
#include "photoapp/SqliteConnection.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace photoapp {

// The id of the library album; photo ids are all greater.
inline constexpr std::int64_t kLibraryAlbumId = 1;

struct KeywordEntry {
    std::int64_t id = 0;
    QString name;
};

struct SelectedItem {
    std::int64_t id = 0;
    bool isAlbum = false;
};

// A photo as an import found it, ready to be written.
struct ImportedPhoto {
    QString imageFilename;
    QString imagePath;  // relative to the library folder
    QString originalPath;
    QDateTime date;
    std::int64_t width = 0;
    std::int64_t height = 0;
    QStringList keywords;
};

class LibraryStore {
public:
    static QString databasePath(const QString& libraryPath);
    static QString mastersPath(const QString& libraryPath);

    // Makes a new library folder with its database and Masters/.
    static std::shared_ptr<LibraryStore> create(const QString& path);
    // The process's store for the library at `path`; throws ScriptingError
    // when `path` is no library.
    static std::shared_ptr<LibraryStore> open(const QString& path);

    // How long a request waits for another program's write lock.
    static void setBusyTimeout(int milliseconds);

    ~LibraryStore();
    LibraryStore(const LibraryStore&) = delete;
    LibraryStore& operator=(const LibraryStore&) = delete;

    const QString& path() const { return m_path; }
    QString mastersPath() const { return mastersPath(m_path); }

    // Whether the database file is still the one this store opened (one
    // stat(2)); throws the "Library unavailable" ScriptingError when the
    // library is gone.
    bool isCurrent() const;
    // Whether the library can only be read (SqliteConnection).
    bool readOnly() { return connection().readOnly(); }

    // ---- what the scripting interface reads and writes -------------------
    QString version();
    void setVersion(const QString& version);
    std::vector<SelectedItem> selection();
    std::int64_t countSelection();
    std::vector<std::int64_t> photoIds(bool trash);
    std::int64_t countPhotos(bool trash);
    std::optional<QVariantMap> properties(std::int64_t id);
    std::vector<KeywordEntry> photoKeywords(std::int64_t id);
    std::vector<KeywordEntry> keywords();
    std::int64_t rating(std::int64_t id);
    void setRating(std::int64_t id, std::int64_t rating);
    QString comment(std::int64_t id);
    void setComment(std::int64_t id, const QString& comment);
    std::int64_t height(std::int64_t id);
    // The photo becomes the whole selection (trashed photos too).
    void selectPhoto(std::int64_t id);
    void selectLibraryAlbum();
    void trashPhoto(std::int64_t id);
    // Adds the keyword (made when missing) to every selected photo; given
    // `expected`, only while the selection is that (in any order), and
    // otherwise throws SelectionChanged and changes nothing.
    void assignKeywordToSelection(
        const QString& name,
        const std::optional<std::vector<SelectedItem>>& expected = std::nullopt);
    // The selection becomes `items`, in their order, less the photos no
    // longer in the library album.
    void restoreSelection(const std::vector<SelectedItem>& items);

    // ---- what the user does -------------------------------------------------
    std::vector<PhotoRecord> records(bool trash);
    std::optional<PhotoRecord> record(std::int64_t id);
    // Selects photos of the library album; an unknown or trashed id changes
    // nothing and throws.
    void selectPhotos(const std::vector<std::int64_t>& ids);
    void selectAll();
    void selectNone();
    void addKeywords(const QStringList& names);
    // Every name must exist; otherwise nothing is removed.
    void removeKeywords(const QStringList& names);
    void setPhotoKeywords(std::int64_t id, const QStringList& names);
    std::vector<std::int64_t> addPhotoRows(const std::vector<PhotoRow>& rows);
    // The photos of one import batch, in one transaction that is on disk when
    // this returns; their ids in order.
    std::vector<std::int64_t> addImportedPhotos(const std::vector<ImportedPhoto>& photos);

    // ---- imports ----------------------------------------------------------
    ImportResult importPaths(const QStringList& paths);
    // Imports on a thread of the store and returns at once; what is skipped
    // goes to the log.
    void startImport(const QStringList& paths);
    bool importing() const { return m_activeImports.load() > 0; }

private:
    struct Identity {
        dev_t device = 0;
        ino_t inode = 0;
    };

    LibraryStore(const QString& path, Identity identity);
    static std::optional<Identity> identityOf(const QByteArray& databasePath);

    // The calling thread's connection to this library.
    SqliteConnection& connection();
    // Closes the calling thread's connection to this library.
    void closeConnection();
    // The properties record from the eight property columns from `first` on.
    std::optional<QVariantMap> propertiesOf(const SqliteConnection::Statement& row,
                                            int first) const;
    QString absoluteImagePath(const QString& stored) const;
    PhotoRecord recordFrom(const SqliteConnection::Statement& row) const;
    std::int64_t keywordId(SqliteConnection& connection, const QString& name);
    // Gives the photo each named keyword (making the keywords it lacks).
    void linkKeywords(SqliteConnection& connection, std::int64_t photoId, const QStringList& names);
    void requirePhoto(SqliteConnection& connection, std::int64_t id, bool inLibraryAlbum);
    static bool selectionIs(SqliteConnection& connection, const std::vector<SelectedItem>& items);
    void replaceSelection(const std::vector<std::int64_t>& ids, bool onlyLibraryAlbum);
    // The body of an import thread; never throws.
    void runImport(const QStringList& paths, std::atomic<bool>& done);

    QString m_path;
    QString m_databasePath;
    QByteArray m_databasePathBytes;
    Identity m_identity;
    std::uint64_t m_serial;
    std::shared_ptr<int> m_alive;  // connections of dead stores are let go

    std::atomic<int> m_activeImports{0};
    struct ImportThread {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::mutex m_importThreadsMutex;
    std::vector<ImportThread> m_importThreads;
};

}  // namespace photoapp
