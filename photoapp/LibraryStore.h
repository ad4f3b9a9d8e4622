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
//
// The store opens the library and keeps its connections; what it reads and
// writes for the scripting interface is ScriptingAccess's, what the user does
// is UserActions', and its imports are ImportThreads'.

#include "photoapp/ImportThreads.h"
#include "photoapp/PhotoLibrary.h"
#include "photoapp/ScriptingAccess.h"
#include "photoapp/SqliteConnection.h"
#include "photoapp/UserActions.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace photoapp {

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
    // The calling thread's connection to this library.
    SqliteConnection& connection();

    // ---- what the scripting interface reads and writes (ScriptingAccess) --
    QString version() { return m_scripting.version(); }
    void setVersion(const QString& version) { m_scripting.setVersion(version); }
    std::vector<SelectedItem> selection() { return m_scripting.selection(); }
    std::int64_t countSelection() { return m_scripting.countSelection(); }
    std::vector<std::int64_t> photoIds(bool trash) { return m_scripting.photoIds(trash); }
    std::int64_t countPhotos(bool trash) { return m_scripting.countPhotos(trash); }
    std::optional<QVariantMap> properties(std::int64_t id) { return m_scripting.properties(id); }
    std::vector<KeywordEntry> photoKeywords(std::int64_t id) {
        return m_scripting.photoKeywords(id);
    }
    std::vector<KeywordEntry> keywords() { return m_scripting.keywords(); }
    std::int64_t rating(std::int64_t id) { return m_scripting.rating(id); }
    void setRating(std::int64_t id, std::int64_t rating) { m_scripting.setRating(id, rating); }
    QString comment(std::int64_t id) { return m_scripting.comment(id); }
    void setComment(std::int64_t id, const QString& comment) {
        m_scripting.setComment(id, comment);
    }
    std::int64_t height(std::int64_t id) { return m_scripting.height(id); }
    void selectPhoto(std::int64_t id) { m_scripting.selectPhoto(id); }
    void selectLibraryAlbum() { m_scripting.selectLibraryAlbum(); }
    void trashPhoto(std::int64_t id) { m_scripting.trashPhoto(id); }
    void assignKeywordToSelection(
        const QString& name,
        const std::optional<std::vector<SelectedItem>>& expected = std::nullopt) {
        m_scripting.assignKeywordToSelection(name, expected);
    }
    void restoreSelection(const std::vector<SelectedItem>& items) {
        m_scripting.restoreSelection(items);
    }

    // ---- what the user does (UserActions) -----------------------------------
    std::vector<PhotoRecord> records(bool trash) { return m_user.records(trash); }
    std::optional<PhotoRecord> record(std::int64_t id) { return m_user.record(id); }
    void selectPhotos(const std::vector<std::int64_t>& ids) { m_user.selectPhotos(ids); }
    void selectAll() { m_user.selectAll(); }
    void selectNone() { m_user.selectNone(); }
    void addKeywords(const QStringList& names) { m_user.addKeywords(names); }
    void removeKeywords(const QStringList& names) { m_user.removeKeywords(names); }
    void setPhotoKeywords(std::int64_t id, const QStringList& names) {
        m_user.setPhotoKeywords(id, names);
    }
    std::vector<std::int64_t> addPhotoRows(const std::vector<PhotoRow>& rows) {
        return m_user.addPhotoRows(rows);
    }
    std::vector<std::int64_t> addImportedPhotos(const std::vector<ImportedPhoto>& photos) {
        return m_user.addImportedPhotos(photos);
    }

    // ---- imports (ImportThreads) ----------------------------------------------
    ImportResult importPaths(const QStringList& paths) { return m_imports.importPaths(paths); }
    void startImport(const QStringList& paths) { m_imports.startImport(paths); }
    bool importing() const { return m_imports.importing(); }

private:
    struct Identity {
        dev_t device = 0;
        ino_t inode = 0;
    };

    LibraryStore(const QString& path, Identity identity);
    static std::optional<Identity> identityOf(const QByteArray& databasePath);

    // Closes the calling thread's connection to this library.
    void closeConnection();

    QString m_path;
    QString m_databasePath;
    QByteArray m_databasePathBytes;
    Identity m_identity;
    std::uint64_t m_serial;
    std::shared_ptr<int> m_alive;  // connections of dead stores are let go

    ScriptingAccess m_scripting;
    UserActions m_user;
    // Last, so that the import threads are joined before anything they use
    // goes.
    ImportThreads m_imports;
};

}  // namespace photoapp
