#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zul::bench {

// The warm medians library_scan_bench printed.
struct ScanFigures {
    std::vector<std::string> stages;  // in the order printed
    std::map<std::int64_t, std::map<std::string, double>> seconds;
    std::map<std::int64_t, std::string> counts;
    std::optional<double> jdupes;
    std::string jdupesSets;

    // The figures of library_scan_bench's output.
    static ScanFigures parse(const std::string& output);
    // The warm median of stage `name` with hash option `option`, if printed.
    std::optional<double> stage(std::int64_t option, const std::string& name) const;
};

}  // namespace zul::bench
