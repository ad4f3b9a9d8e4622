#include "photoapp/ScriptingPhoto.h"

#include "photoapp/ApplicationState.h"
#include "photoapp/LibraryStore.h"
#include "photoapp/ScriptingAlbum.h"
#include "photoapp/ScriptingErrors.h"
#include "photoapp/ScriptingKeyword.h"

namespace photoapp {

ScriptingPhoto::ScriptingPhoto(std::shared_ptr<ApplicationState> state, std::int64_t id)
    : m_state(std::move(state)), m_id(id) {}

std::int64_t ScriptingPhoto::id() const {
    m_state->library();
    return m_id;
}

bool ScriptingPhoto::equals(const Item& other) const {
    const auto* photo = dynamic_cast<const ScriptingPhoto*>(&other);
    return photo != nullptr && photo->m_id == m_id;
}

void ScriptingPhoto::select() {
    m_state->library()->selectPhoto(m_id);
}

std::optional<QVariantMap> ScriptingPhoto::properties() const {
    return m_state->library()->properties(m_id);
}

std::vector<KeywordRef> ScriptingPhoto::keywords() const {
    std::vector<KeywordRef> keywords;
    for (const KeywordEntry& k : m_state->library()->photoKeywords(m_id)) {
        keywords.push_back(std::make_shared<ScriptingKeyword>(k.id, k.name));
    }
    return keywords;
}

void ScriptingPhoto::removeFrom(const Album& album) {
    const auto* own = dynamic_cast<const ScriptingAlbum*>(&album);
    if (own == nullptr || own->albumId() != kLibraryAlbumId) {
        throw errors::notTheLibraryAlbum();
    }
    m_state->library()->trashPhoto(m_id);
}

std::int64_t ScriptingPhoto::rating() const {
    return m_state->library()->rating(m_id);
}

void ScriptingPhoto::setRating(std::int64_t rating) {
    m_state->library()->setRating(m_id, rating);
}

QString ScriptingPhoto::comment() const {
    return m_state->library()->comment(m_id);
}

void ScriptingPhoto::setComment(const QString& comment) {
    m_state->library()->setComment(m_id, comment);
}

std::int64_t ScriptingPhoto::height() const {
    return m_state->library()->height(m_id);
}

}  // namespace photoapp
