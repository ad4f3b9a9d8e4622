/*
 * Answers application-level scripting requests by reaching the open library through
 * ApplicationState, and wraps what the library returns as ScriptingAlbum, ScriptingPhoto and
 * ScriptingKeyword references. Every request goes through state(), which throws the
 * application-not-found error when no state was given. As a result, an application that is not
 * installed fails everywhere except isRunning and openLibraryPath. Requests that take items
 * (select, and keyword assignment with an expected selection) first turn them into SelectedItem
 * values through itemsOfOpenLibrary, which refuses items of any other library.
 */
#include "photoapp/ScriptingApplication.h"

#include "photoapp/ApplicationState.h"
#include "photoapp/LibrarySchema.h"
#include "photoapp/LibraryStore.h"
#include "photoapp/PhotoLibrary.h"
#include "photoapp/ScriptingAlbum.h"
#include "photoapp/ScriptingErrors.h"
#include "photoapp/ScriptingKeyword.h"
#include "photoapp/ScriptingPhoto.h"

namespace photoapp {

ScriptingApplication::ScriptingApplication(std::shared_ptr<ApplicationState> state,
                                           const QString& bundleIdentifier)
    : m_state(std::move(state)), m_bundleIdentifier(bundleIdentifier) {}

ApplicationState& ScriptingApplication::state() const {
    // A null state means the application is not installed; the bundle identifier serves only to
    // name it in the error.
    if (!m_state) {
        throw errors::applicationNotFound(m_bundleIdentifier);
    }
    return *m_state;
}

bool ScriptingApplication::isRunning() const {
    return m_state && m_state->isRunning();
}

// An application that is not installed has no library open.
std::optional<QString> ScriptingApplication::openLibraryPath() const {
    return m_state ? StandInApplication::openLibraryPath() : std::nullopt;
}

// The version is a fact of the installed application, answered also while it
// does not run: then it is the version a new library records.
QString ScriptingApplication::version() const {
    if (!isRunning()) {
        state();  // an application that is not installed still fails
        return QString::fromLatin1(LibrarySchema::newLibraryVersion());
    }
    return state().library()->version();
}

std::vector<ItemRef> ScriptingApplication::selection() const {
    // The library is fetched once, so every wrapper made below points to the same store; an album
    // entry becomes a ScriptingAlbum and any other entry a ScriptingPhoto.
    const std::shared_ptr<LibraryStore> library = state().library();
    std::vector<ItemRef> items;
    for (const SelectedItem& item : library->selection()) {
        if (item.isAlbum) {
            items.push_back(std::make_shared<ScriptingAlbum>(m_state, library, item.id));
        } else {
            items.push_back(std::make_shared<ScriptingPhoto>(m_state, library, item.id));
        }
    }
    return items;
}

std::int64_t ScriptingApplication::countSelection() const {
    return state().library()->countSelection();
}

std::vector<std::int64_t> ScriptingApplication::selectionIds() const {
    std::vector<std::int64_t> ids;
    // Album and photo ids come out mixed in selection order, with nothing to tell them apart.
    for (const SelectedItem& item : state().library()->selection()) {
        ids.push_back(item.id);
    }
    return ids;
}

AlbumRef ScriptingApplication::photoLibraryAlbum() const {
    // The reference binds to the library open now; once another library opens, its calls fail.
    return std::make_shared<ScriptingAlbum>(m_state, state().library(), kLibraryAlbumId);
}

std::vector<KeywordRef> ScriptingApplication::keywords() const {
    std::vector<KeywordRef> keywords;
    for (const KeywordEntry& k : state().library()->keywords()) {
        // Each wrapper keeps the name as listed at this moment, since ScriptingKeyword stores it
        // rather than reading it again.
        keywords.push_back(std::make_shared<ScriptingKeyword>(k.id, k.name));
    }
    return keywords;
}

bool ScriptingApplication::importing() const {
    return state().library()->importing();
}

void ScriptingApplication::assignKeywordString(const QString& keyword) {
    state().library()->assignKeywordToSelection(keyword);
}

void ScriptingApplication::assignKeywordString(const QString& keyword,
                                               const std::vector<ItemRef>& expectedSelection) {
    // The expected items are checked against the open library before the store compares them to
    // its selection, so an item of another library fails with its own error rather than as a
    // changed selection.
    const auto [library, expected] = itemsOfOpenLibrary(expectedSelection);
    library->assignKeywordToSelection(keyword, expected);
}

void ScriptingApplication::select(const std::vector<ItemRef>& items) {
    // An item of another library refuses the whole request before the selection is touched.
    const auto [library, selected] = itemsOfOpenLibrary(items);
    library->restoreSelection(selected);
}

std::pair<std::shared_ptr<LibraryStore>, std::vector<SelectedItem>>
ScriptingApplication::itemsOfOpenLibrary(const std::vector<ItemRef>& items) const {
    // The open library is read once, and that same pointer is both what items are compared against
    // and what is returned, so the caller acts on the library the items were checked against.
    std::shared_ptr<LibraryStore> library = state().library();
    std::vector<SelectedItem> named;
    named.reserve(items.size());
    const auto add = [&](const Item& item, const std::shared_ptr<LibraryStore>& owner,
                         std::int64_t id, bool isAlbum) {
        // Ownership is decided by store pointer identity: ids start anew in every library, so an
        // equal id alone could name the wrong item.
        if (owner != library) {
            throw errors::ofAnotherLibrary(item.className(), id, owner->path());
        }
        named.push_back(SelectedItem{id, isAlbum});
    };
    for (const ItemRef& item : items) {
        // Only these two concrete types can be named, and a keyword or any other Item is refused.
        // Example: [photo 7 of the open library, the library album] gives {7, false}, {1, true}.
        if (const auto* photo = dynamic_cast<const ScriptingPhoto*>(item.get())) {
            add(*photo, photo->libraryStore(), photo->photoId(), false);
        } else if (const auto* album = dynamic_cast<const ScriptingAlbum*>(item.get())) {
            add(*album, album->libraryStore(), album->albumId(), true);
        } else {
            throw errors::notAnItem();
        }
    }
    return {std::move(library), std::move(named)};
}

}  // namespace photoapp
