#include "platform/Log.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDateTime>

#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace platform {
namespace {

std::mutex& sinkMutex() {
    static std::mutex m;
    return m;
}

std::function<void(const QString&)>& sink() {
    static std::function<void(const QString&)> s;
    return s;
}

void openSyslogOnce() {
    static std::once_flag once;
    std::call_once(once, [] { openlog("ZUL", LOG_PID, LOG_USER); });
}

// The whole line in one write to descriptor 2, past the C library's stderr
// (which the picture decoder filters for the decoding libraries' own chatter),
// so that lines of several threads never mix and none is dropped.
void writeLine(const QByteArray& line) {
    qsizetype written = 0;
    while (written < line.size()) {
        const ssize_t done = ::write(STDERR_FILENO, line.constData() + written,
                                     static_cast<size_t>(line.size() - written));
        if (done < 0 && errno == EINTR) {
            continue;
        }
        if (done <= 0) {
            return;
        }
        written += done;
    }
}

}  // namespace

void log(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    const QByteArray stamp =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toUtf8();
    writeLine(stamp + " ZUL[" + QByteArray::number(getpid()) + "] " + utf8 + '\n');
    openSyslogOnce();
    syslog(LOG_NOTICE, "%s", utf8.constData());

    std::function<void(const QString&)> current;
    {
        std::lock_guard lock(sinkMutex());
        current = sink();
    }
    if (current) {
        current(text);
    }
}

void setLogSink(std::function<void(const QString&)> newSink) {
    std::lock_guard lock(sinkMutex());
    sink() = std::move(newSink);
}

}  // namespace platform
