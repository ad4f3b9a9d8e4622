#pragma once

#include <QString>

#include <optional>

namespace zul {

// What the move offer finds out for the move itself. Every path is absolute.
struct MoveTarget {
    QString bundlePath;                      // the running bundle
    std::optional<QString> diskImageDevice;  // when it was started from a disk image
    QString installDirectory;                // the chosen Applications folder, links resolved
    bool inHomeFolder = false;               // it is the user's own Applications folder
    QString destinationPath;                 // installDirectory + the bundle's own name
    bool needsAuthorization = false;         // administrator rights are needed there
};

}  // namespace zul
