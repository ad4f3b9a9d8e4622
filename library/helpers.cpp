// File operations on photo files. Nothing here keeps state, so every function
// may run on any thread. The one that needs the user, fileExists, carries the
// read-access request to the main thread and waits for it (or makes it at
// once when it already runs there), then tests the file again.
//
// compareFiles streams both files through two fixed blocks and stops at the
// first difference; a file is never held whole in memory.
#include "library/helpers.h"

#include "platform/Log.h"
#include "platform/MainThread.h"
#include "platform/NullPlaceholder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zul {
namespace {

constexpr std::size_t kCompareBlockSize = 256 * 1024;

QByteArray nativePath(const QString& path) {
    return QFile::encodeName(path);
}

// A descriptor that closes itself.
class ReadDescriptor {
public:
    explicit ReadDescriptor(const QString& path)
        : m_fd(::open(nativePath(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {}
    ~ReadDescriptor() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    ReadDescriptor(const ReadDescriptor&) = delete;
    ReadDescriptor& operator=(const ReadDescriptor&) = delete;

    // Open on a regular file, ready for blocking sequential reads.
    bool openRegular(struct stat& st) {
        if (m_fd < 0 || ::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            return false;
        }
        ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) & ~O_NONBLOCK);
        ::posix_fadvise(m_fd, 0, 0, POSIX_FADV_SEQUENTIAL);
        return true;
    }

    // Fills `buffer` unless the file ends first; the byte count, or -1 when a
    // read fails.
    ssize_t readBlock(char* buffer, std::size_t size) {
        std::size_t filled = 0;
        while (filled < size) {
            const ssize_t got = ::read(m_fd, buffer + filled, size - filled);
            if (got < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return -1;
            }
            if (got == 0) {
                break;
            }
            filled += static_cast<std::size_t>(got);
        }
        return static_cast<ssize_t>(filled);
    }

private:
    int m_fd;
};

bool itemExists(const QString& path) {
    struct stat st {};
    return !path.isEmpty() && ::stat(nativePath(path).constData(), &st) == 0;
}

}  // namespace

void helpers::deleteFile(const QString& path) {
    if (path.isEmpty()) {
        return;
    }
    const QFileInfo info(path);
    if (info.isDir() && !info.isSymLink()) {
        QDir(path).removeRecursively();
    } else {
        QFile::remove(path);
    }
}

void helpers::hashFile(const QString& path) {
    platform::log(QStringLiteral("In class method hashFile. filePathName="));
    platform::log(path);
}

bool helpers::compareFiles(const QString& pathA, const QString& pathB) {
    ReadDescriptor a(pathA);
    ReadDescriptor b(pathB);
    struct stat stA {};
    struct stat stB {};
    if (!a.openRegular(stA) || !b.openRegular(stB)) {
        return false;
    }
    if (stA.st_dev == stB.st_dev && stA.st_ino == stB.st_ino) {
        return true;
    }
    if (stA.st_size != stB.st_size) {
        return false;
    }
    std::vector<char> blockA(kCompareBlockSize);
    std::vector<char> blockB(kCompareBlockSize);
    for (;;) {
        const ssize_t gotA = a.readBlock(blockA.data(), blockA.size());
        const ssize_t gotB = b.readBlock(blockB.data(), blockB.size());
        if (gotA < 0 || gotB < 0 || gotA != gotB) {
            return false;
        }
        if (gotA == 0) {
            return true;
        }
        if (std::memcmp(blockA.data(), blockB.data(), static_cast<std::size_t>(gotA)) != 0) {
            return false;
        }
    }
}

bool helpers::fileReadable(const QString& path) {
    return !path.isEmpty() &&
           ::faccessat(AT_FDCWD, nativePath(path).constData(), R_OK, AT_EACCESS) == 0;
}

QString helpers::readAccessFolder(const QString& path) {
    for (const QLatin1String package :
         {QLatin1String(".aplibrary"), QLatin1String(".photolibrary")}) {
        const qsizetype at = path.indexOf(package);
        if (at >= 0) {
            return path.left(at + package.size());
        }
    }
    return path;
}

bool helpers::fileExists(const QVariant& path, RunController* appDelegate) {
    if (path.typeId() != QMetaType::QString) {
        return false;  // absent, or the null placeholder: names no file
    }
    const QString text = path.toString();
    if (!itemExists(text)) {
        return false;
    }
    if (fileReadable(text)) {
        return true;
    }
    if (appDelegate != nullptr) {
        const QString folder = readAccessFolder(text);
        platform::MainThread::invokeBlocking([&] { appDelegate->userSelectedFiles(folder); });
    }
    return fileReadable(text);
}

}  // namespace zul
