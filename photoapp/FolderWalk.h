#pragma once

// The files an import is given: each path in turn, a folder with everything
// below it (in name order, a folder's files before its subfolders, each
// folder once even when links lead to it again).
//
// The walk goes from folder to folder through open descriptors (openat), so
// its cost grows with the number of entries, not with their depth, and a
// file lies as deep as the file system allows. Each file comes out already
// open, for the same reason. The walk keeps open the folder it is in and the
// folders above it that it entered through a link; it goes back up to any
// other through "..", after making sure that is still the folder it left, or
// else by its path, with the same check. Names are the file system's
// bytes: a path is shown as FileNameBytes decodes it.
//
// Every entry that is not imported comes out with its reason: hidden files
// and folders, links to nothing or back to themselves, links to a folder
// walked already, what lies inside the library, what cannot be opened; and
// a folder given, or reached through a link, that holds no file at any depth,
// so that an import that finds nothing says why.

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <optional>
#include <utility>
#include <vector>

namespace photoapp {

class FolderWalk {
public:
    struct Entry {
        QString path;
        int fd = -1;         // the open file, owned by the caller; -1 when skipped
        QString skipReason;  // why it is not imported, when skipped
    };

    // `libraryPath`: the library's folder, whose contents are never imported.
    FolderWalk(const QStringList& paths, const QString& libraryPath);
    ~FolderWalk();
    FolderWalk(const FolderWalk&) = delete;
    FolderWalk& operator=(const FolderWalk&) = delete;

    // The next file or skipped entry; nullopt when the walk is over.
    std::optional<Entry> next();

private:
    struct Folder {
        int fd = -1;  // -1 while the walk is below it
        dev_t device = 0;
        ino_t inode = 0;
        QString path;
        std::vector<QByteArray> subfolders;
        std::size_t nextSubfolder = 0;
        // Given, or reached through a link: said so when nothing is below it.
        bool givenOrLinked = false;
        bool throughLink = false;
        std::uint64_t entriesBefore = 0;  // the walk's entries when it was entered
    };
    struct PendingFile {
        QByteArray name;
        QString path;
    };

    // An entry of the folder `dirFd` (AT_FDCWD for a given path).
    std::optional<Entry> enter(int dirFd, const QByteArray& name, const QString& path,
                               bool hiddenCounts);
    std::optional<Entry> nextEntry();
    std::optional<Entry> enterFolder(int fd, const struct stat& st, const QString& path,
                                     bool throughLink, bool given);
    // Leaves the folder the walk is in for the one above it; what there is
    // to say of it waits in m_queued.
    void leaveFolder();
    // Opens again the folder the walk is back in, through ".." of the folder
    // `belowFd` it left (-1: none) or else by its path, checking it is the
    // same folder; drops it as moved when it is not.
    std::optional<Entry> reopen(int belowFd);
    bool insideLibrary(int dirFd, const QByteArray& name) const;
    Entry openFile(int dirFd, const QByteArray& name, const QString& path) const;

    QStringList m_paths;
    qsizetype m_nextPath = 0;
    QByteArray m_libraryCanonical;
    dev_t m_libraryDevice = 0;
    ino_t m_libraryInode = 0;
    std::vector<Folder> m_folders;
    std::deque<PendingFile> m_pendingFiles;
    std::deque<Entry> m_queued;  // skipped entries that come out first
    // The folders walked, by device and inode, with the path they were
    // walked under.
    QHash<std::pair<quint64, quint64>, QString> m_visited;
    std::uint64_t m_entries = 0;  // the entries that came out so far
};

}  // namespace photoapp
