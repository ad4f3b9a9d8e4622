#pragma once

#include <QString>

namespace zul {

// Moves the item at the full path `path` to the Trash; logs the failure.
// Returns whether the item went there.
bool TrashItemAtPath(const QString& path);

}  // namespace zul
