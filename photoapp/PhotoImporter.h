#pragma once

// Imports files and folders into a library.
//
// A FolderWalk turns the paths into a stream of open files (and of entries
// skipped with their reason). Each file is read, test-decoded
// (PictureMetadata) and copied into Masters/ under a temporary name
// (MastersFolder), on a thread of its own, at most a few files per core ahead
// of the import. The import takes the files in the walk's order into an
// ImportBatch; a full batch waits once for its copies to be on disk, gives
// each copy its name, writes its photos to the database in one transaction
// together with their keywords, and only then lets go of the temporary
// names. A file that is no picture or cannot be read or copied is skipped
// with its reason and the import goes on. A library that cannot take an
// import (read-only, a Masters/ that is not its own folder) fails it at once,
// as a ScriptingError; a failure of the library during the import (the disk
// full, the library gone or locked) stops it: the photos committed before
// stay, and the result lists the batch under way and every file the walk
// has left, with why the import stopped. The original files are only ever
// read.

#include "photoapp/LibraryStore.h"
#include "photoapp/PhotoLibrary.h"

#include <QString>
#include <QStringList>

namespace photoapp {

class FolderWalk;
struct PictureMetadata;

class PhotoImporter {
public:
    explicit PhotoImporter(LibraryStore& store);

    ImportResult run(const QStringList& paths);

private:
    // The photo's row but for its imagePath.
    static ImportedPhoto photoOf(const QString& path, int fd, const PictureMetadata& metadata);

    LibraryStore& m_store;
};

}  // namespace photoapp
