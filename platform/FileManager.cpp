#include "platform/FileManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace platform {
namespace {

// Whether `path` lies in the "files" folder of a freedesktop Trash: the home
// one (".../Trash/files") or a volume's (".Trash-UID/files", ".Trash/UID/files").
bool isInTrash(const QString& path) {
    if (QDir::isRelativePath(path)) {
        return false;
    }
    const QStringList parts = QDir::cleanPath(path).split(QLatin1Char('/'));
    if (parts.size() < 4 || parts[parts.size() - 2] != QStringLiteral("files")) {
        return false;
    }
    const QString trash = parts[parts.size() - 3];
    return trash == QStringLiteral("Trash") || trash.startsWith(QStringLiteral(".Trash-")) ||
           parts[parts.size() - 4] == QStringLiteral(".Trash");
}

// When Qt finds no Trash it can still report success, having put the item
// in "files/" under the working folder. Such an item is taken back.
// The "files" and "info" folders Qt made for it go too when they are empty.
bool putBack(const QString& misplaced, const QString& path) {
    const QString files = QFileInfo(misplaced).path();
    const QString info = QDir::cleanPath(files + QStringLiteral("/../info"));
    QFile::remove(info + QLatin1Char('/') + QFileInfo(misplaced).fileName() +
                  QStringLiteral(".trashinfo"));
    const bool back = std::rename(QFile::encodeName(misplaced).constData(),
                                  QFile::encodeName(path).constData()) == 0;
    QDir().rmdir(files);
    QDir().rmdir(info);
    return back;
}

}  // namespace

bool FileManager::fileExistsAtPath(const QString& path) {
    return !path.isEmpty() && QFileInfo::exists(path);
}

bool FileManager::isWritableFileAtPath(const QString& path) {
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
    copy.start(cp, {QStringLiteral("-a"), QStringLiteral("--no-target-directory"),
                    QStringLiteral("--"), source, destination});
    if (!copy.waitForStarted(-1) || !copy.waitForFinished(-1)) {
        return fail(copy.errorString());
    }
    if (copy.exitStatus() != QProcess::NormalExit || copy.exitCode() != 0) {
        const QString why = QString::fromLocal8Bit(copy.readAllStandardError()).trimmed();
        return fail(why.isEmpty() ? QStringLiteral("cp failed") : why);
    }
    return true;
}

bool FileManager::removeItemAtPath(const QString& path, QString* error) {
    std::error_code code;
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
    const QString inTrash = item.fileName();  // where the item went
    if (isInTrash(inTrash)) {
        return true;
    }
    if (error != nullptr) {
        *error =
            putBack(inTrash, path)
                ? QStringLiteral("there is no Trash for it")
                : QStringLiteral("there is no Trash for it, and it was left at '%1'").arg(inTrash);
    }
    return false;
}

}  // namespace platform
