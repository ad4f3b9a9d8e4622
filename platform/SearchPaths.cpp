#include "platform/SearchPaths.h"

#include <QDir>
#include <QHash>

#include <mutex>
#include <utility>

namespace platform {
namespace {

using Key = std::pair<int, unsigned>;

std::mutex& overridesMutex() {
    static std::mutex m;
    return m;
}

QHash<Key, QString>& overrides() {
    static QHash<Key, QString> folders;
    return folders;
}

QString userLibrary() {
    const QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (!dataHome.isEmpty() && QDir::isAbsolutePath(dataHome)) {
        return QDir::cleanPath(dataHome);
    }
    return QDir::homePath() + QStringLiteral("/.local/share");
}

QString systemFolder(SearchPaths::Directory directory, SearchPaths::Domain domain) {
    switch (directory) {
        case SearchPaths::Directory::Library:
            return domain == SearchPaths::UserDomain ? userLibrary() : QStringLiteral("/var/lib");
    }
    return {};
}

QString folder(SearchPaths::Directory directory, SearchPaths::Domain domain) {
    {
        std::lock_guard lock(overridesMutex());
        const auto it = overrides().constFind({static_cast<int>(directory), domain});
        if (it != overrides().constEnd()) {
            return *it;
        }
    }
    return systemFolder(directory, domain);
}

}  // namespace

QStringList SearchPaths::searchPathForDirectoriesInDomains(Directory directory, unsigned domains,
                                                           bool /*expandTilde*/) {
    QStringList folders;
    for (const Domain domain : {UserDomain, LocalDomain}) {
        if ((domains & domain) != 0) {
            folders.append(folder(directory, domain));
        }
    }
    return folders;
}

void SearchPaths::setFolder(Directory directory, Domain domain, const QString& path) {
    std::lock_guard lock(overridesMutex());
    const Key key{static_cast<int>(directory), domain};
    if (path.isEmpty()) {
        overrides().remove(key);
    } else {
        overrides().insert(key, path);
    }
}

}  // namespace platform
