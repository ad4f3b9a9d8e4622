#pragma once

// The stand-in photo application's library, as its user handles it: the
// `photolibrary` tool and the tests work through this class; a run works only
// through the scripting interface (Scripting.h).
//
// A library is a directory NAME.photolibrary/ with Library.sqlite (WAL) and
// Masters/ (the imported files).

#include "photoapp/Scripting.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace photoapp {

// A photo as the library holds it.
struct PhotoRecord {
    std::int64_t id = 0;
    QString imageFilename;
    QString imagePath;     // the file in Masters/
    QString originalPath;  // where it was imported from
    QDateTime date;
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::int64_t rating = 0;  // -1..5
    QString comment;
    QStringList keywords;  // in the library's keyword order
    bool trashed = false;
    bool selected = false;
    // The properties record as the scripting interface reports it (absent,
    // keys missing, values the null placeholder); the fields above hold its
    // plain values, empty where it has none.
    std::optional<QVariantMap> properties;
};

struct ImportResult {
    std::vector<std::int64_t> imported;  // ids, in import order
    struct Skipped {
        QString path;
        QString reason;
    };
    // Every file not imported, in the walk's order; after a stop, the files
    // the import did not come to as well.
    std::vector<Skipped> skipped;
    // Why the library failed the import before its end (the disk full, ...);
    // empty when the import went through.
    QString stopped;
    // Files imported with something to tell (keywords they brought that were
    // dropped), in import order.
    struct Noted {
        QString path;
        QString note;
    };
    std::vector<Noted> noted;
};

// A photo row written directly, for tests and benchmarks: no file is copied.
// An imagePath that is not absolute is taken relative to the library folder.
// A property left nullopt is missing from the photo's properties record;
// one listed in nullKeys is reported as the null placeholder; hasProperties
// false makes the whole record absent.
struct PhotoRow {
    std::optional<QString> imageFilename;
    std::optional<QString> imagePath;
    std::optional<QString> originalPath;
    std::optional<QDateTime> date;
    std::optional<std::int64_t> height;
    std::optional<std::int64_t> width;
    QStringList nullKeys;
    bool hasProperties = true;
    std::int64_t rating = 0;
    QString comment;
};

class PhotoLibrary {
public:
    // Makes an empty library; `path` must end in ".photolibrary", must be
    // valid UTF-8 and must not exist yet. Throws ScriptingError with a clear
    // reason otherwise.
    static PhotoLibrary create(const QString& path);
    // Opens an existing library; throws ScriptingError when `path` is none.
    // Temporary copies that killed imports left in Masters/ are removed.
    static PhotoLibrary open(const QString& path);

    PhotoLibrary(PhotoLibrary&&) noexcept;
    PhotoLibrary& operator=(PhotoLibrary&&) noexcept;
    ~PhotoLibrary();

    QString path() const;

    // Imports files and folders (recursively) and waits until done. A file
    // that is not a picture or cannot be read is skipped with its reason.
    ImportResult importPaths(const QStringList& paths);
    std::int64_t addPhotoRow(const PhotoRow& row);
    // Many rows in one transaction (for large test and benchmark libraries);
    // their ids in order.
    std::vector<std::int64_t> addPhotoRows(const std::vector<PhotoRow>& rows);

    // The library album's photos (or the trash's), in library order.
    std::vector<PhotoRecord> list(bool trash = false) const;
    // The number of photos in the library album (or in the trash).
    std::int64_t countPhotos(bool trash = false) const;
    std::optional<PhotoRecord> photo(std::int64_t id) const;

    void selectPhotos(const std::vector<std::int64_t>& ids);
    void selectAll();
    void selectNone();
    void selectLibraryAlbum();

    QStringList keywords() const;
    void addKeywords(const QStringList& names);
    void removeKeywords(const QStringList& names);
    void setPhotoKeywords(std::int64_t id, const QStringList& names);

    void setRating(std::int64_t id, std::int64_t rating);  // -1..5
    void setComment(std::int64_t id, const QString& comment);
    // Moves the photo from the library album to the trash.
    void trashPhoto(std::int64_t id);
    QString version() const;
    void setVersion(const QString& version);

private:
    struct Impl;
    explicit PhotoLibrary(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

// Whether the stand-in application runs and which library it has open; kept
// in "$XDG_CONFIG_HOME/photolibrary/state" so every process sees it.
class StandInApplication {
public:
    // Starts the application with `libraryPath` open (throws ScriptingError
    // when it is not a library).
    static void open(const QString& libraryPath);
    static void quit();
    static bool isRunning();
    static std::optional<QString> openLibraryPath();
};

}  // namespace photoapp
