#pragma once

#include <QString>

namespace platform {

// Writes a crash log when the process dies of a fatal signal (SIGSEGV,
// SIGBUS, SIGFPE, SIGILL, SIGABRT; std::terminate ends in SIGABRT).
//
// install() runs first thing in main(): it makes the log folder if it is
// missing, opens it, renders every fixed line of a log and loads what the
// backtrace needs, then installs the handler. The handler itself only calls
// async-signal-safe functions on what was prepared (clock_gettime, openat,
// write, backtrace_symbols_fd, close): it writes one log named
// "<CFBundleName>_<yyyy-MM-dd-HHmmss>_<host>.crash" holding the signal, the
// time, the version, the thread and a backtrace, then restores the signal's
// default action and raises it again, so the process ends with the status
// (and core dump) the signal gives. A second fatal signal on another thread
// waits for the first log; one on the same thread ends the process at once.
class CrashLogWriter {
public:
    // False (logged) when the folder cannot be made or opened; the signals
    // then keep their default action.
    static bool install();

    // "<user domain's Library>/Logs/DiagnosticReports".
    static QString logFolder();
};

}  // namespace platform
