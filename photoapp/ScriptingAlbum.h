#pragma once

#include "photoapp/Scripting.h"

#include <cstdint>
#include <memory>

namespace photoapp {

class ApplicationState;
class LibraryStore;

// A reference to an album of the library that was open when the reference
// was made: the library album, which holds every photo not in the trash.
// While another library is open, every call fails with "No such album".
class ScriptingAlbum : public Album {
public:
    ScriptingAlbum(std::shared_ptr<ApplicationState> state, std::shared_ptr<LibraryStore> library,
                   std::int64_t id);

    std::int64_t id() const override;
    bool equals(const Item& other) const override;
    void select() override;
    std::vector<PhotoRef> photos() const override;
    std::int64_t countPhotos() const override;
    void importFrom(const QString& path, bool forceCopy, const Album& to) override;

    std::int64_t albumId() const { return m_id; }
    const std::shared_ptr<LibraryStore>& libraryStore() const { return m_library; }
    // Its library, when that is the open one; throws ScriptingError otherwise.
    std::shared_ptr<LibraryStore> openLibrary() const;

private:
    std::shared_ptr<ApplicationState> m_state;
    std::shared_ptr<LibraryStore> m_library;
    std::int64_t m_id;
};

}  // namespace photoapp
