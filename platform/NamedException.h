#pragma once

#include <QString>

#include <stdexcept>

namespace platform {

// An exception with a name that tells what kind of failure it is and a
// reason that gives the detail; what() holds "name: reason".
class NamedException : public std::runtime_error {
public:
    NamedException(const QString& name, const QString& reason)
        : std::runtime_error((name + QStringLiteral(": ") + reason).toStdString()),
          m_name(name),
          m_reason(reason) {}

    const QString& name() const { return m_name; }
    const QString& reason() const { return m_reason; }

private:
    QString m_name;
    QString m_reason;
};

}  // namespace platform
