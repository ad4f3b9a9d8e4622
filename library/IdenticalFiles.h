#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace zul {

// The sets of identical files among many, read side by side within a bounded
// memory (see IdenticalFiles.cpp). Stateless but for the count of chunk
// memory that all calls share; callable from any thread.
class IdenticalFiles {
public:
    // Files compared side by side at most; a larger set is first split by a
    // hash of each file's bytes.
    static constexpr std::size_t kSideBySide = 64;
    // Chunk memory of one identicalFiles call, whatever the number of files,
    // and of all calls together (a call waits for its share).
    static constexpr std::size_t kCallMemory = 8 * 1024 * 1024;
    static constexpr std::size_t kComparisonMemory = 32 * 1024 * 1024;
    // The largest read of the middle of a file.
    static constexpr std::size_t kChunkSize = 512 * 1024;
    // The chunk memory the calls hold now, and the most they held at once
    // since the last reset.
    struct ComparisonMemory {
        std::size_t inUse = 0;
        std::size_t highWater = 0;
    };
    static ComparisonMemory comparisonMemory();
    static void resetComparisonHighWater();

    // What a comparison asks and tells as it reads (either may be unset).
    struct ReadHooks {
        // Asked before each read: true gives up (the call returns no sets).
        std::function<bool()> stopped;
        // The position of the file about to be read.
        std::function<void(std::size_t position)> reading;
    };
    // What one read of the start of a file found.
    struct FileHead {
        bool opened = false;  // a regular file whose head could be read
        std::int64_t size = 0;
        std::uint64_t hash = 0;  // of its first kHeadBytes bytes (all of a smaller file)
    };
    static constexpr std::int64_t kHeadBytes = 64 * 1024;
    static FileHead fileHead(const QString& path);

    // The sets of identical files among `paths`: entry i is the position of
    // the first path whose file is identical to file i (i itself when no
    // earlier one is), or -1 when file i cannot be opened, is not a regular
    // file or fails to read. Asks the user nothing. Empty when stopped.
    static std::vector<std::int64_t> identicalFiles(const std::vector<QString>& paths,
                                                    const ReadHooks& hooks = {});
    // The same, given the head of each file (fileHead, read beforehand, for
    // instance on other threads): only files of equal heads are read again.
    static std::vector<std::int64_t> identicalFilesWithHeads(const std::vector<QString>& paths,
                                                             const std::vector<FileHead>& heads,
                                                             const ReadHooks& hooks = {});
};

}  // namespace zul
