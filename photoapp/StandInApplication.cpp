#include "photoapp/PhotoLibrary.h"

#include "photoapp/FileNameBytes.h"
#include "photoapp/LibraryStore.h"
#include "photoapp/StandInState.h"

namespace photoapp {

void StandInApplication::open(const QString& libraryPath) {
    const std::shared_ptr<LibraryStore> library = LibraryStore::open(libraryPath);
    StandInState::write(StandInState::filePath(), FileNameBytes::encode(library->path()));
}

void StandInApplication::quit() {
    StandInState::write(StandInState::filePath(), std::nullopt);
}

bool StandInApplication::isRunning() {
    return openLibraryPath().has_value();
}

std::optional<QString> StandInApplication::openLibraryPath() {
    const std::optional<QByteArray> path = StandInState::read(StandInState::filePath());
    if (!path) {
        return std::nullopt;
    }
    return FileNameBytes::decode(*path);
}

}  // namespace photoapp
