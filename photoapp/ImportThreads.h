#pragma once

// The imports running into one library: importPaths() on the calling
// thread, startImport() on a thread of its own, joined when this ends.

#include "photoapp/PhotoLibrary.h"

#include <QStringList>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace photoapp {

class LibraryStore;

class ImportThreads {
public:
    explicit ImportThreads(LibraryStore& store);
    // Waits for the imports still running.
    ~ImportThreads();
    ImportThreads(const ImportThreads&) = delete;
    ImportThreads& operator=(const ImportThreads&) = delete;

    ImportResult importPaths(const QStringList& paths);
    // Imports on a thread of its own and returns at once; what is skipped
    // goes to the log.
    void startImport(const QStringList& paths);
    bool importing() const { return m_activeImports.load() > 0; }

private:
    // The body of an import thread; never throws.
    void runImport(const QStringList& paths, std::atomic<bool>& done);

    LibraryStore& m_store;
    std::atomic<int> m_activeImports{0};
    struct ImportThread {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::mutex m_importThreadsMutex;
    std::vector<ImportThread> m_importThreads;
};

}  // namespace photoapp
