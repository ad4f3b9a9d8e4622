/*
 * Implements the album reference on top of a LibraryStore. Each call first asks the shared
 * ApplicationState, through openLibrary, whether the album's own library is still the open one,
 * and only then forwards to that store. The photos it lists are wrapped as ScriptingPhoto
 * references bound to the same state and store, so they also fail once another library opens.
 */
#include "photoapp/ScriptingAlbum.h"

#include "photoapp/ApplicationState.h"
#include "photoapp/LibraryStore.h"
#include "photoapp/ScriptingErrors.h"
#include "photoapp/ScriptingPhoto.h"

namespace photoapp {

ScriptingAlbum::ScriptingAlbum(std::shared_ptr<ApplicationState> state,
                               std::shared_ptr<LibraryStore> library, std::int64_t id)
    : m_state(std::move(state)), m_library(std::move(library)), m_id(id) {}

std::shared_ptr<LibraryStore> ScriptingAlbum::openLibrary() const {
    return m_state->library(m_library, className(), m_id);
}

std::int64_t ScriptingAlbum::id() const {
    // The call is made only for its check: it throws when the album's library is no longer open,
    // so a stale reference never reports its id.
    openLibrary();
    return m_id;
}

bool ScriptingAlbum::equals(const Item& other) const {
    const auto* album = dynamic_cast<const ScriptingAlbum*>(&other);
    return album != nullptr && album->m_id == m_id && album->m_library == m_library;
}

void ScriptingAlbum::select() {
    openLibrary()->selectLibraryAlbum();
}

std::vector<PhotoRef> ScriptingAlbum::photos() const {
    // Passing false leaves out photos in the trash; countPhotos passes the same flag, so both
    // cover the same photos.
    const std::vector<std::int64_t> ids = openLibrary()->photoIds(false);
    std::vector<PhotoRef> photos;
    photos.reserve(ids.size());
    for (std::int64_t id : ids) {
        photos.push_back(std::make_shared<ScriptingPhoto>(m_state, m_library, id));
    }
    return photos;
}

std::int64_t ScriptingAlbum::countPhotos() const {
    return openLibrary()->countPhotos(false);
}

void ScriptingAlbum::importFrom(const QString& path, bool /*forceCopy: the library always copies*/,
                                const Album& to) {
    const auto* target = dynamic_cast<const ScriptingAlbum*>(&to);
    // Any other Album subclass, or any album other than the library album, is refused before
    // either library is checked.
    if (target == nullptr || target->m_id != kLibraryAlbumId) {
        throw errors::notTheLibraryAlbum();
    }
    // The target's library must also be the open one; the returned store is dropped because only
    // the throw matters.
    target->openLibrary();
    openLibrary()->startImport({path});
}

}  // namespace photoapp
