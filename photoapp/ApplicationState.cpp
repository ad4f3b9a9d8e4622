#include "photoapp/ApplicationState.h"

#include "photoapp/FileNameBytes.h"
#include "photoapp/LibraryStore.h"
#include "photoapp/ScriptingErrors.h"

#include <QFile>
#include <QFileInfo>

namespace photoapp {

ApplicationState::ApplicationState()
    : m_stateFile(StandInState::filePath()), m_stateFileBytes(QFile::encodeName(m_stateFile)) {}

void ApplicationState::refresh() {
    // Generation and stamp first: a change made while the file is read shows
    // as a new stamp at the next request.
    const std::uint64_t generation = StandInState::generation();
    const StandInState::Stamp stamp = StandInState::stamp(m_stateFileBytes);
    if (m_resolved && stamp == m_stamp && generation == m_generation) {
        return;
    }
    std::optional<QString> libraryPath;
    if (stamp.exists) {
        if (const std::optional<QByteArray> bytes = StandInState::read(m_stateFile)) {
            libraryPath = FileNameBytes::decode(*bytes);
        }
    }
    if (libraryPath != m_libraryPath) {
        m_store.reset();
    }
    m_libraryPath = libraryPath;
    m_stamp = stamp;
    m_generation = generation;
    m_resolved = true;
}

bool ApplicationState::isRunning() {
    std::lock_guard lock(m_mutex);
    refresh();
    return m_libraryPath.has_value();
}

std::shared_ptr<LibraryStore> ApplicationState::library() {
    std::lock_guard lock(m_mutex);
    refresh();
    if (!m_libraryPath) {
        throw errors::notRunning();
    }
    if (m_store && m_store->isCurrent()) {
        return m_store;
    }
    m_store.reset();
    if (!QFileInfo::exists(LibraryStore::databasePath(*m_libraryPath))) {
        throw errors::libraryMissing(*m_libraryPath);
    }
    m_store = LibraryStore::open(*m_libraryPath);
    return m_store;
}

// The process keeps one store per library while anything refers to it, so a
// library closed and opened again is the same store, and another library (or
// a new one made at the same path) is another store.
std::shared_ptr<LibraryStore> ApplicationState::library(const std::shared_ptr<LibraryStore>& owner,
                                                        const QString& className, std::int64_t id) {
    std::shared_ptr<LibraryStore> open = library();
    if (open != owner) {
        throw errors::ofAnotherLibrary(className, id, owner->path());
    }
    return open;
}

}  // namespace photoapp
