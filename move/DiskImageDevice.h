#pragma once

#include <QString>
#include <QVariant>

#include <optional>

namespace zul {

// The disk image that a folder lies on, if any: the device its volume is
// mounted from, when that device is one of the attached disk images.
class DiskImageDevice {
public:
    // Asks the mount table for the volume of `folder`; a folder on the root
    // volume, or one whose volume cannot be found, lies on no disk image and
    // no listing is asked for. Otherwise the attached images are listed.
    static std::optional<QString> forFolder(const QString& folder);

    // Searches a listing of the attached images for `device`. Images and
    // their system entities are visited in order; the first "dev-entry"
    // equal to `device` is the answer. The first element that breaks the
    // expected shape ends the search with no answer, even when a later one
    // would have matched; so does an invalid listing.
    static std::optional<QString> find(const QVariant& listing, const QString& device);
};

}  // namespace zul
