#pragma once

#include <QMetaType>
#include <QVariant>

namespace platform {

// The placeholder that stands in a list where a value was reported as missing.
// It is a value of its own, distinct from an absent (invalid) QVariant.
struct NullPlaceholder {
    bool operator==(const NullPlaceholder&) const = default;
};

}  // namespace platform

Q_DECLARE_METATYPE(platform::NullPlaceholder)

namespace platform {

inline QVariant nullPlaceholder() {
    return QVariant::fromValue(NullPlaceholder{});
}

inline bool isNullPlaceholder(const QVariant& v) {
    return v.metaType() == QMetaType::fromType<NullPlaceholder>();
}

// Absent (invalid QVariant) or the null placeholder: names no value.
inline bool isAbsentOrNull(const QVariant& v) {
    return !v.isValid() || isNullPlaceholder(v);
}

// The text a value holds; the empty text where it names no value.
inline QString textOrEmpty(const QVariant& v) {
    return isAbsentOrNull(v) ? QString() : v.toString();
}

}  // namespace platform
