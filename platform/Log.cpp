#include "platform/Log.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDateTime>

#include <syslog.h>
#include <unistd.h>
#include <cstdio>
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

}  // namespace

void log(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    const QByteArray stamp =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toUtf8();
    std::fprintf(stderr, "%s ZUL[%d] %s\n", stamp.constData(), static_cast<int>(getpid()),
                 utf8.constData());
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
