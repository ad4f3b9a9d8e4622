#include "photoapp/ScriptingApplication.h"

#include "photoapp/ApplicationState.h"
#include "photoapp/LibrarySchema.h"
#include "photoapp/LibraryStore.h"
#include "photoapp/ScriptingAlbum.h"
#include "photoapp/ScriptingErrors.h"
#include "photoapp/ScriptingKeyword.h"
#include "photoapp/ScriptingPhoto.h"

namespace photoapp {

ScriptingApplication::ScriptingApplication(std::shared_ptr<ApplicationState> state,
                                           const QString& bundleIdentifier)
    : m_state(std::move(state)), m_bundleIdentifier(bundleIdentifier) {}

ApplicationState& ScriptingApplication::state() const {
    if (!m_state) {
        throw errors::applicationNotFound(m_bundleIdentifier);
    }
    return *m_state;
}

bool ScriptingApplication::isRunning() const {
    return m_state && m_state->isRunning();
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
    std::vector<ItemRef> items;
    for (const SelectedItem& item : state().library()->selection()) {
        if (item.isAlbum) {
            items.push_back(std::make_shared<ScriptingAlbum>(m_state, item.id));
        } else {
            items.push_back(std::make_shared<ScriptingPhoto>(m_state, item.id));
        }
    }
    return items;
}

std::int64_t ScriptingApplication::countSelection() const {
    return state().library()->countSelection();
}

std::vector<std::int64_t> ScriptingApplication::selectionIds() const {
    std::vector<std::int64_t> ids;
    for (const SelectedItem& item : state().library()->selection()) {
        ids.push_back(item.id);
    }
    return ids;
}

AlbumRef ScriptingApplication::photoLibraryAlbum() const {
    state().library();
    return std::make_shared<ScriptingAlbum>(m_state, kLibraryAlbumId);
}

std::vector<KeywordRef> ScriptingApplication::keywords() const {
    std::vector<KeywordRef> keywords;
    for (const KeywordEntry& k : state().library()->keywords()) {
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

}  // namespace photoapp
