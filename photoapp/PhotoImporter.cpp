#include "photoapp/PhotoImporter.h"

#include "photoapp/LibraryStore.h"
#include "photoapp/PictureMetadata.h"
#include "photoapp/ScriptingErrors.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace photoapp {
namespace {

QString errnoText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// "name.ext", "name_2.ext", "name_3.ext", ...
QString candidateName(const QString& fileName, int attempt) {
    if (attempt == 1) {
        return fileName;
    }
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    const QString suffix = QStringLiteral("_%1").arg(attempt);
    if (dot <= 0) {
        return fileName + suffix;
    }
    return fileName.left(dot) + suffix + fileName.mid(dot);
}

// Copies every byte from `in` to `out`; answers 0 or the errno of the failure.
int copyBytes(int in, int out) {
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t got = ::read(in, buffer.data(), buffer.size());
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
            const ssize_t n = ::write(out, buffer.data() + written, size_t(got - written));
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return errno;
            }
            written += n;
        }
    }
}

}  // namespace

PhotoImporter::PhotoImporter(LibraryStore& store)
    : m_store(store), m_libraryCanonicalPath(QFileInfo(store.path()).canonicalFilePath()) {}

ImportResult PhotoImporter::run(const QStringList& paths) {
    ImportResult result;
    QStringList files;
    for (const QString& path : paths) {
        collect(path, files, result);
    }
    for (const QString& file : files) {
        importFile(file, result);
    }
    return result;
}

bool PhotoImporter::insideLibrary(const QString& canonicalPath) const {
    return canonicalPath == m_libraryCanonicalPath ||
           canonicalPath.startsWith(m_libraryCanonicalPath + QLatin1Char('/'));
}

void PhotoImporter::collect(const QString& path, QStringList& files, ImportResult& result) {
    const QFileInfo info(path);
    if (!info.exists()) {
        result.skipped.push_back({path, info.isSymLink()
                                            ? QStringLiteral("a link to nothing")
                                            : QStringLiteral("no such file or folder")});
        return;
    }
    if (insideLibrary(info.canonicalFilePath())) {
        result.skipped.push_back({path, QStringLiteral("it is inside the library")});
        return;
    }
    if (info.isDir()) {
        collectFolder(info, files, result);
    } else {
        files.append(info.absoluteFilePath());
    }
}

void PhotoImporter::collectFolder(const QFileInfo& folder, QStringList& files,
                                  ImportResult& result) {
    if (m_visitedFolders.contains(folder.canonicalFilePath())) {
        return;
    }
    m_visitedFolders.insert(folder.canonicalFilePath());
    const QFileInfoList entries =
        QDir(folder.absoluteFilePath())
            .entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::System,
                           QDir::Name | QDir::DirsLast);
    for (const QFileInfo& entry : entries) {
        collect(entry.absoluteFilePath(), files, result);
    }
}

void PhotoImporter::importFile(const QString& path, ImportResult& result) {
    QString whyNot;
    const std::optional<PictureMetadata> metadata = PictureMetadata::read(path, &whyNot);
    if (!metadata) {
        result.skipped.push_back({path, whyNot});
        return;
    }
    if (!m_store.isCurrent()) {
        throw errors::libraryMissing(m_store.path());
    }
    const std::optional<QString> name = copyIntoMasters(path, &whyNot);
    if (!name) {
        result.skipped.push_back({path, whyNot});
        return;
    }
    ImportedPhoto photo;
    photo.imageFilename = QFileInfo(path).fileName();
    photo.imagePath = QStringLiteral("Masters/") + *name;
    photo.originalPath = path;
    photo.date = metadata->dateTaken ? *metadata->dateTaken : QFileInfo(path).lastModified();
    photo.width = metadata->width;
    photo.height = metadata->height;
    photo.keywords = metadata->keywords;
    try {
        result.imported.push_back(m_store.addImportedPhoto(photo));
    } catch (...) {
        QFile::remove(m_store.mastersPath() + QLatin1Char('/') + *name);
        throw;
    }
}

std::optional<QString> PhotoImporter::copyIntoMasters(const QString& source, QString* whyNot) {
    const QByteArray sourceBytes = QFile::encodeName(source);
    const int in = ::open(sourceBytes.constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        *whyNot = QStringLiteral("cannot be read (%1)").arg(errnoText(errno));
        return std::nullopt;
    }
    struct stat st {};
    ::fstat(in, &st);

    const QString masters = m_store.mastersPath();
    const QString fileName = QFileInfo(source).fileName();
    for (int attempt = 1;; ++attempt) {
        const QString name = candidateName(fileName, attempt);
        const QByteArray target = QFile::encodeName(masters + QLatin1Char('/') + name);
        // O_EXCL: a name another photo's file holds is never written over,
        // even by an import running at the same time.
        const int out = ::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (out < 0 && errno == EEXIST) {
            continue;
        }
        if (out < 0) {
            *whyNot =
                QStringLiteral("cannot be copied into the library (%1)").arg(errnoText(errno));
            ::close(in);
            return std::nullopt;
        }
        int error = copyBytes(in, out);
        if (error == 0) {
            const struct timespec times[2] = {st.st_atim, st.st_mtim};
            ::futimens(out, times);
        }
        if (::close(out) != 0 && error == 0) {
            error = errno;
        }
        ::close(in);
        if (error != 0) {
            ::unlink(target.constData());
            *whyNot =
                QStringLiteral("cannot be copied into the library (%1)").arg(errnoText(error));
            return std::nullopt;
        }
        return name;
    }
}

}  // namespace photoapp
