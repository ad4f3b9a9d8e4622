/*
 * Stores the kept selection as a small text file: contents builds its text, parse reads it back,
 * and write, read and remove move it to and from disk. write puts the text in a temporary file,
 * syncs and closes it, renames it over the target and then syncs the folder. Any failure unlinks
 * what was made and throws Failure, whose message names the path from filePath.
 */
#include "library/KeptSelection.h"

#include "platform/FolderSync.h"
#include "platform/SearchPaths.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

namespace zul {
namespace {

const QByteArray kLibraryKey = QByteArrayLiteral("library-path=");
const QByteArray kPhoto = QByteArrayLiteral("photo");
const QByteArray kAlbum = QByteArrayLiteral("album");
// Left as they are in the file, so a plain path stays readable there.
const QByteArray kUnencoded = QByteArrayLiteral("/+,:@ ");

const QString kFailureName = QStringLiteral("Kept selection");

KeptSelection::Failure failure(const QString& what, const QString& detail) {
    return KeptSelection::Failure(
        kFailureName, QStringLiteral("%1 \"%2\": %3").arg(what, KeptSelection::filePath(), detail));
}

KeptSelection::Failure failure(const QString& what, int error) {
    return failure(what, QString::fromLocal8Bit(std::strerror(error)));
}

QByteArray contents(const KeptSelection& kept) {
    // The library path is percent-encoded except for the characters in kUnencoded, so a newline in
    // a path becomes %0A and cannot end the line early, while "/Users/a b/Lib" is written as it
    // is.
    QByteArray text = kLibraryKey + kept.libraryPath.toUtf8().toPercentEncoding(kUnencoded) + '\n';
    for (const KeptSelection::Item& item : kept.items) {
        text += (item.isAlbum ? kAlbum : kPhoto) + ' ' + QByteArray::number(item.id) + '\n';
    }
    return text;
}

KeptSelection parse(const QByteArray& text) {
    const QList<QByteArray> lines = text.split('\n');
    // split returns at least one element even for empty text, so front() always has a line to
    // test; a text not ending in a newline is rejected as a whole.
    if (!lines.front().startsWith(kLibraryKey) || !text.endsWith('\n')) {
        throw failure(QStringLiteral("Cannot read"), QStringLiteral("it names no library"));
    }
    KeptSelection kept;
    kept.libraryPath =
        QString::fromUtf8(QByteArray::fromPercentEncoding(lines.front().mid(kLibraryKey.size())));
    // Because the text ends with '\n', the last element of split is empty and is skipped:
    // "library-path=/L\nphoto 5\n" splits into three elements, and only index 1 is read as an
    // item.
    for (qsizetype i = 1; i + 1 < lines.size(); ++i) {
        const QList<QByteArray> words = lines[i].split(' ');
        bool number = false;
        // A line must be exactly two words with one space between them; any other word count
        // leaves number false, as does an id that is not a number or overflows, so "photo  5" or
        // "album" is rejected, reported by its 1-based line number i + 1.
        const std::int64_t id = words.size() == 2 ? words[1].toLongLong(&number) : 0;
        if (!number || (words[0] != kPhoto && words[0] != kAlbum)) {
            throw failure(QStringLiteral("Cannot read"),
                          QStringLiteral("its line %1 names no item").arg(i + 1));
        }
        kept.items.push_back({words[0] == kAlbum, id});
    }
    return kept;
}

// Loops because write may take fewer bytes than asked; an interrupted write is retried, and a zero
// or failed write returns false, leaving errno for the caller.
bool writeAll(int fd, const QByteArray& bytes) {
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written,
                                  static_cast<std::size_t>(bytes.size() - written));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        written += n;
    }
    return true;
}

QByteArray folderOf(const QString& file) {
    return QFile::encodeName(QFileInfo(file).path());
}

}  // namespace

QString KeptSelection::filePath() {
    const QStringList libraries = platform::SearchPaths::forDirectoryInDomains(
        platform::SearchPaths::Directory::Library, platform::SearchPaths::UserDomain);
    // value(0) gives an empty string when no Library folder is found, so the path becomes
    // "/ZUL/kept-selection".
    return libraries.value(0) + QStringLiteral("/ZUL/kept-selection");
}

void KeptSelection::write(const KeptSelection& kept) {
    const QString file = filePath();
    const QString folder = QFileInfo(file).path();
    if (!QDir().mkpath(folder)) {
        throw failure(QStringLiteral("Cannot write"), QStringLiteral("its folder cannot be made"));
    }
    QByteArray temporary = QFile::encodeName(file) + ".XXXXXX";
    // mkostemp replaces the XXXXXX in place, so temporary then names the created file for the
    // rename or unlink below; O_CLOEXEC keeps the descriptor out of child processes.
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        throw failure(QStringLiteral("Cannot make a temporary file beside"), errno);
    }
    int error = 0;
    if (!writeAll(fd, contents(kept))) {
        // A write that returned 0 may leave errno at 0, so EIO is reported instead.
        error = errno != 0 ? errno : EIO;
    } else if (::fsync(fd) != 0) {
        error = errno;
    }
    // close runs even after a failed write so the descriptor is released; its error counts only
    // when nothing failed before, so the first cause is the one reported.
    if (::close(fd) != 0 && error == 0) {
        error = errno;
    }
    if (error == 0 && ::rename(temporary.constData(), QFile::encodeName(file).constData()) != 0) {
        error = errno;
    }
    if (error != 0) {
        ::unlink(temporary.constData());
        throw failure(QStringLiteral("Cannot write"), error);
    }
    // The file is in place; when its rename may not last, it goes again: a
    // write that failed leaves no selection to put back later.
    error = platform::FolderSync::syncPath(folderOf(file));
    if (error != 0) {
        ::unlink(QFile::encodeName(file).constData());
        throw failure(QStringLiteral("Cannot write"),
                      platform::FolderSync::failure(error, QStringLiteral("its folder")));
    }
}

std::optional<KeptSelection> KeptSelection::read() {
    QFile file(filePath());
    // A missing file means no selection is kept, which is not an error.
    if (!file.exists()) {
        return std::nullopt;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        throw failure(QStringLiteral("Cannot read"), file.errorString());
    }
    return parse(file.readAll());
}

void KeptSelection::remove() {
    const QString file = filePath();
    if (::unlink(QFile::encodeName(file).constData()) != 0) {
        // No file to remove: nothing to sync, and the call succeeds.
        if (errno == ENOENT) {
            return;
        }
        throw failure(QStringLiteral("Cannot remove"), errno);
    }
    // A removal that does not last would bring the selection back.
    const int syncError = platform::FolderSync::syncPath(folderOf(file));
    if (syncError != 0) {
        throw failure(QStringLiteral("Cannot remove"),
                      platform::FolderSync::failure(syncError, QStringLiteral("its folder")));
    }
}

}  // namespace zul
