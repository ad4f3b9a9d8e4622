#pragma once

#include <signal.h>

#include <cstddef>

namespace platform {

// A stack of its own for the fatal-signal handler (CrashLogWriter) on the
// calling thread, while the object lives. A thread that overflows its stack
// has no room left to run the handler on: without this stack it dies with
// no crash log. Every thread ZUL starts makes one first thing:
//
//     std::thread([this] {
//         const platform::SignalStack signalStack;
//         ...
//     });
//
// The main thread has one from CrashLogWriter::install(). When the memory
// cannot be had the thread goes on without one. The stack given before is
// put back when the object ends; it must end on the thread that made it.
class SignalStack {
public:
    SignalStack();
    ~SignalStack();
    SignalStack(const SignalStack&) = delete;
    SignalStack& operator=(const SignalStack&) = delete;

    // Whether the thread has this stack for its handler.
    bool isInUse() const { return m_memory != nullptr; }

    // What the handler needs to write a log, with room to spare; no less
    // than the system asks for (SIGSTKSZ).
    static std::size_t size();

private:
    void* m_memory = nullptr;
    std::size_t m_mapped = 0;
    stack_t m_previous{};
};

}  // namespace platform
