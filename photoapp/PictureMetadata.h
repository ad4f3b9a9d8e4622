#pragma once

// What an import reads from a picture file with exiv2: its pixel size, the
// date it was taken and the keywords embedded in it.

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace photoapp {

struct PictureMetadata {
    std::int64_t width = 0;
    std::int64_t height = 0;
    // EXIF DateTimeOriginal, when the picture has a valid one.
    std::optional<QDateTime> dateTaken;
    // IPTC Keywords, then XMP dc:subject, each once, in the file's order.
    QStringList keywords;

    // Reads the file at `path`. When it is no picture or cannot be read,
    // answers nullopt and puts the reason into `whyNot`.
    static std::optional<PictureMetadata> read(const QString& path, QString* whyNot);
};

}  // namespace photoapp
