/*
 * Carries function calls to the thread of the QCoreApplication, running them inline when already
 * there or when no application exists. Blocking calls borrow fn and an exception slot by reference
 * and rethrow on the caller; queued calls own a moved copy and log what escapes through runLogged.
 */
#include "platform/MainThread.h"

#include "platform/Log.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <exception>

namespace platform {
namespace {

QObject* mainContext(QObject* context) {
    return context != nullptr ? context : QCoreApplication::instance();
}

void logUncaught(const char* what) {
    log(QStringLiteral("Uncaught exception in a call on the main thread: %1")
            .arg(QString::fromUtf8(what)));
}

// Runs fn and turns whatever escapes it into a log line: nothing may be
// thrown through the event loop.
void runLogged(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const std::exception& e) {
        logUncaught(e.what());
    } catch (...) {
        logUncaught("unknown");
    }
}

}  // namespace

bool MainThread::isMainThread() {
    QCoreApplication* app = QCoreApplication::instance();
    return app == nullptr || QThread::currentThread() == app->thread();
}

void MainThread::invokeBlocking(const std::function<void()>& fn) {
    invokeBlocking(nullptr, fn);
}

void MainThread::invokeQueued(std::function<void()> fn) {
    invokeQueued(nullptr, std::move(fn));
}

void MainThread::invokeBlocking(QObject* context, const std::function<void()>& fn) {
    if (isMainThread()) {
        fn();
        return;
    }
    std::exception_ptr error;
    // Capturing by reference holds only because BlockingQueuedConnection keeps this frame alive
    // until the lambda has run.
    QMetaObject::invokeMethod(
        mainContext(context),
        [&fn, &error] {
            try {
                fn();
            } catch (...) {
                error = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    // error stays empty when fn returned normally or never ran.
    if (error) {
        std::rethrow_exception(error);
    }
}

void MainThread::invokeQueued(QObject* context, std::function<void()> fn) {
    if (isMainThread()) {
        fn();
        return;
    }
    QMetaObject::invokeMethod(
        mainContext(context), [fn = std::move(fn)] { runLogged(fn); }, Qt::QueuedConnection);
}

}  // namespace platform
