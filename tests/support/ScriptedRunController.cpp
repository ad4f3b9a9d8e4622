/*
 * Records each call from the run as one line in a mutex-guarded list, with ETAs and the
 * read-access count kept beside it. Tests read copies taken under the same lock. Every typed
 * record overload formats its value and passes it to append, which calls onEvent only after the
 * lock is released.
 */
#include "tests/support/ScriptedRunController.h"

namespace zul::test {

void ScriptedRunController::setEta(double seconds) {
    {
        std::lock_guard lock(m_mutex);
        m_etas.push_back(seconds);
    }
    // An ETA is kept twice: as a number in m_etas and as a line in the event list.
    record("setEta", seconds);
}

bool ScriptedRunController::paused() const {
    // Read once, so the hook sees the very answer that is returned.
    const bool answer = flagPaused;
    if (onPausedRead) {
        onPausedRead(answer);
    }
    return answer;
}

void ScriptedRunController::showAlert(const QString& message, const QString& title) {
    // The title comes before the message in the line, the reverse of the parameter order.
    append(QStringLiteral("showAlert:%1|%2").arg(title, message));
}

void ScriptedRunController::userSelectedFiles(const QString& path) {
    {
        std::lock_guard lock(m_mutex);
        ++m_userSelectedFiles;
    }
    record("userSelectedFiles", path);
}

QStringList ScriptedRunController::events() const {
    std::lock_guard lock(m_mutex);
    return m_events;
}

QStringList ScriptedRunController::events(const QString& prefix) const {
    std::lock_guard lock(m_mutex);
    QStringList matching;
    for (const QString& line : m_events) {
        if (line.startsWith(prefix)) {
            matching.append(line);
        }
    }
    return matching;
}

int ScriptedRunController::count(const QString& line) const {
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_events.count(line));
}

std::vector<double> ScriptedRunController::etas() const {
    std::lock_guard lock(m_mutex);
    return m_etas;
}

int ScriptedRunController::userSelectedFilesCount() const {
    std::lock_guard lock(m_mutex);
    return m_userSelectedFiles;
}

void ScriptedRunController::clearEvents() {
    std::lock_guard lock(m_mutex);
    m_events.clear();
    // The read-access count is left as it is.
    m_etas.clear();
}

void ScriptedRunController::record(const char* name) { append(QString::fromLatin1(name)); }

void ScriptedRunController::record(const char* name, const QString& value) {
    append(QString::fromLatin1(name) + QLatin1Char(':') + value);
}

void ScriptedRunController::record(const char* name, std::uint64_t value) {
    append(QString::fromLatin1(name) + QLatin1Char(':') + QString::number(value));
}

void ScriptedRunController::record(const char* name, int value) {
    append(QString::fromLatin1(name) + QLatin1Char(':') + QString::number(value));
}

void ScriptedRunController::record(const char* name, double value) {
    // Twelve significant digits keep fractions, so an ETA of 2.5 is recorded as setEta:2.5.
    append(QString::fromLatin1(name) + QLatin1Char(':') + QString::number(value, 'g', 12));
}

void ScriptedRunController::append(const QString& line) {
    std::function<void(const QString&)> hook;
    {
        std::lock_guard lock(m_mutex);
        m_events.append(line);
        // The hook is copied under the lock and called after the lock is released. A hook that
        // records again or reads events therefore does not deadlock on the non-recursive mutex.
        hook = onEvent;
    }
    if (hook) {
        hook(line);
    }
}

}  // namespace zul::test
