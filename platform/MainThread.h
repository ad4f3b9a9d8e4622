#pragma once

#include <functional>

class QObject;

namespace platform {

// Calls carried to the main thread (the thread of the QCoreApplication).
// Called on the main thread itself, or while no application object exists,
// the function runs at once on the calling thread.
//
// Queued calls from one thread run in the order that thread sent them, also
// when they are mixed with blocking calls and with queued signals to
// main-thread objects: all of them travel through the main thread's one event
// queue. The main thread never waits for another thread, so a blocking call
// cannot lock as long as the main thread serves its events.
class MainThread {
public:
    static bool isMainThread();

    // Runs fn on the main thread and returns once it has run there. An
    // exception that fn throws is thrown again on the calling thread.
    static void invokeBlocking(const std::function<void()>& fn);
    // Queues fn to the main thread and returns at once. An exception that fn
    // throws is logged there.
    static void invokeQueued(std::function<void()> fn);

    // The same, bound to a main-thread object: once `context` is destroyed,
    // calls still waiting for the main thread are dropped (a blocking caller
    // then returns without fn having run).
    static void invokeBlocking(QObject* context, const std::function<void()>& fn);
    static void invokeQueued(QObject* context, std::function<void()> fn);
};

}  // namespace platform
