#pragma once

#include <QString>
#include <QStringList>

#include <mutex>

namespace zul::test {

// Collects what is logged, from any thread, while it lives.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QStringList lines() const;

private:
    mutable std::mutex m_mutex;
    QStringList m_lines;
};

}  // namespace zul::test
