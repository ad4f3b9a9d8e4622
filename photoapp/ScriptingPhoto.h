#pragma once

#include "photoapp/Scripting.h"

#include <cstdint>
#include <memory>

namespace photoapp {

class ApplicationState;
class LibraryStore;

// A reference to a photo of the library that was open when the reference was
// made, by id. Every call is one request to that library; while another
// library is open, every call fails with "No such photo".
class ScriptingPhoto : public Photo {
public:
    ScriptingPhoto(std::shared_ptr<ApplicationState> state, std::shared_ptr<LibraryStore> library,
                   std::int64_t id);

    std::int64_t id() const override;
    bool equals(const Item& other) const override;
    void select() override;
    std::optional<QVariantMap> properties() const override;
    std::vector<KeywordRef> keywords() const override;
    void removeFrom(const Album& album) override;
    std::int64_t rating() const override;
    void setRating(std::int64_t rating) override;
    QString comment() const override;
    void setComment(const QString& comment) override;
    std::int64_t height() const override;

    std::int64_t photoId() const { return m_id; }
    // The library the photo belongs to.
    const std::shared_ptr<LibraryStore>& libraryStore() const { return m_library; }
    // Its library, when that is the open one; throws ScriptingError otherwise.
    std::shared_ptr<LibraryStore> openLibrary() const;

private:
    std::shared_ptr<ApplicationState> m_state;
    std::shared_ptr<LibraryStore> m_library;
    std::int64_t m_id;
};

}  // namespace photoapp
