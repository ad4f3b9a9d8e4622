#pragma once

#include <QString>
#include <QStringList>

namespace zul::bench {

// A throw-away library that a scan may write to in place of a library it must
// not change: a copy of the library's database in a folder of its own, whose
// Masters/ is a symbolic link to the library's Masters/. Photos imported into
// the library (stored as paths inside Masters/) are read through the link, so
// a scan of the copy reads the very same files and writes only the copy.
class LibraryCopy {
public:
    // Copies the database of `library` into `folder`/NAME.photolibrary and
    // adds `keywords` to the copy (a scan refuses to start without them).
    // Throws std::runtime_error with the reason when it cannot.
    static QString make(const QString& library, const QString& folder, const QString& name,
                        const QStringList& keywords);

    // The library's files, for eviction from the page cache: its database
    // files and every file under Masters/ (links followed).
    static QStringList files(const QString& library);
};

}  // namespace zul::bench
