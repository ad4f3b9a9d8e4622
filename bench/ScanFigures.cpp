/*
 * Reads another bench's printed text line by line. A "hash option N" line opens option N and keeps
 * the text after its colon as that option's count. A "jdupes -r -q" line opens the jdupes section,
 * and "  warm" and "  cold" lines switch between median lines that are kept and lines that are
 * skipped. Stage lines count only inside a warm section of an open option, and stage() looks the
 * stored medians up afterwards.
 */
#include "bench/ScanFigures.h"

#include <algorithm>
#include <regex>
#include <sstream>

namespace zul::bench {

ScanFigures ScanFigures::parse(const std::string& output) {
    // Four spaces, a stage name, spaces, then seconds: "    hashing   1.250 s" gives hashing and
    // 1.25.
    static const std::regex stageLine(R"(^    (\S.*?) +([0-9.]+) s)");
    static const std::regex number(R"([0-9]+(\.[0-9]+)?)");
    ScanFigures figures;
    std::int64_t option = -1;
    bool warm = false;
    bool jdupes = false;
    std::stringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (line.rfind("hash option ", 0) == 0) {
            // 12 is the length of "hash option "; stoll stops at the colon and throws when no
            // number follows.
            option = std::stoll(line.substr(12));
            figures.counts[option] = line.substr(line.find(':') + 2);
            // Every new option starts outside a warm section, so the previous section's state does
            // not carry over.
            warm = jdupes = false;
        } else if (line.rfind("jdupes -r -q ", 0) == 0) {
            jdupes = true;
            // Option -1 keeps stage lines under jdupes from landing in the last option.
            option = -1;
            figures.jdupesSets = line.substr(line.rfind(": ") + 2);
        } else if (line.rfind("  warm", 0) == 0) {
            warm = true;
            if (jdupes && std::regex_search(line, m, number)) {
                figures.jdupes = std::stod(m.str());
            }
        } else if (line.rfind("  cold", 0) == 0) {
            warm = false;
        } else if (warm && option >= 0 && std::regex_search(line, m, stageLine)) {
            const std::string stage = m.str(1);
            if (std::find(figures.stages.begin(), figures.stages.end(), stage) ==
                figures.stages.end()) {
                figures.stages.push_back(stage);
            }
            figures.seconds[option][stage] = std::stod(m.str(2));
        }
    }
    return figures;
}

std::optional<double> ScanFigures::stage(std::int64_t option, const std::string& name) const {
    const auto byOption = seconds.find(option);
    if (byOption == seconds.end()) {
        return std::nullopt;
    }
    const auto found = byOption->second.find(name);
    return found == byOption->second.end() ? std::nullopt : std::optional(found->second);
}

}  // namespace zul::bench
