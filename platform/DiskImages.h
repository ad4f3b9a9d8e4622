#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

namespace platform {

// The attached disk images, which are loop devices here. The listing comes
// from `losetup --list --json`, with each device's partitions from
// `lsblk --json`, and is given in the shape of a property list:
//
//   { "images": [ { "image-path": backing file,
//                   "system-entities": [ { "dev-entry": "/dev/loop0" },
//                                        { "dev-entry": "/dev/loop0p1" } ] } ] }
//
// The translation keeps whatever shape the tool's answer has where it is not
// the expected one (an entry that is not an object stays what it is, a name
// that is not a text stays a non-text), so a caller's shape checks see it.
class DiskImages {
public:
    // Runs the tools to their end and waits for them. Invalid when the
    // listing cannot be had or does not parse.
    static QVariant info();
    // The same from recorded answers of losetup and lsblk.
    static QVariant infoFromListings(const QByteArray& losetupJson, const QByteArray& lsblkJson);

    // A shell command that detaches the image of `quotedDevice` (already
    // quoted for the shell): it unmounts the device's volume and deletes
    // the loop device, through udisks where it can, else directly.
    static QString detachCommand(const QString& quotedDevice);
};

}  // namespace platform
