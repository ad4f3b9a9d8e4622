#pragma once

#include "photoapp/Scripting.h"

#include <memory>
#include <utility>
#include <vector>

namespace photoapp {

class ApplicationState;
class LibraryStore;
struct SelectedItem;

// The stand-in photo application as a run sees it. Made without a state it
// stands for an application that is not installed: it never runs and every
// other request fails.
class ScriptingApplication : public Application {
public:
    ScriptingApplication(std::shared_ptr<ApplicationState> state, const QString& bundleIdentifier);

    bool isRunning() const override;
    std::optional<QString> openLibraryPath() const override;
    QString version() const override;
    std::vector<ItemRef> selection() const override;
    std::int64_t countSelection() const override;
    std::vector<std::int64_t> selectionIds() const override;
    AlbumRef photoLibraryAlbum() const override;
    std::vector<KeywordRef> keywords() const override;
    bool importing() const override;
    void assignKeywordString(const QString& keyword) override;
    void assignKeywordString(const QString& keyword,
                             const std::vector<ItemRef>& expectedSelection) override;
    void select(const std::vector<ItemRef>& items) override;

private:
    ApplicationState& state() const;
    // The open library and what `items` name in it; throws ScriptingError
    // when one of them belongs to another library.
    std::pair<std::shared_ptr<LibraryStore>, std::vector<SelectedItem>> itemsOfOpenLibrary(
        const std::vector<ItemRef>& items) const;

    std::shared_ptr<ApplicationState> m_state;
    QString m_bundleIdentifier;
};

}  // namespace photoapp
