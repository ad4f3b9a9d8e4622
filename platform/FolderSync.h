#pragma once

#include <QByteArray>
#include <QString>

namespace platform {

// Syncs a folder, so that the names made, renamed or removed in it last.
// Every folder sync of the program goes through here.
//
// Some file systems (network and FUSE ones among them) cannot sync a folder
// and answer EINVAL, ENOTSUP/EOPNOTSUPP or ENOSYS: there a folder's names
// last as the file system keeps them, and the sync counts as done (as the
// database does on the same file systems); the files themselves are still
// synced by their own fsync. Any other error is the disk's and is reported.
class FolderSync {
public:
    // What is called in place of fsync(2) on a folder.
    using Function = int (*)(int fd);

    // 0, or the errno of a failure that is the disk's.
    static int sync(int folderFd);
    // Opens the folder at `path` (the file system's bytes) and syncs it.
    static int syncPath(const QByteArray& path);
    // Whether `error` is a file system's answer that it cannot sync a folder.
    static bool cannotSyncHere(int error);
    // The reason an error of `sync` gives, naming its cause:
    // "the disk is full", or "the disk reported an error while saving
    // `what` (...)".
    static QString failure(int error, const QString& what);

    // Replaces fsync(2) for folders; nullptr puts it back. For tests, which
    // make a folder sync fail as a file system would.
    static void setFunction(Function function);
};

}  // namespace platform
