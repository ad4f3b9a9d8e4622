#pragma once

#include <functional>

namespace platform {

// Calls carried to the main thread (the thread of the QCoreApplication).
// Called on the main thread itself, or while no application object exists,
// the function runs at once on the calling thread.
class MainThread {
public:
    static bool isMainThread();
    // Runs fn on the main thread and returns once it has run there.
    static void invokeBlocking(const std::function<void()>& fn);
    // Queues fn to the main thread and returns at once; queued calls run in
    // the order they were sent.
    static void invokeQueued(std::function<void()> fn);
};

}  // namespace platform
