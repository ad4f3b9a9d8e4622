#pragma once

#include "photoapp/Scripting.h"

#include <cstdint>
#include <memory>

namespace photoapp {

class ApplicationState;

// A reference to an album of the open library: the library album, which
// holds every photo not in the trash.
class ScriptingAlbum : public Album {
public:
    ScriptingAlbum(std::shared_ptr<ApplicationState> state, std::int64_t id);

    std::int64_t id() const override;
    bool equals(const Item& other) const override;
    void select() override;
    std::vector<PhotoRef> photos() const override;
    std::int64_t countPhotos() const override;
    void importFrom(const QString& path, bool forceCopy, const Album& to) override;

    std::int64_t albumId() const { return m_id; }

private:
    std::shared_ptr<ApplicationState> m_state;
    std::int64_t m_id;
};

}  // namespace photoapp
