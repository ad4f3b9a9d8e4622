#pragma once

// Imports files and folders into a library.
//
// A FolderWalk turns the paths into a stream of open files (and of entries
// skipped with their reason). Each file is read and test-decoded
// (PictureMetadata) on a thread of its own, at most a few files per core
// ahead of the import, which takes the files in the walk's order: it copies
// each into Masters/ (MastersFolder: synced under a temporary name, then
// given its own), writes it to the database in one transaction together with
// its keywords, and only then lets go of the temporary name. A file that is
// no picture or cannot be read or copied is skipped with its reason and the
// import goes on; only a failure of the library itself (gone, locked, a
// Masters/ that is not its own folder) ends it, as a ScriptingError. The
// original files are only ever read.

#include "photoapp/PhotoLibrary.h"

#include <QString>
#include <QStringList>

namespace photoapp {

class FolderWalk;
class LibraryStore;
class MastersFolder;
struct PictureMetadata;

class PhotoImporter {
public:
    explicit PhotoImporter(LibraryStore& store);

    ImportResult run(const QStringList& paths);

private:
    void importFile(const QString& path, int fd, const PictureMetadata& metadata,
                    MastersFolder& masters, ImportResult& result);

    LibraryStore& m_store;
};

}  // namespace photoapp
