/*
 * Wraps file operations on paths encoded with QFile::encodeName: existence and write checks,
 * copying through cp -a, moves that refuse to replace, recursive removal, trashing through Qt, and
 * a recursive comparison of an item with its copy. The comparison walks both trees with lstat, so
 * links are compared by target and never followed. Regular files are compared by size first, then
 * byte by byte, and the first difference is reported as a sentence. Trashing checks where Qt put
 * the item and moves it back when that place is not a Trash folder.
 */
#include "platform/FileManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

namespace platform {
namespace {

// Whether `path` lies in the "files" folder of a freedesktop Trash: the home
// one (".../Trash/files") or a volume's (".Trash-UID/files", ".Trash/UID/files").
bool isInTrash(const QString& path) {
    if (QDir::isRelativePath(path)) {
        return false;
    }
    const QStringList parts = QDir::cleanPath(path).split(QLatin1Char('/'));
    // At least four parts are needed: the empty one before the root slash, the Trash folder,
    // "files" and the item; e.g. "/.Trash-1000/files/a" splits into "", ".Trash-1000", "files",
    // "a".
    if (parts.size() < 4 || parts[parts.size() - 2] != QStringLiteral("files")) {
        return false;
    }
    const QString trash = parts[parts.size() - 3];
    // For ".Trash/UID/files" the folder above "files" is the UID, so the name one level higher is
    // checked.
    return trash == QStringLiteral("Trash") || trash.startsWith(QStringLiteral(".Trash-")) ||
           parts[parts.size() - 4] == QStringLiteral(".Trash");
}

// When Qt finds no Trash it can still report success, having put the item
// in "files/" under the working folder. Such an item is taken back.
// The "files" and "info" folders Qt made for it go too when they are empty.
bool putBack(const QString& misplaced, const QString& path) {
    // "files" is the folder Qt made to hold the item; "info" is its sibling, where the .trashinfo
    // record went.
    const QString files = QFileInfo(misplaced).path();
    const QString info = QDir::cleanPath(files + QStringLiteral("/../info"));
    QFile::remove(info + QLatin1Char('/') + QFileInfo(misplaced).fileName() +
                  QStringLiteral(".trashinfo"));
    // rename moves the item back in one step; it fails across file systems rather than copying.
    const bool back = std::rename(QFile::encodeName(misplaced).constData(),
                                  QFile::encodeName(path).constData()) == 0;
    // rmdir removes only empty folders, so folders that hold other items stay.
    QDir().rmdir(files);
    QDir().rmdir(info);
    return back;
}

QString quoted(const QByteArray& path) {
    return QLatin1Char('\'') + QFile::decodeName(path) + QLatin1Char('\'');
}

QString unreadable(const QByteArray& path) {
    return QStringLiteral("%1 cannot be read: %2")
        .arg(quoted(path), QString::fromLocal8Bit(std::strerror(errno)));
}

// The names in a folder, sorted; none when it cannot be listed.
std::optional<std::vector<QByteArray>> entriesOf(const QByteArray& folder) {
    DIR* dir = ::opendir(folder.constData());
    if (dir == nullptr) {
        return std::nullopt;
    }
    std::vector<QByteArray> names;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    ::closedir(dir);
    // readdir gives no set order; sorting lets both folders be walked in the same order and lets
    // binary_search look up names.
    std::sort(names.begin(), names.end());
    return names;
}

// Whether two open files hold the same bytes, read a piece at a time.
std::optional<bool> sameBytes(int fd1, int fd2) {
    constexpr qint64 kPiece = 64 * 1024;
    QFile file1, file2;
    // QFile wraps the descriptors without owning them by default, so the caller still closes them.
    if (!file1.open(fd1, QIODevice::ReadOnly) || !file2.open(fd2, QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    for (;;) {
        const QByteArray piece1 = file1.read(kPiece);
        const QByteArray piece2 = file2.read(kPiece);
        // A read error ends the comparison as unknown rather than as different.
        if (file1.error() != QFileDevice::NoError || file2.error() != QFileDevice::NoError) {
            return std::nullopt;
        }
        if (piece1 != piece2) {
            return false;
        }
        // Equal pieces that are empty mean both files ended at the same point.
        if (piece1.isEmpty()) {
            return true;
        }
    }
}

QString fileDifference(const QByteArray& path1, const QByteArray& path2, qint64 size1,
                       qint64 size2) {
    // Sizes from lstat are compared first, so unequal files are found without reading; e.g. an
    // original of 10 bytes and a copy of 12 gives "'copy' has 12 bytes instead of 10".
    if (size1 != size2) {
        return QStringLiteral("%1 has %2 bytes instead of %3")
            .arg(quoted(path2))
            .arg(size2)
            .arg(size1);
    }
    // O_NOFOLLOW makes open fail when the path has become a link since lstat, instead of reading
    // what the link points to.
    const int fd1 = ::open(path1.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd1 < 0) {
        return unreadable(path1);
    }
    const int fd2 = ::open(path2.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd2 < 0) {
        // The message is made before close, which can change errno.
        const QString why = unreadable(path2);
        ::close(fd1);
        return why;
    }
    const std::optional<bool> same = sameBytes(fd1, fd2);
    ::close(fd1);
    ::close(fd2);
    if (!same) {
        return QStringLiteral("%1 cannot be read to its end").arg(quoted(path2));
    }
    return *same ? QString() : QStringLiteral("%1 differs from the original").arg(quoted(path2));
}

QByteArray linkTarget(const QByteArray& path) {
    // readlink adds no terminator; the byte count it returns trims the buffer to the target.
    QByteArray target(PATH_MAX, '\0');
    const ssize_t n = ::readlink(path.constData(), target.data(), target.size());
    return n < 0 ? QByteArray() : target.left(n);
}

// The first difference between the item at `path1` and its copy at `path2`;
// empty when there is none.
QString firstDifference(const QByteArray& path1, const QByteArray& path2) {
    struct stat facts1 {
    }, facts2{};
    if (::lstat(path1.constData(), &facts1) != 0) {
        return unreadable(path1);
    }
    if (::lstat(path2.constData(), &facts2) != 0) {
        // A missing copy is reported on its own; any other lstat failure gives errno's message.
        return errno == ENOENT ? QStringLiteral("%1 is missing").arg(quoted(path2))
                               : unreadable(path2);
    }
    // Only the file-type bits are compared; permissions, owners and times are not.
    if ((facts1.st_mode & S_IFMT) != (facts2.st_mode & S_IFMT)) {
        return QStringLiteral("%1 is of another kind").arg(quoted(path2));
    }
    switch (facts1.st_mode & S_IFMT) {
        case S_IFREG:
            return fileDifference(path1, path2, facts1.st_size, facts2.st_size);
        case S_IFLNK:
            return linkTarget(path1) == linkTarget(path2)
                       ? QString()
                       : QStringLiteral("%1 points elsewhere").arg(quoted(path2));
        case S_IFDIR:
            break;
        default:
            return {};  // a pipe, device or socket: there is nothing more to it
    }
    const auto entries1 = entriesOf(path1);
    if (!entries1) {
        return unreadable(path1);
    }
    const auto entries2 = entriesOf(path2);
    if (!entries2) {
        return unreadable(path2);
    }
    // The original's entries are compared first and recursively, in sorted order, so a name
    // missing from the copy shows as "missing". Names found only in the copy are looked for
    // afterwards.
    for (const QByteArray& name : *entries1) {
        const QString found = firstDifference(path1 + '/' + name, path2 + '/' + name);
        if (!found.isEmpty()) {
            return found;
        }
    }
    for (const QByteArray& name : *entries2) {
        // entries1 is sorted, which binary_search needs.
        if (!std::binary_search(entries1->begin(), entries1->end(), name)) {
            return QStringLiteral("%1 is not in the original").arg(quoted(path2 + '/' + name));
        }
    }
    return {};
}

}  // namespace

bool FileManager::fileExistsAtPath(const QString& path) {
    // An empty path is false without asking the file system.
    return !path.isEmpty() && QFileInfo::exists(path);
}

bool FileManager::isWritableFileAtPath(const QString& path) {
    // AT_EACCESS checks against the effective user and group ids, not the real ones.
    return ::faccessat(AT_FDCWD, QFile::encodeName(path).constData(), W_OK, AT_EACCESS) == 0;
}

bool FileManager::copyItemAtPath(const QString& source, const QString& destination,
                                 QString* error) {
    auto fail = [error](const QString& why) {
        if (error != nullptr) {
            *error = why;
        }
        return false;
    };
    // isSymLink catches a dangling link, for which exists() is false, so nothing at the
    // destination is replaced.
    if (QFileInfo(destination).exists() || QFileInfo(destination).isSymLink()) {
        return fail(QStringLiteral("'%1' already exists").arg(destination));
    }
    // cp keeps what a whole copy must keep, extended attributes included.
    const QString cp = QStandardPaths::findExecutable(QStringLiteral("cp"));
    if (cp.isEmpty()) {
        return fail(QStringLiteral("cp not found"));
    }
    QProcess copy;
    copy.setStandardInputFile(QProcess::nullDevice());
    // -a keeps links, modes, times and extended attributes; --no-target-directory makes cp treat
    // the destination as the name of the copy, never as a folder to copy into; -- keeps a path
    // starting with '-' from reading as an option.
    copy.start(cp, {QStringLiteral("-a"), QStringLiteral("--no-target-directory"),
                    QStringLiteral("--"), source, destination});
    if (!copy.waitForStarted(-1) || !copy.waitForFinished(-1)) {
        return fail(copy.errorString());
    }
    if (copy.exitStatus() != QProcess::NormalExit || copy.exitCode() != 0) {
        const QString why =
            QString::fromLocal8Bit(copy.readAllStandardError()).trimmed().section(u'\n', 0, 0);
        return fail(why.isEmpty() ? QStringLiteral("cp failed") : why);
    }
    return true;
}

bool FileManager::moveItemAtPath(const QString& source, const QString& destination,
                                 QString* error) {
    const QByteArray from = QFile::encodeName(source);
    const QByteArray to = QFile::encodeName(destination);
    // RENAME_NOREPLACE makes the kernel refuse an existing destination with EEXIST in the same
    // step as the move.
    int result =
        ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE);
    if (result != 0 && errno == EINVAL) {
        // A file system that cannot refuse to replace: look first.
        struct stat there {};
        if (::lstat(to.constData(), &there) == 0) {
            // The destination exists: fail as renameat2 would, with EEXIST.
            errno = EEXIST;
        } else {
            result = ::rename(from.constData(), to.constData());
        }
    }
    if (result != 0) {
        if (error != nullptr) {
            *error = QString::fromLocal8Bit(std::strerror(errno));
        }
        return false;
    }
    return true;
}

bool FileManager::contentsEqualAtPath(const QString& path1, const QString& path2,
                                      QString* difference) {
    const QString found = firstDifference(QFile::encodeName(path1), QFile::encodeName(path2));
    if (difference != nullptr) {
        *difference = found;
    }
    return found.isEmpty();
}

bool FileManager::removeItemAtPath(const QString& path, QString* error) {
    std::error_code code;
    // remove_all deletes a folder with all it holds and removes links without following them; a
    // path that does not exist is not an error.
    std::filesystem::remove_all(std::filesystem::path(QFile::encodeName(path).toStdString()), code);
    if (code) {
        if (error != nullptr) {
            *error = QString::fromStdString(code.message());
        }
        return false;
    }
    return true;
}

bool FileManager::trashItemAtPath(const QString& path, QString* error) {
    QFile item(path);
    if (!item.moveToTrash()) {
        if (error != nullptr) {
            *error = item.errorString();
        }
        return false;
    }
    // After moveToTrash, the QFile names the item's new place.
    const QString inTrash = item.fileName();  // where the item went
    if (isInTrash(inTrash)) {
        return true;
    }
    // The message says whether the item got back to its own path or still lies where Qt put it.
    if (error != nullptr) {
        *error =
            putBack(inTrash, path)
                ? QStringLiteral("there is no Trash for it")
                : QStringLiteral("there is no Trash for it, and it was left at '%1'").arg(inTrash);
    }
    return false;
}

}  // namespace platform
