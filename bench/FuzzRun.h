#pragma once

#include "bench/FuzzSupervisor.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace zul::bench {

// A fuzzing run. Files are made batch by batch: file i is picture
// (random start, i) of the starting pictures, damaged by PictureMutator with
// the random numbers of (random start, i), so the same random start gives the
// same files. Each batch is read by both readers in a child process
// (FuzzSupervisor). A read that was under way when its child crashed or was
// stopped, or when the child's peak passed the heavy mark, is read again
// alone in a child of its own, and that lone read's outcome is the one
// counted: a crash alone is a crash, a read that crashed only beside others
// is counted as such. A file that the import check accepts and the hash
// does not read is a fault of its own ("accepted, not hashed"). Files with a
// fault are kept (with the output of the child that crashed); the others are
// removed after their batch.
class FuzzRun {
public:
    struct Options {
        std::uint64_t count = 10000;
        std::uint64_t randomStart = 0;
        int threads = 3;
        std::uint64_t batchFiles = 250;
        double slowSeconds = 2;
        FuzzSupervisor::Limits limits;
        std::filesystem::path out;
    };

    FuzzRun(Options options, std::vector<std::filesystem::path> pictures, std::string program);

    // Makes and reads the files, printing a line after each batch; stops
    // early after a stop signal.
    void run(std::ostream& log);
    void printSummary(std::ostream& out) const;

private:
    struct ReadRecord {
        bool read = false;
        std::string outcome;
        double wallSeconds = 0;
        double cpuSeconds = 0;
        long peakKiB = 0;
        std::string fault;  // empty: none
    };
    struct FileRecord {
        std::string name;
        std::string picture;
        std::string mutations;
        std::array<ReadRecord, 2> reads;
        bool kept = false;
    };

    std::vector<FuzzBatch::Task> makeBatch(std::uint64_t first, std::uint64_t last);
    void readBatch(std::vector<FuzzBatch::Task> tasks);
    void record(const FuzzSupervisor::Done& done);
    void readUnderWayAtFailure(const std::vector<FuzzBatch::Task>& underWay,
                               const FuzzSupervisor::End& end);
    // Reads `task` in a child of its own; false when that child failed.
    bool readAlone(const FuzzBatch::Task& task);
    void keep(std::uint64_t task, const std::string& fault, const std::string& output);
    void finishBatch(std::uint64_t first, std::uint64_t last);
    ReadRecord& recordOf(std::uint64_t task);
    std::map<std::string, std::size_t> faultCounts() const;

    Options m_options;
    std::vector<std::string> m_pictures;  // their bytes
    std::vector<std::string> m_pictureNames;
    FuzzSupervisor m_supervisor;
    std::vector<FileRecord> m_files;
    std::filesystem::path m_work;
    std::filesystem::path m_kept;
    double m_seconds = 0;
    long m_childPeakKiB = 0;
    std::uint64_t m_children = 0;
};

}  // namespace zul::bench
