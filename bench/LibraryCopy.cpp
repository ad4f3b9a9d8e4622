/*
 * Builds and inspects throw-away scan libraries. make copies a library's Library.sqlite, and its
 * -wal when present, into a new NAME.photolibrary folder. It then links the copy's Masters to the
 * source's Masters by absolute path, and only after that opens the copy to add keywords. files
 * lists the database files and every file reachable under Masters, for cache eviction. Every
 * failure is thrown as std::runtime_error with a readable reason.
 */
#include "bench/LibraryCopy.h"

#include "photoapp/PhotoLibrary.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <stdexcept>

namespace zul::bench {
namespace {

[[noreturn]] void fail(const QString& why) {
    throw std::runtime_error(why.toStdString());
}

// Copies the database's files as they are (its write-ahead log too); the
// copy applies the log when it is opened. Opening the library's own database,
// even to read it, would leave files beside it.
void copyDatabase(const QString& from, const QString& to) {
    // The empty suffix is the main file and is always copied, so a missing database fails here;
    // the log is copied only when it exists.
    for (const QString& suffix : {QString(), QStringLiteral("-wal")}) {
        if (suffix.isEmpty() || QFileInfo::exists(from + suffix)) {
            if (!QFile::copy(from + suffix, to + suffix) ||
                !QFile::setPermissions(to + suffix, QFile::ReadOwner | QFile::WriteOwner)) {
                fail(QStringLiteral("cannot copy %1").arg(from + suffix));
            }
        }
    }
}

}  // namespace

QString LibraryCopy::make(const QString& library, const QString& folder, const QString& name,
                          const QStringList& keywords) {
    // Made absolute so the Masters link still resolves from the copy's folder.
    const QString source = QFileInfo(library).absoluteFilePath();
    if (!QFileInfo::exists(source + QStringLiteral("/Library.sqlite"))) {
        fail(QStringLiteral("%1 is not a photo library (it has no Library.sqlite)").arg(library));
    }
    const QString copy = QDir(folder).filePath(name + QStringLiteral(".photolibrary"));
    // An existing folder is refused rather than reused, so a copy never mixes with an earlier
    // copy's files.
    if (QFileInfo::exists(copy) || !QDir().mkpath(copy)) {
        fail(QStringLiteral("cannot make the folder %1").arg(copy));
    }
    copyDatabase(source + QStringLiteral("/Library.sqlite"),
                 copy + QStringLiteral("/Library.sqlite"));
    if (!QFile::link(source + QStringLiteral("/Masters"), copy + QStringLiteral("/Masters"))) {
        fail(QStringLiteral("cannot link %1/Masters").arg(copy));
    }
    auto opened = photoapp::PhotoLibrary::open(copy);
    opened.addKeywords(keywords);
    return copy;
}

QStringList LibraryCopy::files(const QString& library) {
    QStringList files;
    for (const char* database : {"Library.sqlite", "Library.sqlite-wal"}) {
        const QString path = QDir(library).filePath(QString::fromLatin1(database));
        if (QFileInfo::exists(path)) {
            files.append(path);
        }
    }
    QDirIterator it(QDir(library).filePath(QStringLiteral("Masters")), QDir::Files,
                    QDirIterator::Subdirectories | QDirIterator::FollowSymlinks);
    while (it.hasNext()) {
        files.append(it.next());
    }
    return files;
}

}  // namespace zul::bench
