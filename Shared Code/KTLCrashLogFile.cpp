/*
 * Opens, reads and later deletes a crash log through descriptors, so each check applies to the
 * item actually used rather than to a path that could change between steps. read opens the parent
 * folder with O_PATH and keeps that descriptor, then opens the log relative to it without
 * following a link. It classifies the log with fstat on the open file and reads one byte past the
 * limit to tell whether the log was cut. The stat facts taken at that moment are kept for
 * removeIfUnchanged, which compares them and deletes through the same folder descriptor. The move
 * operations hand the folder descriptor on, so only one object closes it.
 */
#include "Shared Code/KTLCrashLogFile.h"

#include "Shared Code/KTLCrashReporterException.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace zul {
namespace {

// Each read asks for at most this many bytes, which is the size of the stack buffer in readUpTo.
constexpr size_t kReadChunk = 64 * 1024;

// What an item of these stat facts is, when it is no crash log.
KTLCrashLogFile::Item classify(const struct stat& facts) {
    using Kind = KTLCrashLogFile::Kind;
    // Only the file-type bits of st_mode are compared. A regular file counts as a Log only when
    // the effective user owns it; for example, st_uid 0 seen by user 501 gives Refused with "a
    // file of user 0".
    switch (facts.st_mode & S_IFMT) {
        case S_IFREG:
            if (facts.st_uid != ::geteuid()) {
                return {Kind::Refused, QStringLiteral("a file of user %1").arg(facts.st_uid)};
            }
            return {Kind::Log, {}};
        case S_IFDIR:
            return {Kind::Folder, {}};
        case S_IFLNK:
            return {Kind::Refused, QStringLiteral("a symbolic link")};
        case S_IFIFO:
            return {Kind::Refused, QStringLiteral("a named pipe")};
        case S_IFCHR:
        case S_IFBLK:
            return {Kind::Refused, QStringLiteral("a device")};
        case S_IFSOCK:
            return {Kind::Refused, QStringLiteral("a socket")};
        default:
            return {Kind::Refused, QStringLiteral("no regular file")};
    }
}

// Being [[noreturn]] lets callers use it on any failing branch without a value to return. The
// message names only the file, not its folder.
[[noreturn]] void unreadable(const QString& path, const QString& why) {
    throw KTLCrashReporterException(
        QStringLiteral("Unreadable crash log"),
        QStringLiteral("The crash log %1 cannot be read: %2").arg(QFileInfo(path).fileName(), why));
}

QString systemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// Owns a raw descriptor and closes it at scope exit, so a throw from unreadable after an open
// still closes it. release hands ownership out and leaves -1, so the destructor then does nothing.
class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int fd() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

// Up to `limit` bytes of the open file, from where it stands.
QByteArray readUpTo(int fd, qint64 limit, const QString& path) {
    QByteArray content;
    char chunk[kReadChunk];
    // Stops at end of file or once limit bytes are held. Each read is capped at the bytes still
    // missing, so content never exceeds limit; with limit kReadLimit + 1, the final read can ask
    // for a single byte.
    while (content.size() < limit) {
        const size_t wanted = static_cast<size_t>(
            std::min<qint64>(static_cast<qint64>(sizeof(chunk)), limit - content.size()));
        const ssize_t n = ::read(fd, chunk, wanted);
        // An interrupted read is retried rather than treated as an error.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            unreadable(path, systemError(errno));
        }
        if (n == 0) {
            break;
        }
        content.append(chunk, n);
    }
    return content;
}

// The modification time is compared to the nanosecond. A write or truncation changes the size or
// the mtime, and a replacement changes the inode or device.
bool sameFileUnchanged(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

}  // namespace

KTLCrashLogFile::Item KTLCrashLogFile::itemAtPath(const QString& path) {
    struct stat facts {};
    // lstat looks at the last step itself, so a symbolic link is classified as a link, not as its
    // target. Any failure, a permission error included, reads as Missing.
    if (::lstat(QFile::encodeName(path).constData(), &facts) != 0) {
        return {Kind::Missing, {}};
    }
    return classify(facts);
}

KTLCrashLogFile::KTLCrashLogFile(int folder, const QString& path)
    : m_folder(folder), m_path(path) {}

// The move takes the folder descriptor and leaves -1 behind, so the destructor of the moved-from
// object closes nothing.
KTLCrashLogFile::KTLCrashLogFile(KTLCrashLogFile&& other) noexcept
    : m_folder(std::exchange(other.m_folder, -1)),
      m_path(std::move(other.m_path)),
      m_contents(std::move(other.m_contents)),
      m_cut(other.m_cut),
      m_facts(other.m_facts) {}

KTLCrashLogFile& KTLCrashLogFile::operator=(KTLCrashLogFile&& other) noexcept {
    if (this != &other) {
        // The descriptor held before is closed first; overwriting it without closing would lose
        // it.
        if (m_folder >= 0) {
            ::close(m_folder);
        }
        m_folder = std::exchange(other.m_folder, -1);
        m_path = std::move(other.m_path);
        m_contents = std::move(other.m_contents);
        m_cut = other.m_cut;
        m_facts = other.m_facts;
    }
    return *this;
}

KTLCrashLogFile::~KTLCrashLogFile() {
    if (m_folder >= 0) {
        ::close(m_folder);
    }
}

KTLCrashLogFile KTLCrashLogFile::read(const QString& path) {
    const QFileInfo info(path);
    // absolutePath resolves a relative path against the current directory. O_PATH gives a
    // descriptor that serves only as an anchor for the later *at calls.
    Descriptor folder(::open(QFile::encodeName(info.absolutePath()).constData(),
                             O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (folder.fd() < 0) {
        unreadable(path, systemError(errno));
    }
    // Without following a link, and without waiting for a pipe's writer.
    const Descriptor file(::openat(folder.fd(), QFile::encodeName(info.fileName()).constData(),
                                   O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    // O_NOFOLLOW makes the open fail with ELOOP when the last step is a symbolic link, so that
    // case gets a reason of its own.
    if (file.fd() < 0) {
        // errno is saved before systemError or QString work can change it.
        const int error = errno;
        unreadable(path,
                   error == ELOOP ? QStringLiteral("it is a symbolic link") : systemError(error));
    }
    // The folder descriptor passes into the log here, so the log closes it if a later step throws.
    // The file descriptor stays local and closes when read returns.
    KTLCrashLogFile log(folder.release(), path);
    // fstat on the open descriptor checks the very item that was opened, even if the name was
    // swapped after itemAtPath looked at it.
    if (::fstat(file.fd(), &log.m_facts) != 0) {
        unreadable(path, systemError(errno));
    }
    const Item item = classify(log.m_facts);
    if (item.kind != Kind::Log) {
        unreadable(path,
                   QStringLiteral("it is %1")
                       .arg(item.kind == Kind::Folder ? QStringLiteral("a folder") : item.what));
    }
    // Asking for kReadLimit + 1 bytes separates a log of exactly 4194304 bytes (kept whole) from
    // one of 4194305 or more (cut) without a second stat.
    log.m_contents = readUpTo(file.fd(), kReadLimit + 1, path);
    if (log.m_contents.size() > kReadLimit) {
        log.m_contents.truncate(kReadLimit);
        log.m_cut = true;
        struct stat now {};
        // The size in the note comes from a fresh fstat and falls back to the size at opening if
        // that fails. For example, a 5000000-byte log gets the note "has 5000000 bytes, only the
        // first 4194304 are sent".
        const qint64 size = ::fstat(file.fd(), &now) == 0 ? now.st_size : log.m_facts.st_size;
        log.m_contents += QStringLiteral(
                              "\n--- cut: the crash log has %1 bytes, only the first "
                              "%2 are sent ---\n")
                              .arg(size)
                              .arg(kReadLimit)
                              .toUtf8();
    }
    return log;
}

QString KTLCrashLogFile::fileName() const {
    return QFileInfo(m_path).fileName();
}

QDateTime KTLCrashLogFile::modificationDate() const {
    // Seconds and nanoseconds become milliseconds, and anything below a millisecond is dropped; 1
    // s plus 999999999 ns gives 1999 ms.
    return QDateTime::fromMSecsSinceEpoch(
        static_cast<qint64>(m_facts.st_mtim.tv_sec) * 1000 + m_facts.st_mtim.tv_nsec / 1000000,
        Qt::UTC);
}

bool KTLCrashLogFile::removeIfUnchanged(QString* error) const {
    const QByteArray name = QFile::encodeName(fileName());
    struct stat now {};
    // fstatat relative to the kept folder descriptor, without following a link, looks at whatever
    // now holds the name in that same folder. error is written without a check, so the caller must
    // pass a valid pointer.
    if (::fstatat(m_folder, name.constData(), &now, AT_SYMLINK_NOFOLLOW) != 0) {
        *error = systemError(errno);
        return false;
    }
    // The item must match the stat facts taken when reading began. If it does not, it stays and is
    // not removed.
    if (!sameFileUnchanged(now, m_facts)) {
        *error = QStringLiteral("it has changed since it was read");
        return false;
    }
    // Flag 0 makes unlinkat remove a non-directory entry by name within the kept folder.
    if (::unlinkat(m_folder, name.constData(), 0) != 0) {
        *error = systemError(errno);
        return false;
    }
    return true;
}

}  // namespace zul
