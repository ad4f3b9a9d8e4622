/*
 * Maps a field name to the matching getter of an Image record, and gathers one field across an
 * array of records, putting the null placeholder where a field is unset so every entry of the list
 * is a valid QVariant.
 */
#include "library/Image.h"

#include "platform/InternalInconsistency.h"
#include "platform/NullPlaceholder.h"

namespace zul {

QVariant Image::valueForKey(std::string_view fieldName) const {
    if (fieldName == "fileSize") {
        return fileSize();
    }
    if (fieldName == "fileName") {
        return fileName();
    }
    if (fieldName == "date") {
        return date();
    }
    if (fieldName == "fileHash") {
        return fileHash();
    }
    if (fieldName == "path") {
        return path();
    }
    if (fieldName == "height") {
        return height();
    }
    if (fieldName == "photoId") {
        return photoId();
    }
    if (fieldName == "vozarEzHash") {
        return vozarEzHash();
    }
    if (fieldName == "selected") {
        return selected();
    }
    // Reached for any other name; the comparisons are exact and case-sensitive, so "FileSize"
    // throws as well.
    throw platform::InternalInconsistency(
        QStringLiteral("Image has no field named %1")
            .arg(QString::fromUtf8(fieldName.data(), fieldName.size())));
}

QVariantList Image::column(const ImageArray& images, std::string_view fieldName) {
    QVariantList values;
    values.reserve(static_cast<qsizetype>(images.size()));
    for (const ImageRef& image : images) {
        QVariant v = image->valueForKey(fieldName);
        values.append(v.isValid() ? v : platform::nullPlaceholder());
    }
    return values;
}

}  // namespace zul
