#include "photoapp/PhotoImporter.h"

#include "photoapp/FileNameBytes.h"
#include "photoapp/FolderWalk.h"
#include "photoapp/ImportBatch.h"
#include "photoapp/LibraryStore.h"
#include "photoapp/MastersFolder.h"
#include "photoapp/PictureMetadata.h"
#include "photoapp/ScriptingErrors.h"
#include "photoapp/WorkerThreads.h"

#include <QDir>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <exception>
#include <future>
#include <memory>
#include <thread>

namespace photoapp {
namespace {

// A file read, test-decoded and, when it is a picture, copied into Masters/
// under a temporary name.
struct Checked {
    std::optional<PictureMetadata> metadata;
    std::optional<MastersFolder::StagedCopy> copy;
    QString whyNot;
};

// A file of the walk on its way: being checked, or skipped already.
struct Pending {
    FolderWalk::Entry entry;
    std::future<Checked> check;
};

Checked check(int fd, const QString& path, MastersFolder& masters) {
    Checked checked;
    // The readers open the file again: through its descriptor where /proc
    // allows, else by its path.
    const QByteArray opened = "/proc/self/fd/" + QByteArray::number(fd);
    const QString readerPath =
        ::access(opened.constData(), R_OK) == 0 ? QString::fromLatin1(opened) : path;
    // Whatever goes wrong in reading one file costs that file alone.
    try {
        checked.metadata = PictureMetadata::read(
            path, &checked.whyNot, PictureMetadata::BmpDecodeCheck::HeadersFirst, readerPath);
    } catch (const std::exception& e) {
        checked.whyNot =
            QStringLiteral("cannot be read (%1)").arg(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        checked.whyNot = QStringLiteral("cannot be read");
    }
    if (checked.metadata) {
        checked.copy = masters.copy(fd, &checked.whyNot);
    }
    return checked;
}

// The files checked ahead of the import, each on one of as many threads as
// the window holds; what is left when the import ends early is waited for
// and closed.
class CheckWindow {
public:
    CheckWindow(FolderWalk& walk, MastersFolder& masters)
        : m_walk(walk),
          m_masters(masters),
          m_size(std::max(4u, 2 * std::thread::hardware_concurrency())),
          m_threads(m_size) {}
    ~CheckWindow() {
        for (Pending& pending : m_pending) {
            if (pending.check.valid()) {
                // A check that failed is not reported: the import ends
                // already. Whatever copy it left behind is a temporary file,
                // removed when the library is next opened.
                try {
                    Checked checked = pending.check.get();
                    if (checked.copy) {
                        m_masters.discard(*checked.copy);
                    }
                } catch (...) {
                }
            }
            if (pending.entry.fd >= 0) {
                ::close(pending.entry.fd);
            }
        }
    }

    // The next file of the walk; its check is started ahead unless checking
    // stopped, when the file comes out unchecked.
    std::optional<Pending> next() {
        while (!m_walkDone && m_pending.size() < m_size) {
            std::optional<FolderWalk::Entry> entry = m_walk.next();
            if (!entry) {
                m_walkDone = true;
                break;
            }
            Pending pending{std::move(*entry), {}};
            if (pending.entry.fd >= 0 && m_checking) {
                auto task = std::make_shared<std::packaged_task<Checked()>>(
                    [fd = pending.entry.fd, path = pending.entry.path, &masters = m_masters] {
                        return check(fd, path, masters);
                    });
                pending.check = task->get_future();
                m_threads.run([task] { (*task)(); });
            }
            m_pending.push_back(std::move(pending));
        }
        if (m_pending.empty()) {
            return std::nullopt;
        }
        Pending front = std::move(m_pending.front());
        m_pending.pop_front();
        return front;
    }

    // No check is started any more: the import has stopped.
    void stopChecking() { m_checking = false; }

private:
    FolderWalk& m_walk;
    MastersFolder& m_masters;
    const std::size_t m_size;
    WorkerThreads m_threads;
    bool m_walkDone = false;
    bool m_checking = true;
    std::deque<Pending> m_pending;
};

// Closes a file descriptor when it goes out of scope.
struct FileCloser {
    int fd;
    ~FileCloser() { ::close(fd); }
};

// `path` from the root, the working folder's name kept as its bytes. The
// path itself is left as given: ".." after a link leads where the link's
// target leads, and an empty path names nothing.
QString absolute(const QString& path) {
    if (path.isEmpty() || path.startsWith(QLatin1Char('/'))) {
        return path;
    }
    char* cwd = ::getcwd(nullptr, 0);
    const QString folder = cwd == nullptr ? QDir::currentPath() : FileNameBytes::decode(cwd);
    std::free(cwd);
    return folder + QLatin1Char('/') + path;
}

QString fileNameOf(const QString& path) {
    return path.section(QLatin1Char('/'), -1);
}

// Why the files an import did not come to are not imported.
QString stopReason(const ScriptingError& error) {
    if (error.name() == errors::kDiskFull) {
        return QStringLiteral("the disk is full");
    }
    if (error.name() == errors::kLibraryReadOnly) {
        return QStringLiteral("the library is read-only");
    }
    return QStringLiteral("the import stopped (%1)").arg(error.reason());
}

// Lists the rest of the walk as not imported after the library failed: a
// file keeps the reason its check found, if any; the others get `reason`.
// What is being copied is waited for and goes.
void listTheRest(CheckWindow& window, MastersFolder& masters, const QString& reason,
                 ImportResult& result) {
    window.stopChecking();
    while (std::optional<Pending> pending = window.next()) {
        const FolderWalk::Entry& entry = pending->entry;
        if (entry.fd < 0) {
            result.skipped.push_back({entry.path, entry.skipReason});
            continue;
        }
        const FileCloser closer{entry.fd};
        QString why = reason;
        if (pending->check.valid()) {
            Checked checked = pending->check.get();
            if (checked.copy) {
                masters.discard(*checked.copy);
            } else {
                why = checked.whyNot;
            }
        }
        result.skipped.push_back({entry.path, why});
    }
}

}  // namespace

PhotoImporter::PhotoImporter(LibraryStore& store) : m_store(store) {}

ImportResult PhotoImporter::run(const QStringList& paths) {
    QStringList absolutePaths;
    for (const QString& path : paths) {
        absolutePaths.append(absolute(path));
    }
    if (m_store.readOnly()) {
        throw errors::libraryReadOnly(m_store.path());
    }
    MastersFolder masters(m_store.path());
    FolderWalk walk(absolutePaths, m_store.path());
    CheckWindow window(walk, masters);
    ImportBatch batch(m_store, masters);
    ImportResult result;
    try {
        while (std::optional<Pending> pending = window.next()) {
            const FolderWalk::Entry& entry = pending->entry;
            if (entry.fd < 0) {
                batch.addSkipped(entry.path, entry.skipReason);
                continue;
            }
            const FileCloser closer{entry.fd};
            Checked checked = pending->check.get();
            if (!checked.copy) {
                batch.addSkipped(entry.path, checked.whyNot);
                continue;
            }
            batch.addCopy(entry.path, photoOf(entry.path, entry.fd, *checked.metadata),
                          *checked.copy, checked.metadata->note);
            if (batch.full()) {
                batch.commit(result);
            }
        }
        batch.commit(result);
    } catch (const ScriptingError& e) {
        // What was committed stays; the batch under way and the rest of the
        // walk are listed, so that the user knows what to import again.
        const QString reason = stopReason(e);
        batch.abandon(result, reason);
        listTheRest(window, masters, reason, result);
        result.stopped = e.reason();
    }
    return result;
}

ImportedPhoto PhotoImporter::photoOf(const QString& path, int fd, const PictureMetadata& metadata) {
    struct stat st {};
    ::fstat(fd, &st);
    ImportedPhoto photo;
    photo.imageFilename = FileNameBytes::readable(fileNameOf(path));
    photo.originalPath = FileNameBytes::readable(path);
    photo.date = metadata.dateTaken
                     ? *metadata.dateTaken
                     : QDateTime::fromMSecsSinceEpoch(std::int64_t(st.st_mtim.tv_sec) * 1000 +
                                                      st.st_mtim.tv_nsec / 1'000'000);
    photo.width = metadata.width;
    photo.height = metadata.height;
    photo.keywords = metadata.keywords;
    return photo;
}

}  // namespace photoapp
