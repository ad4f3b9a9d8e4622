#pragma once

#include <QString>

namespace platform {

// File operations on whole items (a file, or a folder with everything in
// it). Thread-safe.
class FileManager {
public:
    // Whether an item exists at `path` (symbolic links followed).
    static bool fileExistsAtPath(const QString& path);
    // Whether this process may write the item, judged with its effective
    // user and capabilities.
    static bool isWritableFileAtPath(const QString& path);
    // Copies the item at `source` to `destination`, which must not exist:
    // modes, times, links and extended attributes come along. On failure,
    // `error` says why.
    static bool copyItemAtPath(const QString& source, const QString& destination, QString* error);
    // Removes the item and everything in it. On failure, `error` says why.
    static bool removeItemAtPath(const QString& path, QString* error);
    // Moves the item to the user's Trash (or its volume's). On failure the
    // item stays where it was and `error` says why.
    static bool trashItemAtPath(const QString& path, QString* error);
};

}  // namespace platform
