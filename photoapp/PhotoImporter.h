#pragma once

// Imports files and folders into a library.
//
// A FolderWalk turns the paths into a stream of open files (and of entries
// skipped with their reason). Each file is read, test-decoded
// (PictureMetadata) and copied into Masters/ under a temporary name, synced
// (MastersFolder), on a thread of its own, at most a few files per core ahead
// of the import. The import takes the files in the walk's order: it gives
// each copy its name, writes the photo to the database in one transaction
// together with its keywords, and only then lets go of the temporary name. A file that is
// no picture or cannot be read or copied is skipped with its reason and the
// import goes on; only a failure of the library itself (gone, locked, a
// Masters/ that is not its own folder) ends it, as a ScriptingError. The
// original files are only ever read.

#include "photoapp/MastersFolder.h"
#include "photoapp/PhotoLibrary.h"

#include <QString>
#include <QStringList>

namespace photoapp {

class FolderWalk;
class LibraryStore;
struct PictureMetadata;

class PhotoImporter {
public:
    explicit PhotoImporter(LibraryStore& store);

    ImportResult run(const QStringList& paths);

private:
    // Gives the copy its name and commits the photo; discarding the copy on
    // failure is the caller's.
    void importFile(const QString& path, int fd, const PictureMetadata& metadata,
                    MastersFolder::StagedCopy& copy, MastersFolder& masters, ImportResult& result);

    LibraryStore& m_store;
};

}  // namespace photoapp
