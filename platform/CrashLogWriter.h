#pragma once

#include <QString>

#include <chrono>

namespace platform {

// Writes a crash log when the process dies of a fatal signal (SIGSEGV,
// SIGBUS, SIGFPE, SIGILL, SIGABRT; std::terminate ends in SIGABRT).
//
// install() runs first thing in main(): it makes the log folder if it is
// missing, opens it, renders every fixed line of a log and loads what the
// backtrace needs, then installs the handler. The handler itself only calls
// async-signal-safe functions on what was prepared (clock_gettime, openat,
// write, backtrace, backtrace_symbols_fd, close, clock_nanosleep, sigaction,
// raise, and mkdir and open when the folder has gone; backtrace is safe here
// because install() has already loaded its unwinder): it writes one log named
// "<CFBundleName>_<yyyy-MM-dd-HHmmss>_<host>.crash" holding the signal, the
// time, the version, the thread and a backtrace, then restores the signal's
// default action and raises it again, so the process ends with the status
// (and core dump) the signal gives. The signal line names the faulting
// address, or, for a signal that another process (or the process itself)
// sent, the sender's process and user id. A second fatal signal on another
// thread waits for the first log, at most ten seconds, then ends the process
// with its own signal; one on the same thread ends the process at once.
// A log folder removed after install() is made again for the log. The
// handler runs on a stack of its own, so that a stack overflow is written up
// too: the main thread's comes from install(), every other thread ZUL starts
// makes one (SignalStack).
class CrashLogWriter {
public:
    // False (logged) when the folder cannot be made or opened; the signals
    // then keep their default action.
    static bool install();

    // "<user domain's Library>/Logs/DiagnosticReports".
    static QString logFolder();

    // How long a second crashing thread waits for the first one's log (ten
    // seconds). Tests shorten it.
    static void setSecondCrashWait(std::chrono::seconds wait);
};

}  // namespace platform
