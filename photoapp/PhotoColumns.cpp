/*
 * Turns a photo row's stored columns into the properties record and back: named keys map to
 * null_keys bits, dates to milliseconds since the epoch, and stored image paths are joined to the
 * library folder. propertiesOf reads eight columns from `first` on, in the order: presence,
 * filename, image path, original path, date, height, width, null_keys.
 */
#include "photoapp/PhotoColumns.h"

#include "photoapp/ScriptingErrors.h"
#include "platform/NullPlaceholder.h"

namespace photoapp {
namespace {

struct NullKey {
    const QString& key;
    int bit;
};
const NullKey kNullKeys[] = {
    {kImageFilename, PhotoColumns::kFilenameBit},
    {kImagePath, PhotoColumns::kImagePathBit},
    {kOriginalPath, PhotoColumns::kOriginalPathBit},
    {kDate, PhotoColumns::kDateBit},
    {kHeight, PhotoColumns::kHeightBit},
    {kWidth, PhotoColumns::kWidthBit},
};

}  // namespace

// ORs the bit of each listed key found in `keys`; other keys add nothing. For example, date and
// width give 8 | 32 = 40.
int PhotoColumns::nullKeyBits(const QStringList& keys) {
    int bits = 0;
    for (const NullKey& k : kNullKeys) {
        if (keys.contains(k.key)) {
            bits |= k.bit;
        }
    }
    return bits;
}

// Dates are kept as milliseconds since the epoch and handed out in local time.
QDateTime PhotoColumns::dateFromStore(std::int64_t ms) {
    return QDateTime::fromMSecsSinceEpoch(ms);
}

std::optional<std::int64_t> PhotoColumns::dateToStore(const std::optional<QDateTime>& date) {
    // A missing or invalid date yields no stored value.
    if (!date || !date->isValid()) {
        return std::nullopt;
    }
    return date->toMSecsSinceEpoch();
}

void PhotoColumns::requireRating(std::int64_t rating) {
    // -1 through 5 pass; -2 or 6 throw.
    if (rating < -1 || rating > 5) {
        throw errors::invalidRating(rating);
    }
}

QString PhotoColumns::absoluteImagePath(const QString& libraryPath, const QString& stored) {
    // An empty path names no file; it must not become the library folder.
    if (stored.isEmpty() || stored.startsWith(QLatin1Char('/'))) {
        return stored;
    }
    return libraryPath + QLatin1Char('/') + stored;
}

std::optional<QVariantMap> PhotoColumns::propertiesOf(const SqliteConnection::Statement& row,
                                                      int first, const QString& libraryPath) {
    // A zero in the first column means there is no photo, so there is no record.
    if (row.int64(first) == 0) {
        return std::nullopt;
    }
    const int nullKeys = static_cast<int>(row.int64(first + 7));
    QVariantMap record;
    auto put = [&](const QString& key, int bit, int column, auto value) {
        // A set bit reports the key as the null placeholder whatever the column holds. A NULL
        // column without its bit leaves the key out of the record.
        if ((nullKeys & bit) != 0) {
            record.insert(key, platform::nullPlaceholder());
        } else if (!row.isNull(column)) {
            record.insert(key, value(column));
        }
    };
    auto text = [&](int column) { return QVariant(row.text(column)); };
    auto number = [&](int column) { return QVariant(qint64{row.int64(column)}); };
    put(kImageFilename, kFilenameBit, first + 1, text);
    put(kImagePath, kImagePathBit, first + 2,
        [&](int column) { return QVariant(absoluteImagePath(libraryPath, row.text(column))); });
    put(kOriginalPath, kOriginalPathBit, first + 3, text);
    put(kDate, kDateBit, first + 4,
        [&](int column) { return QVariant(dateFromStore(row.int64(column))); });
    put(kHeight, kHeightBit, first + 5, number);
    put(kWidth, kWidthBit, first + 6, number);
    return record;
}

}  // namespace photoapp
