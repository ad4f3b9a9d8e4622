#pragma once

// What the user does in one library beyond the scripting interface: reads
// the photo records, selects photos, keeps the keywords and adds photos, by
// hand or from an import. Every call is one short transaction on the calling
// thread's connection.

#include "photoapp/PhotoLibrary.h"
#include "photoapp/SqliteConnection.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

namespace photoapp {

class LibraryStore;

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

class UserActions {
public:
    explicit UserActions(LibraryStore& store);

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

private:
    PhotoRecord recordFrom(const SqliteConnection::Statement& row) const;
    // Gives the photo each named keyword (making the keywords it lacks).
    static void linkKeywords(SqliteConnection& connection, std::int64_t photoId,
                             const QStringList& names);

    LibraryStore& m_store;
};

}  // namespace photoapp
