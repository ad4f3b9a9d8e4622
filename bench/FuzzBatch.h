#pragma once

#include "bench/PictureReads.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zul::bench {

// One child process's share of the fuzzing: each listed file read by its
// reader, on several threads at once as the pools of the hash and of the
// import do. The child tells its parent how far it got through a progress
// file, one line for each event, written whole by one write(2):
//
//   S <task> <start, CLOCK_MONOTONIC nanoseconds>
//   D <task> <wall seconds> <cpu seconds> <peak KiB> <outcome>
//
// (fields separated by tabs). A D line's peak is the process's VmHWM since
// the previous D line: the peak is set back after each, so that a read that
// needs much memory shows in its own line or in those of the reads beside it.
// The parent learns which reads were under way when the child crashed or
// hung from the S lines that have no D line.
class FuzzBatch {
public:
    struct Task {
        std::uint64_t id = 0;
        PictureReads::Reader reader = PictureReads::Reader::Hash;
        std::string path;
    };

    struct Line {
        char event = 0;  // 'S' or 'D'
        std::uint64_t task = 0;
        std::int64_t startNanoseconds = 0;
        PictureReads::Read read;
        long peakKiB = 0;
    };

    static void writeList(const std::filesystem::path& list, const std::vector<Task>& tasks);
    // Reads the listed tasks on `threads` threads; 0 when all were read.
    static int run(const std::filesystem::path& list, const std::filesystem::path& progress,
                   int threads);
    // One progress line (without its newline); its event is 0 when it is none.
    static Line parse(const std::string& line);
};

}  // namespace zul::bench
