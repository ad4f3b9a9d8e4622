#pragma once

#include "photoapp/Scripting.h"

#include <QHash>
#include <QStringList>
#include <QVariant>

#include <cstdint>
#include <functional>
#include <vector>

namespace zul {

// The photos of a load whose data the photo application gave incomplete
// ("Invalid Properties", "Invalid Filename", ...), each once, with every
// issue noted for it in order.
class PhotoIssues {
public:
    // What the log tells of a photo beside its issues.
    struct Entry {
        std::int64_t id = 0;
        QVariant fileName;  // absent, the null placeholder or a text
        QVariant size;
    };

    void clear();
    void note(std::int64_t id, const photoapp::ItemRef& photo, const QString& issue);
    // One log line a photo, then their number.
    void report(const std::function<Entry(const photoapp::ItemRef&)>& entryOf) const;

    const std::vector<photoapp::ItemRef>& photos() const { return m_photos; }
    const std::vector<QStringList>& descriptors() const { return m_descriptors; }

private:
    std::vector<photoapp::ItemRef> m_photos;
    std::vector<QStringList> m_descriptors;
    QHash<std::int64_t, std::int64_t> m_indexById;  // photo id -> index in m_photos
};

}  // namespace zul
