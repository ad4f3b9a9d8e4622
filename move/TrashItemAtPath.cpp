/*
 * Moves an item to the Trash through the file manager and logs the path when that fails.
 */
#include "move/TrashItemAtPath.h"

#include "platform/FileManager.h"
#include "platform/Log.h"

namespace zul {

bool TrashItemAtPath(const QString& path) {
    QString error;
    if (platform::FileManager::trashItemAtPath(path, &error)) {
        return true;
    }
    platform::log(QStringLiteral("ERROR -- Could not trash '%1'").arg(path));
    return false;
}

}  // namespace zul
