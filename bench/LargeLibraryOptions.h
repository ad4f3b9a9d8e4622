#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace zul::bench {

// What large_library_bench is asked to do, from its command line.
struct LargeLibraryOptions {
    std::vector<std::size_t> oneSize{5000, 20000, 100000};
    std::vector<std::size_t> nearIdentical{5000, 20000, 100000};
    std::uint64_t randomStart = 19;
    int runs = 3;
    std::optional<std::uint64_t> memoryLimitMiB;
    std::filesystem::path folder;
    bool keep = false;

    // The options of the command line; --help prints the usage and ends the
    // program, a wrong argument ends it with status 2 and the usage.
    static LargeLibraryOptions parse(int argc, char** argv);
};

}  // namespace zul::bench
