/*
 * Answers the standard folders of each domain. User folders come from $HOME and the XDG
 * environment on each call. Local folders come from two process-wide strings that tests may
 * replace, guarded by one mutex. forDirectoryInDomains asks the user domain first, then the local
 * one, and leaves out any empty answer.
 */
#include "platform/SearchPaths.h"

#include <QDir>
#include <QStandardPaths>

#include <mutex>

namespace platform {
namespace {

// Function-local statics are made on first use, so the mutex and both paths exist before any
// caller reaches them, however early.
std::mutex& localMutex() {
    static std::mutex m;
    return m;
}

QString& localApplications() {
    static QString path = QStringLiteral("/opt");
    return path;
}

QString& localLibrary() {
    static QString path = QStringLiteral("/var/lib");
    return path;
}

// A relative XDG_DATA_HOME is ignored, as the XDG base directory rules ask.
QString userLibrary() {
    const QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (!dataHome.isEmpty() && QDir::isAbsolutePath(dataHome)) {
        // cleanPath drops doubled and trailing slashes, so "/data//share/" gives "/data/share".
        return QDir::cleanPath(dataHome);
    }
    return QDir::homePath() + QStringLiteral("/.local/share");
}

QString userFolder(SearchPaths::Directory directory) {
    switch (directory) {
        case SearchPaths::Directory::Applications:
            return QDir::homePath() + QStringLiteral("/Applications");
        case SearchPaths::Directory::Downloads:
            // Qt reads the XDG user-dirs file itself and falls back to
            // ~/Downloads, as xdg-user-dir would with that fallback.
            return QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
        case SearchPaths::Directory::Library:
            return userLibrary();
    }
    return {};
}

QString localFolder(SearchPaths::Directory directory) {
    std::lock_guard lock(localMutex());
    switch (directory) {
        case SearchPaths::Directory::Applications:
            return localApplications();
        case SearchPaths::Directory::Library:
            return localLibrary();
        // There is no local download folder; the empty answer makes forDirectoryInDomains add
        // nothing.
        case SearchPaths::Directory::Downloads:
            return {};
    }
    return {};
}

}  // namespace

// For Library with AllDomains and XDG_DATA_HOME unset, this gives "$HOME/.local/share" then
// "/var/lib". For Downloads with LocalDomain alone, it gives an empty list.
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

void SearchPaths::setLocalLibraryFolder(const QString& path) {
    std::lock_guard lock(localMutex());
    localLibrary() = path.isEmpty() ? QStringLiteral("/var/lib") : path;
}

}  // namespace platform
