#include "platform/SearchPaths.h"

#include <QDir>
#include <QStandardPaths>

#include <mutex>

namespace platform {
namespace {

std::mutex& localMutex() {
    static std::mutex m;
    return m;
}

QString& localApplications() {
    static QString path = QStringLiteral("/opt");
    return path;
}

QString userFolder(SearchPaths::Directory directory) {
    switch (directory) {
        case SearchPaths::Directory::Applications:
            return QDir::homePath() + QStringLiteral("/Applications");
        case SearchPaths::Directory::Downloads:
            // Qt reads the XDG user-dirs file itself and falls back to
            // ~/Downloads, as xdg-user-dir would with that fallback.
            return QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    }
    return {};
}

QString localFolder(SearchPaths::Directory directory) {
    if (directory != SearchPaths::Directory::Applications) {
        return {};
    }
    std::lock_guard lock(localMutex());
    return localApplications();
}

}  // namespace

QStringList SearchPaths::forDirectoryInDomains(Directory directory, unsigned domains) {
    QStringList folders;
    if ((domains & UserDomain) != 0) {
        const QString folder = userFolder(directory);
        if (!folder.isEmpty()) {
            folders.append(folder);
        }
    }
    if ((domains & LocalDomain) != 0) {
        const QString folder = localFolder(directory);
        if (!folder.isEmpty()) {
            folders.append(folder);
        }
    }
    return folders;
}

void SearchPaths::setLocalApplicationsFolder(const QString& path) {
    std::lock_guard lock(localMutex());
    localApplications() = path.isEmpty() ? QStringLiteral("/opt") : path;
}

}  // namespace platform
