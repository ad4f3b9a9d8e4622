/*
 * Walks the given paths depth first and returns each regular file as an entry holding an open
 * descriptor, and each thing it passes over as an entry with fd -1 and a reason. Folders sit on a
 * stack of open descriptors, and a folder's files come before its subfolders, each group in byte
 * order of names. A parent's descriptor is closed while a real subfolder is walked, then found
 * again through the child's "..". Folders are known by device and inode, so none is walked twice,
 * and the library is skipped both by its resolved path and by its identity. Call next until it
 * returns nullopt.
 */
#include "photoapp/FolderWalk.h"

#include "photoapp/FileNameBytes.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace photoapp {
namespace {

QString errnoText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

QString cannotRead(int error) {
    return QStringLiteral("cannot be read (%1)").arg(errnoText(error));
}

FolderWalk::Entry skipped(const QString& path, const QString& reason) {
    return FolderWalk::Entry{path, -1, reason};
}

// Empty when the path does not resolve; insideLibrary then treats the library as absent.
QByteArray canonical(const QByteArray& path) {
    char* resolved = ::realpath(path.constData(), nullptr);
    if (resolved == nullptr) {
        return {};
    }
    QByteArray result(resolved);
    std::free(resolved);
    return result;
}

// A path naming the entry `name` of the open folder `dirFd`, whatever its depth.
QByteArray procPath(int dirFd, const QByteArray& name) {
    if (dirFd == AT_FDCWD) {
        return name;
    }
    // The name resolves from the open folder itself, so no long path is built: fd 7 and name a
    // give /proc/self/fd/7/a.
    return "/proc/self/fd/" + QByteArray::number(dirFd) + '/' + name;
}

// `fd` when it is still the folder `device`/`inode`; closed and -1 otherwise.
int sameFolder(int fd, dev_t device, ino_t inode) {
    struct stat st {};
    // A different folder now standing in the same place fails the device and inode test, so the
    // walk never reads a folder other than the one it left.
    if (fd >= 0 && ::fstat(fd, &st) == 0 && st.st_dev == device && st.st_ino == inode) {
        return fd;
    }
    if (fd >= 0) {
        ::close(fd);
    }
    return -1;
}

// Opens the folder at `path` one name at a time, so that no length limit of
// paths applies; -1 when it cannot.
int openFolder(const QByteArray& path) {
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    int fd = ::open(path.startsWith('/') ? "/" : ".", flags);
    for (const QByteArray& name : path.split('/')) {
        // Empty names come from a leading or doubled slash; once an openat fails, fd stays -1 and
        // the remaining names are passed over.
        if (fd < 0 || name.isEmpty()) {
            continue;
        }
        // Each step closes the folder it came from, so at most two descriptors are open at a time.
        const int inner = ::openat(fd, name.constData(), flags);
        ::close(fd);
        fd = inner;
    }
    return fd;
}

}  // namespace

FolderWalk::FolderWalk(const QStringList& paths, const QString& libraryPath) : m_paths(paths) {
    // The stored library path is decoded text, so it is encoded back to its exact bytes before
    // realpath and stat see it.
    const QByteArray library = FileNameBytes::encode(libraryPath);
    m_libraryCanonical = canonical(library);
    struct stat st {};
    if (::stat(library.constData(), &st) == 0) {
        m_libraryDevice = st.st_dev;
        m_libraryInode = st.st_ino;
    }
}

FolderWalk::~FolderWalk() {
    // Folders still on the stack when a walk is dropped early keep their descriptors until here.
    for (const Folder& folder : m_folders) {
        if (folder.fd >= 0) {
            ::close(folder.fd);
        }
    }
}

std::optional<FolderWalk::Entry> FolderWalk::next() {
    std::optional<Entry> entry = nextEntry();
    if (entry) {
        // Every entry is counted, skipped ones included; leaveFolder compares this count to find a
        // folder that yielded nothing.
        ++m_entries;
    }
    return entry;
}

std::optional<FolderWalk::Entry> FolderWalk::nextEntry() {
    // Each pass takes, in order, entries queued by leaveFolder, the top folder's pending files,
    // the next given path when no folder is open, and the top folder's next subfolder. It leaves
    // or reopens that folder first as needed, and loops while a step yields nothing.
    for (;;) {
        if (!m_queued.empty()) {
            Entry entry = std::move(m_queued.front());
            m_queued.pop_front();
            return entry;
        }
        if (!m_pendingFiles.empty()) {
            const PendingFile file = std::move(m_pendingFiles.front());
            m_pendingFiles.pop_front();
            // Pending files always belong to the top folder: they are queued when it is entered
            // and drained before any of its subfolders is opened.
            if (auto entry = enter(m_folders.back().fd, file.name, file.path, true)) {
                return entry;
            }
            continue;
        }
        if (m_folders.empty()) {
            if (m_nextPath == m_paths.size()) {
                return std::nullopt;
            }
            const QString path = m_paths[m_nextPath++];
            if (auto entry = enter(AT_FDCWD, FileNameBytes::encode(path), path, false)) {
                return entry;
            }
            continue;
        }
        Folder& folder = m_folders.back();
        if (folder.nextSubfolder == folder.subfolders.size()) {
            leaveFolder();
            continue;
        }
        // After a failed reopen popped the folder below, this folder's descriptor is still closed,
        // and reopen(-1) looks for it by path.
        if (folder.fd < 0) {
            if (auto entry = reopen(-1)) {
                return entry;
            }
            continue;
        }
        const QByteArray name = folder.subfolders[folder.nextSubfolder++];
        const QString path = folder.path + QLatin1Char('/') + FileNameBytes::decode(name);
        if (auto entry = enter(folder.fd, name, path, true)) {
            return entry;
        }
    }
}

bool FolderWalk::insideLibrary(int dirFd, const QByteArray& name) const {
    const QByteArray resolved = canonical(procPath(dirFd, name));
    return !m_libraryCanonical.isEmpty() &&
           (resolved == m_libraryCanonical || resolved.startsWith(m_libraryCanonical + '/'));
}

std::optional<FolderWalk::Entry> FolderWalk::enter(int dirFd, const QByteArray& name,
                                                   const QString& path, bool hiddenCounts) {
    struct stat link {};
    // The link itself is examined first, so a link can be reported as one and its target's trouble
    // named.
    if (::fstatat(dirFd, name.constData(), &link, AT_SYMLINK_NOFOLLOW) != 0) {
        return skipped(
            path, errno == ENOENT ? QStringLiteral("no such file or folder") : cannotRead(errno));
    }
    const bool isLink = S_ISLNK(link.st_mode);
    struct stat st = link;
    if (isLink && ::fstatat(dirFd, name.constData(), &st, 0) != 0) {
        const int error = errno;
        if (error == ELOOP) {
            return skipped(path, QStringLiteral("a link that leads back to itself"));
        }
        return skipped(path,
                       error == ENOENT ? QStringLiteral("a link to nothing") : cannotRead(error));
    }
    const bool isFolder = S_ISDIR(st.st_mode);
    // Given paths are exempt, since a path such as ./photos would otherwise count as hidden.
    if (hiddenCounts && name.startsWith('.')) {
        return skipped(
            path, isFolder ? QStringLiteral("a hidden folder") : QStringLiteral("a hidden file"));
    }
    // Below a folder outside the library only a link can lead into it.
    if ((dirFd == AT_FDCWD || isLink) && insideLibrary(dirFd, name)) {
        return skipped(path, QStringLiteral("it is inside the library"));
    }
    if (!isFolder) {
        return openFile(dirFd, name, path);
    }
    // A real subfolder is not resolved by path, so the library is also caught here by identity.
    if (st.st_dev == m_libraryDevice && st.st_ino == m_libraryInode) {
        return skipped(path, QStringLiteral("it is inside the library"));
    }
    const auto identity = std::make_pair(quint64(st.st_dev), quint64(st.st_ino));
    // A link back to an ancestor meets the ancestor's identity here and is reported with the path
    // it was first walked under, which ends loops.
    if (const auto walked = m_visited.constFind(identity); walked != m_visited.constEnd()) {
        return skipped(path, (isLink ? QStringLiteral("a link to a folder walked already (%1)")
                                     : QStringLiteral("a folder walked already (%1)"))
                                 .arg(*walked));
    }
    m_visited.insert(identity, path);
    const int fd = ::openat(dirFd, name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return skipped(path, cannotRead(errno));
    }
    // enterFolder takes over fd and closes it on failure.
    return enterFolder(fd, st, path, isLink, dirFd == AT_FDCWD);
}

void FolderWalk::leaveFolder() {
    const Folder left = std::move(m_folders.back());
    m_folders.pop_back();
    // Only folders named by the caller or reached through a link are reported as empty; a plain
    // empty subfolder passes silently.
    if (left.givenOrLinked && m_entries == left.entriesBefore) {
        m_queued.push_back(skipped(
            left.path, left.throughLink
                           ? QStringLiteral("a link to a folder with no files in it or below it")
                           : QStringLiteral("a folder with no files in it or below it")));
    }
    if (!m_folders.empty() && m_folders.back().fd < 0) {
        // This must run before left.fd is closed below, because the parent is reopened as
        // left.fd's "..", which finds it even after a rename, as long as the child is still inside
        // it.
        if (std::optional<Entry> trouble = reopen(left.fd)) {
            m_queued.push_back(std::move(*trouble));
        }
    }
    if (left.fd >= 0) {
        ::close(left.fd);
    }
}

std::optional<FolderWalk::Entry> FolderWalk::reopen(int belowFd) {
    Folder& folder = m_folders.back();
    if (belowFd >= 0) {
        folder.fd = sameFolder(::openat(belowFd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC),
                               folder.device, folder.inode);
    }
    // The folder below moved elsewhere: the folder may still be where it was.
    if (folder.fd < 0) {
        folder.fd =
            sameFolder(openFolder(FileNameBytes::encode(folder.path)), folder.device, folder.inode);
    }
    if (folder.fd >= 0) {
        return std::nullopt;
    }
    // Moved during the walk: what is left of it is not looked for, and the
    // folder above it is found again the same way before it is read.
    const Entry trouble = skipped(folder.path, QStringLiteral("it moved during the import"));
    // The folder is dropped with its remaining subfolders; its files were already returned.
    m_folders.pop_back();
    return trouble;
}

std::optional<FolderWalk::Entry> FolderWalk::enterFolder(int fd, const struct stat& st,
                                                         const QString& path, bool throughLink,
                                                         bool given) {
    // closedir closes the descriptor fdopendir was given, so the listing uses a copy and fd stays
    // open for openat on the entries.
    const int listFd = ::dup(fd);
    DIR* dir = listFd < 0 ? nullptr : ::fdopendir(listFd);
    if (dir == nullptr) {
        const int error = errno;
        if (listFd >= 0) {
            ::close(listFd);
        }
        ::close(fd);
        return skipped(path, cannotRead(error));
    }
    std::vector<QByteArray> names;
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            names.emplace_back(entry->d_name);
        }
    }
    ::closedir(dir);
    // Sorting by bytes makes the order independent of how the file system lists names.
    std::sort(names.begin(), names.end());

    Folder folder{fd,          st.st_dev, st.st_ino, path, {}, 0, given || throughLink,
                  throughLink, m_entries};
    for (const QByteArray& name : names) {
        struct stat st {};
        // Links to folders count as folders; anything else waits as a file.
        if (::fstatat(fd, name.constData(), &st, 0) == 0 && S_ISDIR(st.st_mode)) {
            folder.subfolders.push_back(name);
        } else {
            const QString filePath = path + QLatin1Char('/') + FileNameBytes::decode(name);
            m_pendingFiles.push_back({name, filePath});
        }
    }
    // ".." leads back to the folder above unless a link led here.
    if (!m_folders.empty() && !throughLink) {
        ::close(m_folders.back().fd);
        // Only the current folder and folders whose child was reached through a link keep
        // descriptors, not one for every level.
        m_folders.back().fd = -1;
    }
    m_folders.push_back(std::move(folder));
    return std::nullopt;
}

FolderWalk::Entry FolderWalk::openFile(int dirFd, const QByteArray& name,
                                       const QString& path) const {
    // O_NONBLOCK: opening a FIFO must not wait for a writer.
    const int fd = ::openat(dirFd, name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return skipped(path, cannotRead(errno));
    }
    struct stat st {};
    // FIFOs, devices and sockets are closed again and skipped.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return skipped(path, QStringLiteral("not a regular file"));
    }
    // A regular file is read as any other: some file systems answer a
    // non-blocking read with EAGAIN, which the copy would take for a failure.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const int error = errno;
        ::close(fd);
        return skipped(path, cannotRead(error));
    }
    // The caller owns the descriptor in a returned entry.
    return Entry{path, fd, {}};
}

}  // namespace photoapp
