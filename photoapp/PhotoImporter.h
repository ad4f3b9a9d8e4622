#pragma once

// Imports files and folders into a library.
//
// The paths are first expanded into a list of files (folders recursively, in
// name order, files before subfolders, hidden entries left out, each folder
// once even when links lead to it again). Then each file in turn is read with
// exiv2 (pixel size, date taken, embedded keywords), copied into Masters/
// under a name no other file there has, and written to the database in one
// transaction together with its keywords. A file that is no picture or cannot
// be read or copied is skipped with its reason and the import goes on; only a
// failure of the library itself (gone, locked) ends it, as a ScriptingError.
// The original files are only ever read.

#include "photoapp/PhotoLibrary.h"

#include <QFileInfo>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace photoapp {

class LibraryStore;

class PhotoImporter {
public:
    explicit PhotoImporter(LibraryStore& store);

    ImportResult run(const QStringList& paths);

private:
    void collect(const QString& path, QStringList& files, ImportResult& result);
    void collectFolder(const QFileInfo& folder, QStringList& files, ImportResult& result);
    bool insideLibrary(const QString& canonicalPath) const;
    void importFile(const QString& path, ImportResult& result);
    // Copies `source` into Masters/ under a free name; answers the name, or
    // nullopt with the reason in `whyNot`.
    std::optional<QString> copyIntoMasters(const QString& source, QString* whyNot);

    LibraryStore& m_store;
    QString m_libraryCanonicalPath;
    QSet<QString> m_visitedFolders;
};

}  // namespace photoapp
