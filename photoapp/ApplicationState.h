#pragma once

// What a scripting request needs first: whether the stand-in application
// runs and the library it has open, kept resolved between requests.
//
// Each request costs one stat(2) of the state file (read again only when it
// changed, or when this process changed it) and one stat(2) of the library's
// database file (is it still there, still the same file?). Shared by an
// application object and every object reference it hands out, from any
// thread: a mutex guards the resolution, the store itself is thread-safe.

#include "photoapp/StandInState.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

namespace photoapp {

class LibraryStore;

class ApplicationState {
public:
    ApplicationState();

    bool isRunning();
    // The open library; throws ScriptingError when the application does not
    // run or its library is gone.
    std::shared_ptr<LibraryStore> library();
    // The same when it is `owner`, the library of the photo or album
    // `className` `id`; otherwise throws its "No such photo" or "No such
    // album" ScriptingError.
    std::shared_ptr<LibraryStore> library(const std::shared_ptr<LibraryStore>& owner,
                                          const QString& className, std::int64_t id);

private:
    void refresh();

    std::mutex m_mutex;
    QString m_stateFile;
    QByteArray m_stateFileBytes;
    bool m_resolved = false;
    StandInState::Stamp m_stamp;
    std::uint64_t m_generation = 0;
    std::optional<QString> m_libraryPath;
    std::shared_ptr<LibraryStore> m_store;
};

}  // namespace photoapp
