#include "Shared Code/KTLCrashLogFile.h"

#include "Shared Code/KTLCrashReporterException.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace zul {
namespace {

constexpr size_t kReadChunk = 64 * 1024;

// What an item of these stat facts is, when it is no crash log.
KTLCrashLogFile::Item classify(const struct stat& facts) {
    using Kind = KTLCrashLogFile::Kind;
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

[[noreturn]] void unreadable(const QString& path, const QString& why) {
    throw KTLCrashReporterException(
        QStringLiteral("Unreadable crash log"),
        QStringLiteral("The crash log %1 cannot be read: %2").arg(QFileInfo(path).fileName(), why));
}

QString systemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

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

private:
    int m_fd;
};

}  // namespace

KTLCrashLogFile::Item KTLCrashLogFile::itemAtPath(const QString& path) {
    struct stat facts {};
    if (::lstat(QFile::encodeName(path).constData(), &facts) != 0) {
        return {Kind::Missing, {}};
    }
    return classify(facts);
}

QByteArray KTLCrashLogFile::readContents(const QString& path) {
    // Without following a link, and without waiting for a pipe's writer.
    const Descriptor file(::open(QFile::encodeName(path).constData(),
                                 O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.fd() < 0) {
        const int error = errno;
        unreadable(path,
                   error == ELOOP ? QStringLiteral("it is a symbolic link") : systemError(error));
    }
    struct stat facts {};
    if (::fstat(file.fd(), &facts) != 0) {
        unreadable(path, systemError(errno));
    }
    const Item item = classify(facts);
    if (item.kind != Kind::Log) {
        unreadable(path,
                   QStringLiteral("it is %1")
                       .arg(item.kind == Kind::Folder ? QStringLiteral("a folder") : item.what));
    }
    QByteArray content;
    char chunk[kReadChunk];
    for (;;) {
        const ssize_t n = ::read(file.fd(), chunk, sizeof(chunk));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            unreadable(path, systemError(errno));
        }
        if (n == 0) {
            return content;
        }
        content.append(chunk, n);
    }
}

}  // namespace zul
