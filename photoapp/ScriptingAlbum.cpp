#include "photoapp/ScriptingAlbum.h"

#include "photoapp/ApplicationState.h"
#include "photoapp/LibraryStore.h"
#include "photoapp/ScriptingErrors.h"
#include "photoapp/ScriptingPhoto.h"

namespace photoapp {

ScriptingAlbum::ScriptingAlbum(std::shared_ptr<ApplicationState> state, std::int64_t id)
    : m_state(std::move(state)), m_id(id) {}

std::int64_t ScriptingAlbum::id() const {
    m_state->library();
    return m_id;
}

bool ScriptingAlbum::equals(const Item& other) const {
    const auto* album = dynamic_cast<const ScriptingAlbum*>(&other);
    return album != nullptr && album->m_id == m_id;
}

void ScriptingAlbum::select() {
    m_state->library()->selectLibraryAlbum();
}

std::vector<PhotoRef> ScriptingAlbum::photos() const {
    const std::vector<std::int64_t> ids = m_state->library()->photoIds(false);
    std::vector<PhotoRef> photos;
    photos.reserve(ids.size());
    for (std::int64_t id : ids) {
        photos.push_back(std::make_shared<ScriptingPhoto>(m_state, id));
    }
    return photos;
}

std::int64_t ScriptingAlbum::countPhotos() const {
    return m_state->library()->countPhotos(false);
}

void ScriptingAlbum::importFrom(const QString& path, bool /*forceCopy: the library always copies*/,
                                const Album& to) {
    const auto* target = dynamic_cast<const ScriptingAlbum*>(&to);
    if (target == nullptr || target->m_id != kLibraryAlbumId) {
        throw errors::notTheLibraryAlbum();
    }
    m_state->library()->startImport({path});
}

}  // namespace photoapp
