#pragma once

// How a photo's row keeps its properties: the keys reported as the null
// placeholder are bits of null_keys, dates are milliseconds since the epoch
// (handed out in local time), image paths are kept relative to the library
// folder, and a rating lies in -1...5.

#include "photoapp/SqliteConnection.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <cstdint>
#include <optional>

namespace photoapp {

class PhotoColumns {
public:
    // Bits of photo.null_keys: the keys reported as the null placeholder.
    enum NullKeyBit {
        kFilenameBit = 1,
        kImagePathBit = 2,
        kOriginalPathBit = 4,
        kDateBit = 8,
        kHeightBit = 16,
        kWidthBit = 32,
    };

    // The null_keys value of the named keys.
    static int nullKeyBits(const QStringList& keys);
    // The date_ms value of `date` (none for a missing or invalid date).
    static std::optional<std::int64_t> dateToStore(const std::optional<QDateTime>& date);
    // The properties record from the eight property columns from `first` on,
    // image paths made absolute in the library at `libraryPath`.
    static std::optional<QVariantMap> propertiesOf(const SqliteConnection::Statement& row,
                                                   int first, const QString& libraryPath);
    // Throws the invalid-rating ScriptingError for a rating out of range.
    static void requireRating(std::int64_t rating);

private:
    static QDateTime dateFromStore(std::int64_t ms);
    static QString absoluteImagePath(const QString& libraryPath, const QString& stored);
};

}  // namespace photoapp
