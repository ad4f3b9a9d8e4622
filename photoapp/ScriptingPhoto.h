#pragma once

#include "photoapp/Scripting.h"

#include <cstdint>
#include <memory>

namespace photoapp {

class ApplicationState;

// A reference to a photo of the open library, by id. Every call is one
// request to the library.
class ScriptingPhoto : public Photo {
public:
    ScriptingPhoto(std::shared_ptr<ApplicationState> state, std::int64_t id);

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

private:
    std::shared_ptr<ApplicationState> m_state;
    std::int64_t m_id;
};

}  // namespace photoapp
