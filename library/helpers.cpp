// File operations on photo files. Nothing here keeps state, so every function
// may run on any thread. The one that needs the user, fileExists, carries the
// read-access request to the main thread and waits for it (or makes it at
// once when it already runs there), then tests the file again.
//
// compareFiles streams both files through two large blocks and stops at the
// first difference; the sets of identical files among many are IdenticalFiles'.
#include "library/helpers.h"

#include "library/IdenticalFiles.h"
#include "platform/Log.h"
#include "platform/MainThread.h"
#include "platform/NullPlaceholder.h"
#include "platform/RegularFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zul {
namespace {

// The blocks compareFiles reads.
constexpr std::size_t kChunkSize = IdenticalFiles::kChunkSize;

QByteArray nativePath(const QString& path) {
    return QFile::encodeName(path);
}

// Only a regular file counts as a photo's file: a FIFO, a device or a
// folder at the path is no file (and reading a FIFO could block for good).
bool regularFileExists(const QString& path) {
    struct stat st {};
    return !path.isEmpty() && ::stat(nativePath(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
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
    platform::RegularFile a(pathA);
    platform::RegularFile b(pathB);
    if (!a.isOpen() || !b.isOpen()) {
        return false;
    }
    if (a.sameFileAs(b)) {
        return true;
    }
    if (a.size() != b.size()) {
        return false;
    }
    char* const blockA = platform::RegularFile::threadBuffer(2 * kChunkSize);
    char* const blockB = blockA + kChunkSize;
    for (;;) {
        const std::int64_t gotA = a.read(blockA, kChunkSize);
        const std::int64_t gotB = b.read(blockB, kChunkSize);
        if (gotA < 0 || gotB < 0 || gotA != gotB) {
            return false;
        }
        if (gotA == 0) {
            return true;
        }
        if (std::memcmp(blockA, blockB, static_cast<std::size_t>(gotA)) != 0) {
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
    if (!regularFileExists(text)) {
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
