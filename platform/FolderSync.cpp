/*
 * Sends every folder sync through fsync or a test's replacement, turns a file system's refusal to
 * sync folders into success, and turns any other errno into a reason to show.
 */
#include "platform/FolderSync.h"

#include <atomic>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace platform {
namespace {

// Read and replaced atomically, so a sync on another thread sees either the old or the new
// function, never a torn one.
std::atomic<FolderSync::Function> g_function{nullptr};

int callSync(int fd) {
    const FolderSync::Function function = g_function.load();
    return function != nullptr ? function(fd) : ::fsync(fd);
}

}  // namespace

bool FolderSync::cannotSyncHere(int error) {
    return error == EINVAL || error == ENOTSUP || error == EOPNOTSUPP || error == ENOSYS;
}

int FolderSync::sync(int folderFd) {
    if (callSync(folderFd) == 0) {
        return 0;
    }
    // errno is read at once, before any other call can change it.
    const int error = errno;
    return cannotSyncHere(error) ? 0 : error;
}

int FolderSync::syncPath(const QByteArray& path) {
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    const int error = sync(fd);
    ::close(fd);
    return error;
}

QString FolderSync::failure(int error, const QString& what) {
    if (error == ENOSPC) {
        return QStringLiteral("the disk is full");
    }
    return QStringLiteral("the disk reported an error while saving %1 (%2)")
        .arg(what, QString::fromLocal8Bit(std::strerror(error)));
}

void FolderSync::setFunction(Function function) {
    g_function.store(function);
}

}  // namespace platform
