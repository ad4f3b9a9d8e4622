/*
 * Implements a photo reference as forwarding calls. Each method first calls openLibrary, which
 * asks the shared ApplicationState to confirm that the photo's library is still open and throws
 * otherwise. It then hands the photo id to that LibraryStore for properties, keywords, rating,
 * comment and height. Equality alone skips the check and compares id and store pointer.
 */
#include "photoapp/ScriptingPhoto.h"

#include "photoapp/ApplicationState.h"
#include "photoapp/LibraryStore.h"
#include "photoapp/ScriptingAlbum.h"
#include "photoapp/ScriptingErrors.h"
#include "photoapp/ScriptingKeyword.h"

namespace photoapp {

ScriptingPhoto::ScriptingPhoto(std::shared_ptr<ApplicationState> state,
                               std::shared_ptr<LibraryStore> library, std::int64_t id)
    : m_state(std::move(state)), m_library(std::move(library)), m_id(id) {}

std::shared_ptr<LibraryStore> ScriptingPhoto::openLibrary() const {
    return m_state->library(m_library, className(), m_id);
}

std::int64_t ScriptingPhoto::id() const {
    // The call is made only to throw for a stale reference; its result is unused.
    openLibrary();
    return m_id;
}

bool ScriptingPhoto::equals(const Item& other) const {
    const auto* photo = dynamic_cast<const ScriptingPhoto*>(&other);
    // Two references are equal when id and store match, even while another library is open.
    return photo != nullptr && photo->m_id == m_id && photo->m_library == m_library;
}

void ScriptingPhoto::select() {
    openLibrary()->selectPhoto(m_id);
}

std::optional<QVariantMap> ScriptingPhoto::properties() const {
    return openLibrary()->properties(m_id);
}

std::vector<KeywordRef> ScriptingPhoto::keywords() const {
    std::vector<KeywordRef> keywords;
    for (const KeywordEntry& k : openLibrary()->photoKeywords(m_id)) {
        keywords.push_back(std::make_shared<ScriptingKeyword>(k.id, k.name));
    }
    return keywords;
}

void ScriptingPhoto::removeFrom(const Album& album) {
    const auto* own = dynamic_cast<const ScriptingAlbum*>(&album);
    // Any album other than the library album is refused before any library is checked.
    if (own == nullptr || own->albumId() != kLibraryAlbumId) {
        throw errors::notTheLibraryAlbum();
    }
    // The photo's library is checked before the album's, so a stale photo fails before the album
    // is looked at.
    const std::shared_ptr<LibraryStore> library = openLibrary();
    own->openLibrary();
    // Removing from the library album sends the photo to the trash, the one place the library
    // album does not cover.
    library->trashPhoto(m_id);
}

std::int64_t ScriptingPhoto::rating() const {
    return openLibrary()->rating(m_id);
}

void ScriptingPhoto::setRating(std::int64_t rating) {
    // The value is passed on to the store unchecked here.
    openLibrary()->setRating(m_id, rating);
}

QString ScriptingPhoto::comment() const {
    return openLibrary()->comment(m_id);
}

void ScriptingPhoto::setComment(const QString& comment) {
    openLibrary()->setComment(m_id, comment);
}

std::int64_t ScriptingPhoto::height() const {
    return openLibrary()->height(m_id);
}

}  // namespace photoapp
