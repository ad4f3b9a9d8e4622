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
    // `error` says why (the first thing that went wrong), and whatever was
    // copied so far is left where it is.
    static bool copyItemAtPath(const QString& source, const QString& destination, QString* error);
    // Moves the item at `source` to `destination` on the same file system,
    // in one step, and never over an item already there. On failure nothing
    // has moved and `error` says why.
    static bool moveItemAtPath(const QString& source, const QString& destination, QString* error);
    // Whether the items hold the same: the same entries at every depth, of
    // the same kinds, files of the same bytes, links to the same targets
    // (links are not followed). Otherwise `difference` names the first
    // difference found, by its path under `path2`: "'P' is missing", "'P' is
    // not in the original", "'P' is of another kind", "'P' has N bytes
    // instead of M", "'P' differs from the original", "'P' points elsewhere"
    // or "'P' cannot be read: why".
    static bool contentsEqualAtPath(const QString& path1, const QString& path2,
                                    QString* difference);
    // Removes the item and everything in it. On failure, `error` says why.
    static bool removeItemAtPath(const QString& path, QString* error);
    // Moves the item to the user's Trash (or its volume's). On failure the
    // item stays where it was and `error` says why.
    static bool trashItemAtPath(const QString& path, QString* error);
};

}  // namespace platform
