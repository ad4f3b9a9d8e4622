#pragma once

#include <QString>

#include <stdexcept>

namespace platform {

// Raised where an internal consistency check fails ("Missing filenames", ...).
class InternalInconsistency : public std::logic_error {
public:
    explicit InternalInconsistency(const QString& reason)
        : std::logic_error(reason.toStdString()), m_reason(reason) {}
    const QString& reason() const { return m_reason; }

private:
    QString m_reason;
};

// A parameter check: throws "Invalid parameter not satisfying: <condition>".
inline void requireParameter(bool satisfied, const char* condition) {
    if (!satisfied) {
        throw InternalInconsistency(
            QStringLiteral("Invalid parameter not satisfying: %1").arg(QLatin1String(condition)));
    }
}

// The same, naming the condition as written.
#define ZUL_PARAMETER_ASSERT(condition) \
    ::platform::requireParameter(static_cast<bool>(condition), #condition)

}  // namespace platform
