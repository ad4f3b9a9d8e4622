#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace zul::bench {

// Runs a program as a child process and measures that run alone: its wall
// time from start to end and its maximum resident set size as the kernel
// reports it when the child is reaped (wait4). Its standard output and error
// go to a log file and are read back. The child gets the environment of this
// process with some variables replaced, and an optional limit of its address
// space, so that a run that needs too much memory fails on its own.
//
// A child's peak includes what this process held when it started the child
// (the kernel counts the parent's pages the child starts from); keep the
// process that starts children small.
class ChildRun {
public:
    struct Outcome {
        double seconds = 0;
        int exitStatus = -1;  // when it exited
        int signal = 0;       // the signal that ended it; 0 when it exited
        long peakKiB = 0;
        std::string output;  // standard output and error, as written

        bool succeeded() const { return signal == 0 && exitStatus == 0; }
        // "exit status 1", "killed by signal 9 (Killed)"; with "out of
        // memory" when the output or the signal says so.
        std::string failure() const;
        // The short form for a table cell: "exit 1", "signal 9".
        std::string shortFailure() const;
        // The last `count` lines of the output.
        std::string lastLines(int count) const;
    };

    // `replaced`: variables set in the child's environment; `addressSpaceBytes`
    // 0 for no limit.
    ChildRun(const std::map<std::string, std::string>& replaced, std::uint64_t addressSpaceBytes);

    // Runs `arguments` (the program's path first) to its end. Throws
    // std::runtime_error when the child cannot be started.
    Outcome run(const std::vector<std::string>& arguments, const std::filesystem::path& log) const;

    // From now on, SIGINT, SIGTERM and SIGHUP are passed on to the running
    // child and remembered; stopSignal() says which came (0: none).
    static void passOnStopSignals();
    static int stopSignal();

private:
    std::vector<std::string> m_environment;
    std::uint64_t m_addressSpaceBytes;
};

}  // namespace zul::bench
