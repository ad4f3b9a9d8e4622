/*
 * Runs imports into one store, either on the caller's thread or on threads it starts and keeps.
 * m_activeImports counts the imports under way on both paths, so importing() can report them. Each
 * started thread sets its own done flag at its end, and the next startImport joins and drops those
 * threads; the destructor joins the rest.
 */
#include "photoapp/ImportThreads.h"

#include "photoapp/FileNameBytes.h"
#include "photoapp/LibraryStore.h"
#include "photoapp/PhotoImporter.h"
#include "platform/Log.h"
#include "platform/SignalStack.h"

#include <exception>

namespace photoapp {

ImportThreads::ImportThreads(LibraryStore& store) : m_store(store) {}

ImportThreads::~ImportThreads() {
    std::lock_guard lock(m_importThreadsMutex);
    for (ImportThread& t : m_importThreads) {
        t.thread.join();
    }
}

ImportResult ImportThreads::importPaths(const QStringList& paths) {
    ++m_activeImports;
    // The guard lowers the count when run returns or throws.
    struct Done {
        std::atomic<int>& count;
        ~Done() { --count; }
    } done{m_activeImports};
    return PhotoImporter(m_store).run(paths);
}

void ImportThreads::startImport(const QStringList& paths) {
    std::lock_guard lock(m_importThreadsMutex);
    // Finished threads are joined here so the list does not grow with every import; a thread still
    // running is left in place.
    std::erase_if(m_importThreads, [](ImportThread& t) {
        if (!t.done->load()) {
            return false;
        }
        t.thread.join();
        return true;
    });
    auto done = std::make_shared<std::atomic<bool>>(false);
    // Counted before the thread starts, so importing() is true as soon as this returns.
    ++m_activeImports;
    std::thread thread([this, paths, done] {
        const platform::SignalStack signalStack;
        runImport(paths, *done);
    });
    m_importThreads.push_back(ImportThread{std::move(thread), done});
}

void ImportThreads::runImport(const QStringList& paths, std::atomic<bool>& done) {
    try {
        const ImportResult result = PhotoImporter(m_store).run(paths);
        for (const ImportResult::Skipped& s : result.skipped) {
            platform::log(QStringLiteral("Import skipped %1: %2")
                              .arg(FileNameBytes::readable(s.path), s.reason));
        }
        if (!result.stopped.isEmpty()) {
            platform::log(QStringLiteral("Import failed: %1").arg(result.stopped));
        }
    } catch (const std::exception& e) {
        platform::log(QStringLiteral("Import failed: %1").arg(QString::fromUtf8(e.what())));
    } catch (...) {
        platform::log(QStringLiteral("Import failed"));
    }
    --m_activeImports;
    done.store(true);
}

}  // namespace photoapp
