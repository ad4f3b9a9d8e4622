/*
 * Installs a log sink that appends each line under a mutex until destruction removes it; lines()
 * copies under the same lock.
 */
#include "tests/crash/LogCapture.h"

#include "platform/Log.h"

namespace zul::test {

LogCapture::LogCapture() {
    platform::setLogSink([this](const QString& line) {
        std::lock_guard lock(m_mutex);
        m_lines.append(line);
    });
}

LogCapture::~LogCapture() {
    platform::setLogSink(nullptr);
}

QStringList LogCapture::lines() const {
    std::lock_guard lock(m_mutex);
    return m_lines;
}

}  // namespace zul::test
