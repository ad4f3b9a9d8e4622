#pragma once

#include "bench/FuzzBatch.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zul::bench {

// Runs a FuzzBatch in a child process (this program again, with --batch) and
// watches it: it follows the child's progress file, stops the child when a
// read runs past the hang limit or the child's resident memory passes the
// memory limit, and tells afterwards which reads ended, which were under way
// when the child ended, and which were under way when the process's peak
// went past the heavy mark. A crash or a hang costs the child, never this
// process.
class FuzzSupervisor {
public:
    struct Limits {
        double hangSeconds = 10;
        long memoryLimitKiB = 4L << 20;
        long heavyKiB = 1L << 20;
    };

    struct Done {
        std::uint64_t task = 0;
        PictureReads::Read read;
        long peakKiB = 0;
    };

    struct End {
        std::vector<Done> done;
        // Started but not done when the child ended.
        std::vector<std::uint64_t> underWay;
        // Under way past the hang limit; the child was stopped for them.
        std::vector<std::uint64_t> hung;
        // Under way (or just done) when the peak passed the heavy mark.
        std::vector<std::uint64_t> heavy;
        bool overMemoryLimit = false;
        bool stopped = false;  // by a stop signal to this process
        int exitStatus = -1;
        int signal = 0;
        long childPeakKiB = 0;  // the largest VmRSS seen of the child
        std::string output;     // the child's standard output and error

        bool crashed() const {
            return hung.empty() && !overMemoryLimit && !stopped && (signal != 0 || exitStatus != 0);
        }
        // "exit 1", "signal 6 (Aborted)", "hang", "memory limit".
        std::string how() const;
    };

    FuzzSupervisor(std::string program, std::filesystem::path work, Limits limits);

    // Reads `tasks` in a child on `threads` threads, to its end. With
    // `stacksOnHang`, the output of a child stopped for a hang ends with the
    // stacks of its threads.
    End run(const std::vector<FuzzBatch::Task>& tasks, int threads,
            bool stacksOnHang = false) const;

    // From now on SIGINT and SIGTERM stop the running child and are
    // remembered: stopRequested() tells.
    static void catchStopSignals();
    static bool stopRequested();

private:
    std::string m_program;
    std::filesystem::path m_work;
    Limits m_limits;
};

}  // namespace zul::bench
