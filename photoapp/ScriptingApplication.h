#pragma once

#include "photoapp/Scripting.h"

#include <memory>

namespace photoapp {

class ApplicationState;

// The stand-in photo application as a run sees it. Made without a state it
// stands for an application that is not installed: it never runs and every
// other request fails.
class ScriptingApplication : public Application {
public:
    ScriptingApplication(std::shared_ptr<ApplicationState> state, const QString& bundleIdentifier);

    bool isRunning() const override;
    QString version() const override;
    std::vector<ItemRef> selection() const override;
    std::int64_t countSelection() const override;
    std::vector<std::int64_t> selectionIds() const override;
    AlbumRef photoLibraryAlbum() const override;
    std::vector<KeywordRef> keywords() const override;
    bool importing() const override;
    void assignKeywordString(const QString& keyword) override;

private:
    ApplicationState& state() const;

    std::shared_ptr<ApplicationState> m_state;
    QString m_bundleIdentifier;
};

}  // namespace photoapp
