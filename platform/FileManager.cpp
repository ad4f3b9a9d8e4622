#include "platform/FileManager.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

namespace platform {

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

}  // namespace platform
