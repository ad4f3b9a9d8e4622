#include "move/TrashItemAtPath.h"

#include "platform/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

namespace zul {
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
bool putBack(const QString& misplaced, const QString& path) {
    const QString infoFile = QFileInfo(misplaced).path() + QStringLiteral("/../info/") +
                             QFileInfo(misplaced).fileName() + QStringLiteral(".trashinfo");
    QFile::remove(QDir::cleanPath(infoFile));
    return std::rename(QFile::encodeName(misplaced).constData(),
                       QFile::encodeName(path).constData()) == 0;
}

}  // namespace

bool TrashItemAtPath(const QString& path) {
    QString inTrash;
    bool trashed = QFile::moveToTrash(path, &inTrash);
    if (trashed && !isInTrash(inTrash)) {
        putBack(inTrash, path);
        trashed = false;
    }
    if (!trashed) {
        platform::log(QStringLiteral("ERROR -- Could not trash '%1'").arg(path));
    }
    return trashed;
}

}  // namespace zul
