#pragma once

#include "platform/PictureRows.h"

#include <QString>
#include <QStringList>

#include <cstdint>

namespace platform {

// Reads camera RAW files (DNG, CR2, CR3, NEF, ARW, ORF, RAF, RW2, ...) with
// LibRaw: the sensor data demosaiced at half size (each 2 x 2 cell of the
// sensor one pixel), so the picture has the sensor's own aspect ratio and is
// never an embedded preview. The camera's orientation is applied.
class CameraRawReader {
public:
    // The file-name extensions of camera RAW files, in lower case.
    static const QStringList& extensions();
    static bool isCameraRaw(const QString& extension);

    // Reads the picture of the file at `path`, of `fileBytes` bytes.
    static bool read(const QString& path, std::int64_t fileBytes, const PictureRows& out);
};

}  // namespace platform
