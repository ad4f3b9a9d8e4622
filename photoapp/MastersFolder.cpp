#include "photoapp/MastersFolder.h"

#include "photoapp/FileNameBytes.h"
#include "photoapp/ScriptingErrors.h"
#include "platform/FolderSync.h"

#include <QFile>
#include <QRandomGenerator>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace photoapp {
namespace {

const QByteArray kTemporaryPrefix = QByteArrayLiteral(".importing-");

QString errnoText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

QString copyFailure(int error) {
    return QStringLiteral("cannot be copied into the library (%1)").arg(errnoText(error));
}

QString folderFailure(int error) {
    return platform::FolderSync::failure(error, QStringLiteral("the library's folder"));
}

// Copies every byte from `in` to `out` through a buffer of `chunk` bytes,
// counting them into `bytes`; answers 0 or the errno of the failure.
int copyBytes(int in, int out, std::size_t chunk, std::int64_t& bytes) {
    const std::unique_ptr<char[]> buffer = std::make_unique_for_overwrite<char[]>(chunk);
    for (;;) {
        const ssize_t got = ::read(in, buffer.get(), chunk);
        if (got == 0) {
            return 0;
        }
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        for (ssize_t written = 0; written < got;) {
            const ssize_t n = ::write(out, buffer.get() + written, size_t(got - written));
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return errno;
            }
            written += n;
        }
        bytes += got;
    }
}

// The buffer for copying a file of `size` bytes: room for all of it in one
// read where it is small, 64 KiB at least and 1 MiB at most. It is neither
// zeroed nor, below the allocator's threshold for mapping memory, mapped
// afresh for each copy.
std::size_t copyChunk(off_t size) {
    constexpr off_t kMinChunk = off_t{64} << 10;
    constexpr off_t kMaxChunk = off_t{1} << 20;
    return std::size_t(std::clamp<off_t>(size + 1, kMinChunk, kMaxChunk));
}

// Waits until what was written to the open file `fd` is written out, and
// answers 0 or the errno of a write that failed since `fd` was opened. A
// file written out already (by a syncfs) costs no more writing.
int writtenOut(int fd) {
    const unsigned flags =
        SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER;
    return ::sync_file_range(fd, 0, 0, flags) == 0 ? 0 : errno;
}

// `text` cut to at most `maxBytes` of UTF-8, never inside a character.
QString utf8Prefix(const QString& text, qsizetype maxBytes) {
    qsizetype bytes = 0;
    qsizetype end = 0;
    while (end < text.size()) {
        const qsizetype width = text[end].isHighSurrogate() && end + 1 < text.size() ? 2 : 1;
        const qsizetype charBytes = QStringView(text).sliced(end, width).toUtf8().size();
        if (bytes + charBytes > maxBytes) {
            break;
        }
        bytes += charBytes;
        end += width;
    }
    return text.left(end);
}

bool isTemporaryName(const char* name) {
    return std::strncmp(name, kTemporaryPrefix.constData(), size_t(kTemporaryPrefix.size())) == 0;
}

}  // namespace

MastersFolder::MastersFolder(const QString& libraryPath)
    : m_path(libraryPath + QStringLiteral("/Masters")) {
    m_fd = ::open(QFile::encodeName(m_path).constData(),
                  O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (m_fd < 0) {
        const int error = errno;
        const QString detail =
            error == ELOOP || error == ENOTDIR
                ? QStringLiteral(
                      "its Masters folder is not a real folder "
                      "inside it")
                : QStringLiteral("its Masters folder cannot be opened: %1").arg(errnoText(error));
        throw errors::libraryUnavailable(libraryPath, detail);
    }
}

MastersFolder::~MastersFolder() {
    ::close(m_fd);
}

QString MastersFolder::candidateName(const QString& fileName, int attempt) {
    QString stem = fileName;
    QString extension;
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot > 0) {
        stem = fileName.left(dot);
        extension = fileName.mid(dot);
    }
    // A name such as a temporary copy's would be taken for a leftover.
    if (stem.startsWith(QLatin1Char('.'))) {
        stem.prepend(QLatin1Char('_'));
    }
    const QString suffix = attempt == 1 ? QString() : QStringLiteral("_%1").arg(attempt);
    const qsizetype room = kMaxNameBytes - suffix.toUtf8().size() - extension.toUtf8().size();
    if (room < 1) {
        extension.clear();
    }
    const qsizetype stemRoom = kMaxNameBytes - suffix.toUtf8().size() - extension.toUtf8().size();
    return utf8Prefix(stem, stemRoom) + suffix + extension;
}

int MastersFolder::createTemporary(QByteArray& name, QString* whyNot) {
    for (;;) {
        name = kTemporaryPrefix + QByteArray::number(QRandomGenerator::global()->generate64(), 36)
                                      .rightJustified(13, '0');
        const int fd =
            ::openat(m_fd, name.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0 && errno == EEXIST) {
            continue;
        }
        if (fd < 0) {
            *whyNot = copyFailure(errno);
            return -1;
        }
        // A clean-up in another process may have taken the file before the
        // lock: then it is gone and another name is tried.
        struct stat st {};
        if (::flock(fd, LOCK_EX) != 0 || ::fstat(fd, &st) != 0 || st.st_nlink == 0) {
            ::close(fd);
            continue;
        }
        return fd;
    }
}

std::optional<MastersFolder::StagedCopy> MastersFolder::copy(int source, QString* whyNot) {
    StagedCopy copy;
    copy.fd = createTemporary(copy.temporaryName, whyNot);
    if (copy.fd < 0) {
        return std::nullopt;
    }
    struct stat st {};
    int error = ::lseek(source, 0, SEEK_SET) < 0 || ::fstat(source, &st) != 0 ? errno : 0;
    if (error == 0) {
        error = copyBytes(source, copy.fd, copyChunk(st.st_size), copy.bytes);
    }
    if (error == 0) {
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        ::futimens(copy.fd, times);
        // The disk writes the copy while the rest of the batch is made; the
        // batch waits for it in makeDurable.
        error = ::sync_file_range(copy.fd, 0, 0, SYNC_FILE_RANGE_WRITE) != 0 ? errno : 0;
    }
    if (error != 0) {
        *whyNot = copyFailure(error);
        discard(copy);
        return std::nullopt;
    }
    return copy;
}

std::vector<QString> MastersFolder::makeDurable(const std::vector<StagedCopy*>& copies) {
    std::vector<QString> failures(copies.size());
    if (copies.empty()) {
        return failures;
    }
    // One syncfs writes out every copy and the folder (and whatever else of
    // the file system waits to be written) and waits for the disk once. It
    // may fail for a file of another program: then each copy and the folder
    // are synced on their own. After a syncfs that succeeded, each copy is
    // asked for its own write errors, which the kernel keeps per open file.
    const bool synced = ::syncfs(m_fd) == 0;
    const auto fail = [&](std::size_t i, int error) {
        failures[i] = copyFailure(error);
        discard(*copies[i]);
    };
    for (std::size_t i = 0; i < copies.size(); ++i) {
        const int error =
            synced ? writtenOut(copies[i]->fd) : (::fsync(copies[i]->fd) == 0 ? 0 : errno);
        if (error != 0) {
            fail(i, error);
        }
    }
    const int folderError = synced ? 0 : platform::FolderSync::sync(m_fd);
    if (folderError != 0) {
        for (std::size_t i = 0; i < copies.size(); ++i) {
            if (failures[i].isEmpty()) {
                failures[i] = folderFailure(folderError);
                discard(*copies[i]);
            }
        }
    }
    return failures;
}

bool MastersFolder::claimName(StagedCopy& copy, const QString& wantedName, QString* whyNot) {
    for (int attempt = 1;; ++attempt) {
        const QString name = candidateName(wantedName, attempt);
        if (::linkat(m_fd, copy.temporaryName.constData(), m_fd, name.toUtf8().constData(), 0) ==
            0) {
            copy.name = name;
            return true;
        }
        if (errno != EEXIST) {
            *whyNot = copyFailure(errno);
            discard(copy);
            return false;
        }
    }
}

bool MastersFolder::syncNames(QString* whyNot) {
    const int error = platform::FolderSync::sync(m_fd);
    if (error != 0) {
        *whyNot = folderFailure(error);
        return false;
    }
    return true;
}

void MastersFolder::finish(StagedCopy& copy) {
    ::unlinkat(m_fd, copy.temporaryName.constData(), 0);
    ::close(copy.fd);
    copy.fd = -1;
}

void MastersFolder::discard(StagedCopy& copy) {
    if (!copy.name.isEmpty()) {
        ::unlinkat(m_fd, copy.name.toUtf8().constData(), 0);
        copy.name.clear();
    }
    finish(copy);
}

void MastersFolder::removeUnreferencedLinks(const std::vector<QByteArray>& names,
                                            const struct stat& copy,
                                            const std::function<bool(const QString&)>& referenced) {
    for (const QByteArray& name : names) {
        struct stat st {};
        if (::fstatat(m_fd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            st.st_dev == copy.st_dev && st.st_ino == copy.st_ino &&
            !referenced(FileNameBytes::decode(name))) {
            ::unlinkat(m_fd, name.constData(), 0);
        }
    }
}

void MastersFolder::removeLeftovers(const std::function<bool(const QString&)>& referenced) {
    const int listFd = ::openat(m_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = listFd < 0 ? nullptr : ::fdopendir(listFd);
    if (dir == nullptr) {
        if (listFd >= 0) {
            ::close(listFd);
        }
        return;
    }
    std::vector<QByteArray> names;
    std::vector<QByteArray> temporaries;
    while (const dirent* entry = ::readdir(dir)) {
        if (isTemporaryName(entry->d_name)) {
            temporaries.emplace_back(entry->d_name);
        } else {
            names.emplace_back(entry->d_name);
        }
    }
    ::closedir(dir);

    // The names that share their file with another name, by that file: made
    // once, when the first leftover with a second name turns up, so that a
    // killed batch's many claimed copies cost one look at each name in all.
    std::optional<std::map<std::pair<dev_t, ino_t>, std::vector<QByteArray>>> linked;
    const auto namesOf = [&](const struct stat& copy) -> const std::vector<QByteArray>& {
        if (!linked) {
            linked.emplace();
            for (const QByteArray& name : names) {
                struct stat st {};
                if (::fstatat(m_fd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                    S_ISREG(st.st_mode) && st.st_nlink > 1) {
                    (*linked)[{st.st_dev, st.st_ino}].push_back(name);
                }
            }
        }
        return (*linked)[{copy.st_dev, copy.st_ino}];
    };
    for (const QByteArray& temporary : temporaries) {
        const int fd =
            ::openat(m_fd, temporary.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        struct stat st {};
        // A lock that is held belongs to an import under way.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &st) == 0 && st.st_nlink > 0) {
            if (S_ISREG(st.st_mode) && st.st_nlink > 1) {
                removeUnreferencedLinks(namesOf(st), st, referenced);
            }
            ::unlinkat(m_fd, temporary.constData(), 0);
        }
        ::close(fd);
    }
}

}  // namespace photoapp
