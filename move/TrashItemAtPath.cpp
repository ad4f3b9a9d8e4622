#include "move/TrashItemAtPath.h"

#include "platform/Log.h"

#include <QFile>

namespace zul {

bool TrashItemAtPath(const QString& path) {
    const bool trashed = QFile::moveToTrash(path);
    if (!trashed) {
        platform::log(QStringLiteral("ERROR -- Could not trash '%1'").arg(path));
    }
    return trashed;
}

}  // namespace zul
