// ZUL on large libraries it makes itself, for several numbers of photos, so
// that the growth of each figure with the library is visible. Run with --help
// for its usage.
//
// Every measured run is a child process (the `photolibrary` tool, and the
// library_scan_bench and similarity_run_bench programs), so its time and peak
// memory are its own: the peak is the child's maximum resident set size as the
// kernel reports it when the child ends. This program holds no picture and no
// library in memory, so what it adds to a child's peak stays small.
#include "bench/ChildRun.h"
#include "bench/LargeLibraryOptions.h"
#include "bench/LargeLibraryShapes.h"
#include "bench/ScanFigures.h"
#include "bench/WorkingFolder.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using zul::bench::LargeLibraryOptions;
using zul::bench::ScanFigures;
using zul::bench::WorkingFolder;

// These are the values given to library_scan_bench as one comma list (see hashList), and the keys
// of OneSizeRow's exact and whole maps. tables() looks up 0 and 5 by name, so a change here must
// be made there as well.
const std::vector<std::int64_t> kHashOptions = {0, 5};

// The number of physical pages times the page size. It is the children's default address-space
// limit and the memory shown in the header.
std::uint64_t machineMemoryBytes() {
    return std::uint64_t(::sysconf(_SC_PHYS_PAGES)) * std::uint64_t(::sysconf(_SC_PAGESIZE));
}

// A comma goes before each group of three digits, counted from the right. For 1234567 there are 7
// digits: at i=1, (7-1)%3 is 0, so a comma goes there, and again at i=4, giving "1,234,567".
std::string grouped(std::uint64_t n) {
    const std::string digits = std::to_string(n);
    std::string text;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) {
            text += ',';
        }
        text += digits[i];
    }
    return text;
}

std::string fixed(double value, int decimals) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// Searches the PATH entries in order; an empty entry means the current folder. The first match
// that is executable and not a folder wins. An empty result means not found, and header and
// scanOneSize treat that as no jdupes.
std::string findOnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path != nullptr ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');) {
        const fs::path candidate = fs::path(folder.empty() ? "." : folder) / program;
        if (::access(candidate.c_str(), X_OK) == 0 && !fs::is_directory(candidate)) {
            return candidate.string();
        }
    }
    return {};
}

// The indent goes at the start and after every newline, so text that ends in a newline also ends
// with a bare indent.
std::string indented(const std::string& text, const char* indent) {
    std::string out = indent;
    for (const char c : text) {
        out += c;
        if (c == '\n') {
            out += indent;
        }
    }
    return out;
}

// A stop signal came: the benchmark ends after the child it ran.
struct Stopped {
    // child() throws it and main catches it, prints the tables of the rows already finished, and
    // exits with 128 plus this signal.
    int signal;
};

// A figure of the table: a value, or why there is none.
struct Cell {
    std::optional<double> value;
    std::string why;  // "" when not run

    static Cell of(double v) { return Cell{v, {}}; }
    static Cell failed(const zul::bench::ChildRun::Outcome& o) {
        return Cell{std::nullopt, o.shortFailure()};
    }
    // A value is printed with the given decimals. A failure prints its reason, and a cell that was
    // never run prints "-".
    std::string text(int decimals) const {
        return value ? fixed(*value, decimals) : why.empty() ? "-" : why;
    }
    // A ratio is made only when both cells hold values and the divisor is positive; otherwise the
    // result is an empty cell that prints "-". For example, 1.2 over 0.6 gives 2.00.
    Cell over(const Cell& other) const {
        return value && other.value && *other.value > 0 ? of(*value / *other.value) : Cell{};
    }
};

struct OneSizeRow {
    std::size_t photos = 0;
    Cell import, jdupes;
    // Both maps are keyed by the hash option passed to library_scan_bench.
    std::map<std::int64_t, Cell> exact, whole;
};

struct NearIdenticalRow {
    std::size_t photos = 0;
    Cell import, similarSeconds, similarMiB, scanSeconds, scanMiB;
};

// Parses the first capture group of the first match as a double; no match gives nullopt.
std::optional<double> firstNumber(const std::string& text, const std::regex& pattern) {
    std::smatch m;
    return std::regex_search(text, m, pattern) ? std::optional(std::stod(m.str(1))) : std::nullopt;
}

double mib(long kib) {
    return kib / 1024.0;
}

class LargeLibraryBench {
public:
    // m_children is built with an environment whose home folders childEnvironment creates at once.
    // The logs and tmp folders are made in the body, before any child runs, so TMPDIR already
    // exists when a child reads it.
    LargeLibraryBench(const LargeLibraryOptions& options, const WorkingFolder& work)
        : m_options(options),
          m_work(work),
          m_children(childEnvironment(work.path()), addressSpaceLimit(options)),
          m_shapes(options.randomStart),
          m_jdupes(findOnPath("jdupes")) {
        fs::create_directories(work.path() / "logs");
        fs::create_directories(work.path() / "tmp");
    }

    void header() const {
        std::printf("large_library_bench: random start %llu; %u cores, %s MiB of memory\n",
                    static_cast<unsigned long long>(m_options.randomStart),
                    std::thread::hardware_concurrency(),
                    grouped(machineMemoryBytes() >> 20).c_str());
        std::printf("working folder %s\n", m_work.path().c_str());
        // A limit of 0 is printed as "none".
        const std::uint64_t limit = addressSpaceLimit(m_options);
        std::printf("children's address-space limit: %s\n",
                    limit == 0 ? "none" : (grouped(limit >> 20) + " MiB").c_str());
        std::printf("jdupes: %s\n",
                    m_jdupes.empty() ? "not on PATH: no ratio to it" : m_jdupes.c_str());
        std::printf(
            "peak memory: the child's maximum resident set (this program's %.1f MiB "
            "included)\n",
            ownPeakMiB());
    }

    // The row is kept even when the import fails, so its failure text still shows in the table.
    // The scan runs only when the import produced a time. The size's folder is removed afterwards
    // unless the working folder is kept.
    void oneSize(std::size_t photos) {
        OneSizeRow row;
        row.photos = photos;
        const fs::path folder = sizeFolder(photos, "one-size");
        std::printf("\n== %s photos of one size ==\n", grouped(photos).c_str());
        const fs::path library = folder / "OneSize.photolibrary";
        row.import = makeAndImport(folder, library, photos, [&](const fs::path& pictures) {
            const auto made = m_shapes.writeOneSize(pictures, photos);
            return "made " + grouped(made.different) + " different pictures and " +
                   grouped(made.copies) + " copies, " +
                   grouped(zul::bench::LargeLibraryShapes::kFileBytes) + " bytes each";
        });
        if (row.import.value) {
            scanOneSize(library, row);
        }
        m_oneSize.push_back(row);
        removeUnlessKept(folder);
    }

    // Same order as oneSize. Both Find Similar and the similarity scan run only after a successful
    // import.
    void nearIdentical(std::size_t photos) {
        NearIdenticalRow row;
        row.photos = photos;
        const fs::path folder = sizeFolder(photos, "near-identical");
        std::printf("\n== %s near-identical photos ==\n", grouped(photos).c_str());
        const fs::path library = folder / "NearIdentical.photolibrary";
        row.import = makeAndImport(folder, library, photos, [&](const fs::path& pictures) {
            m_shapes.writeNearIdentical(pictures, photos);
            return "made " + grouped(photos) + " copies of one picture, each with " +
                   std::to_string(zul::bench::LargeLibraryShapes::kChangedBytes) +
                   " bytes changed by one";
        });
        if (row.import.value) {
            findSimilar(library, row);
            scanWithSimilarity(library, row);
        }
        m_nearIdentical.push_back(row);
        removeUnlessKept(folder);
    }

    void tables() const {
        if (!m_oneSize.empty()) {
            std::printf(
                "\none size (seconds; scans: warm medians; ratios to jdupes -r -q on "
                "Masters/):\n");
            std::printf("%9s %9s %9s %9s %9s %9s %9s %9s %9s %9s %9s\n", "photos", "import",
                        "exact 0", "exact 5", "jdupes", "ex0/jd", "ex5/jd", "scan 0", "scan 5",
                        "scan0/jd", "scan5/jd");
            for (const OneSizeRow& r : m_oneSize) {
                // The keys 0 and 5 must match kHashOptions; any missing key reads as an empty cell
                // through at().
                const Cell& e0 = at(r.exact, 0);
                const Cell& e5 = at(r.exact, 5);
                const Cell& w0 = at(r.whole, 0);
                const Cell& w5 = at(r.whole, 5);
                std::printf("%9s %9s %9s %9s %9s %9s %9s %9s %9s %9s %9s\n",
                            grouped(r.photos).c_str(), r.import.text(2).c_str(), e0.text(3).c_str(),
                            e5.text(3).c_str(), r.jdupes.text(3).c_str(),
                            e0.over(r.jdupes).text(2).c_str(), e5.over(r.jdupes).text(2).c_str(),
                            w0.text(3).c_str(), w5.text(3).c_str(),
                            w0.over(r.jdupes).text(2).c_str(), w5.over(r.jdupes).text(2).c_str());
            }
        }
        if (!m_nearIdentical.empty()) {
            std::printf("\nnear-identical (seconds; peak resident memory of the child in MiB):\n");
            std::printf("%9s %9s %9s %9s %9s %9s\n", "photos", "import", "similar", "MiB",
                        "scan+sim", "MiB");
            for (const NearIdenticalRow& r : m_nearIdentical) {
                std::printf("%9s %9s %9s %9s %9s %9s\n", grouped(r.photos).c_str(),
                            r.import.text(2).c_str(), r.similarSeconds.text(2).c_str(),
                            r.similarMiB.text(0).c_str(), r.scanSeconds.text(2).c_str(),
                            r.scanMiB.text(0).c_str());
            }
            std::printf(
                "(similar: Find Similar over all photos; scan+sim: the scan with the "
                "similarity pass)\n");
        }
    }

private:
    // The XDG homes and TMPDIR point inside the working folder, so the children keep their
    // settings, data, cache and temporary files there. The folders are made here, when the
    // environment is built.
    static std::map<std::string, std::string> childEnvironment(const fs::path& work) {
        std::map<std::string, std::string> variables;
        const std::pair<const char*, const char*> homes[] = {{"XDG_CONFIG_HOME", "config"},
                                                             {"XDG_DATA_HOME", "data"},
                                                             {"XDG_CACHE_HOME", "cache"},
                                                             {"XDG_STATE_HOME", "state"}};
        for (const auto& [name, sub] : homes) {
            const fs::path folder = work / "home" / sub;
            fs::create_directories(folder);
            variables[name] = folder.string();
        }
        variables["TMPDIR"] = (work / "tmp").string();
        return variables;
    }

    static std::uint64_t addressSpaceLimit(const LargeLibraryOptions& o) {
        // MiB become bytes by a shift of 20, so 8192 MiB gives 8,589,934,592 bytes. Without the
        // option, the limit is the machine's physical memory.
        return o.memoryLimitMiB ? *o.memoryLimitMiB << 20 : machineMemoryBytes();
    }

    static double ownPeakMiB() {
        struct rusage usage {};
        ::getrusage(RUSAGE_SELF, &usage);
        // On Linux ru_maxrss is in KiB, which mib turns into MiB.
        return mib(usage.ru_maxrss);
    }

    static double secondsSince(std::chrono::steady_clock::time_point start) {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    static const Cell& at(const std::map<std::int64_t, Cell>& cells, std::int64_t option) {
        // A missing option returns this shared empty cell by reference, so a lookup never inserts
        // into the const map.
        static const Cell none;
        const auto found = cells.find(option);
        return found == cells.end() ? none : found->second;
    }

    fs::path sizeFolder(std::size_t photos, const char* shape) const {
        // For example, 10000 photos of shape "one-size" go to <work>/10000-one-size.
        const fs::path folder = m_work.path() / (std::to_string(photos) + "-" + shape);
        fs::create_directories(folder);
        return folder;
    }

    void removeUnlessKept(const fs::path& folder) const {
        if (!m_work.keep()) {
            fs::remove_all(folder);
        }
    }

    // Runs a child; its output goes to logs/NN-name.log.
    zul::bench::ChildRun::Outcome child(const std::string& name,
                                        const std::vector<std::string>& arguments) {
        // The check runs before and after each child. When it fires after a child, that child's
        // outcome is dropped and the benchmark unwinds to main.
        const auto stopIfAsked = [] {
            if (const int signal = zul::bench::ChildRun::stopSignal(); signal != 0) {
                throw Stopped{signal};
            }
        };
        stopIfAsked();
        char prefix[16];
        // The counter runs over the whole benchmark, so the logs sort in the order the children
        // ran, as in 001-create.log and 002-open.log.
        std::snprintf(prefix, sizeof prefix, "%03d-", ++m_runs);
        auto outcome = m_children.run(arguments, m_work.path() / "logs" / (prefix + name + ".log"));
        stopIfAsked();
        return outcome;
    }

    static void reportFailure(const char* what, const zul::bench::ChildRun::Outcome& o) {
        std::printf("%s failed: %s\n", what, o.failure().c_str());
        if (!o.output.empty()) {
            std::printf("%s\n", indented(o.lastLines(5), "    | ").c_str());
        }
    }

    // A photolibrary command whose time is not measured.
    bool tool(const std::string& name, const std::vector<std::string>& arguments) {
        // The photolibrary tool's path heads the argument list, so `arguments` holds only the
        // command and its operands.
        std::vector<std::string> all{ZUL_PHOTOLIBRARY_TOOL};
        all.insert(all.end(), arguments.begin(), arguments.end());
        const auto outcome = child(name, all);
        if (!outcome.succeeded()) {
            // arguments.front() is the command name, so `arguments` must not be empty.
            reportFailure(("photolibrary " + arguments.front()).c_str(), outcome);
        }
        return outcome.succeeded();
    }

    // Writes the pictures into `folder`/pictures (`write` says what it made)
    // and imports them into a new `library`.
    Cell makeAndImport(const fs::path& folder, const fs::path& library, std::size_t photos,
                       const std::function<std::string(const fs::path&)>& write) {
        // The writing happens in this process and is timed only by wall clock for the progress
        // line. Only the import that follows goes into the table.
        const auto start = std::chrono::steady_clock::now();
        const std::string made = write(folder / "pictures");
        std::printf("%s, in %d folders: %.1f s\n", made.c_str(),
                    zul::bench::LargeLibraryShapes::kFolders, secondsSince(start));
        return importPictures(folder / "pictures", library, photos);
    }

    // `photolibrary import` of the folder into a new library, timed.
    Cell importPictures(const fs::path& pictures, const fs::path& library, std::size_t photos) {
        // The library is created and opened by separate untimed commands. A failure of either
        // stops before the import, and the cell reads "failed".
        if (!tool("create", {"create", library.string()}) ||
            !tool("open", {"open", library.string()})) {
            return Cell{std::nullopt, "failed"};
        }
        const auto outcome = child("import", {ZUL_PHOTOLIBRARY_TOOL, "import", pictures.string()});
        // Quit is run before the import's outcome is checked, so it happens whether the import
        // succeeded or not.
        tool("quit", {"quit"});
        if (!outcome.succeeded()) {
            reportFailure("photolibrary import", outcome);
            return Cell::failed(outcome);
        }
        const std::string said = outcome.lastLines(1);
        std::printf("import: %.2f s (%s)\n", outcome.seconds, said.c_str());
        // The tool's last line is compared with the exact text. A shortfall only warns, and the
        // time is still recorded.
        if (said != "Imported " + std::to_string(photos) + " photos.") {
            std::printf(
                "  not every picture was imported: the figures below are not "
                "comparable\n");
        }
        return Cell::of(outcome.seconds);
    }

    // With kHashOptions {0, 5}, this gives "0,5".
    std::string hashList() const {
        std::string list;
        for (const std::int64_t option : kHashOptions) {
            list += (list.empty() ? "" : ",") + std::to_string(option);
        }
        return list;
    }

    void scanOneSize(const fs::path& library, OneSizeRow& row) {
        const std::vector<std::string> arguments = {
            ZUL_LIBRARY_SCAN_BENCH,         "--hash",    hashList(),      "--runs",
            std::to_string(m_options.runs), "--no-cold", library.string()};
        const auto outcome = child("scan", arguments);
        std::printf("scan (library_scan_bench --hash %s --runs %d --no-cold), warm medians:\n",
                    hashList().c_str(), m_options.runs);
        if (!outcome.succeeded()) {
            reportFailure("  library_scan_bench", outcome);
            // Every option's exact and whole cells get the failure's short text, so both table
            // columns show why.
            for (const std::int64_t option : kHashOptions) {
                row.exact[option] = row.whole[option] = Cell::failed(outcome);
            }
            return;
        }
        const ScanFigures f = ScanFigures::parse(outcome.output);
        printStages(f);
        for (const std::int64_t option : kHashOptions) {
            const auto exact = f.stage(option, "exact pass");
            const auto whole = f.stage(option, "whole");
            // A stage missing from the output leaves an empty cell, which prints "-".
            row.exact[option] = exact ? Cell::of(*exact) : Cell{};
            row.whole[option] = whole ? Cell::of(*whole) : Cell{};
            std::printf("  option %lld: %s\n", static_cast<long long>(option),
                        f.counts.count(option) != 0 ? f.counts.at(option).c_str() : "");
        }
        std::printf("  peak memory of the child: %.0f MiB\n", mib(outcome.peakKiB));
        // jdupes is looked for on this process's PATH, but its time is read from the scan bench's
        // output, so a ratio needs both.
        if (m_jdupes.empty()) {
            std::printf("  jdupes is not on PATH: no ratio\n");
            return;
        }
        if (!f.jdupes) {
            std::printf("  jdupes gave no time: no ratio\n");
            return;
        }
        row.jdupes = Cell::of(*f.jdupes);
        std::printf("  jdupes -r -q Masters/: %.3f s (%s)\n", *f.jdupes, f.jdupesSets.c_str());
        for (const char* what : {"exact pass", "whole"}) {
            std::printf("  %-10s / jdupes:", what);
            for (const std::int64_t option : kHashOptions) {
                const auto seconds = f.stage(option, what);
                // A ratio above 1 means the stage took longer than jdupes. For example, 0.900 s
                // over 0.300 s prints 3.00.
                std::printf("   option %lld %s", static_cast<long long>(option),
                            seconds ? fixed(*seconds / *f.jdupes, 2).c_str() : "-");
            }
            std::printf("\n");
        }
    }

    static void printStages(const ScanFigures& f) {
        std::printf("  %-18s", "stage");
        for (const std::int64_t option : kHashOptions) {
            // Each header cell is a space, "option" right-aligned in 9, a space and the option: 12
            // characters for a one-digit option. That matches the " %11s" of the rows below.
            std::printf(" %9s %lld", "option", static_cast<long long>(option));
        }
        std::printf("\n");
        for (const std::string& name : f.stages) {
            std::printf("  %-18s", name.c_str());
            for (const std::int64_t option : kHashOptions) {
                const auto seconds = f.stage(option, name);
                std::printf(" %11s", seconds ? fixed(*seconds, 3).c_str() : "-");
            }
            std::printf("\n");
        }
    }

    void findSimilar(const fs::path& library, NearIdenticalRow& row) {
        const auto outcome = child("find-similar", {ZUL_SIMILARITY_RUN_BENCH, "--no-single",
                                                    "--hashes", "2", library.string()});
        if (!outcome.succeeded()) {
            reportFailure("Find Similar (similarity_run_bench --no-single)", outcome);
            row.similarSeconds = row.similarMiB = Cell::failed(outcome);
            return;
        }
        std::string line;
        std::stringstream lines(outcome.output);
        // Lines are skipped up to the one that starts with "run, pool: ". If none does, the last
        // failed getline leaves `line` empty, every number below is nullopt and prints "?".
        while (std::getline(lines, line) && line.rfind("run, pool: ", 0) != 0) {
        }
        const auto wall = firstNumber(line, std::regex(R"(wall ([0-9.]+) s)"));
        const auto similar = firstNumber(line, std::regex(R"(([0-9]+) similar photos)"));
        const auto ownPeak = firstNumber(line, std::regex(R"(peak memory ([0-9]+) MiB)"));
        row.similarSeconds = wall ? Cell::of(*wall) : Cell{};
        // The table's memory is the kernel's peak for the child. The run's own peak figure is
        // printed only beside it.
        row.similarMiB = Cell::of(mib(outcome.peakKiB));
        std::printf(
            "Find Similar (similarity_run_bench --no-single): %s s, %s similar photos, "
            "peak %.0f MiB (the run's own measure: %s MiB)\n",
            wall ? fixed(*wall, 2).c_str() : "?",
            similar ? grouped(static_cast<std::uint64_t>(*similar)).c_str() : "?",
            mib(outcome.peakKiB), ownPeak ? fixed(*ownPeak, 0).c_str() : "?");
    }

    void scanWithSimilarity(const fs::path& library, NearIdenticalRow& row) {
        // A single warm run with hash option 0; only the "whole" stage goes into the table, and
        // the similarity pass is printed beside it.
        const auto outcome =
            child("scan-similar", {ZUL_LIBRARY_SCAN_BENCH, "--similar", "--hash", "0", "--runs",
                                   "1", "--no-cold", library.string()});
        if (!outcome.succeeded()) {
            reportFailure("scan with the similarity pass (library_scan_bench --similar)", outcome);
            row.scanSeconds = row.scanMiB = Cell::failed(outcome);
            return;
        }
        const ScanFigures f = ScanFigures::parse(outcome.output);
        const auto whole = f.stage(0, "whole");
        const auto similarity = f.stage(0, "similarity pass");
        row.scanSeconds = whole ? Cell::of(*whole) : Cell{};
        row.scanMiB = Cell::of(mib(outcome.peakKiB));
        std::printf(
            "scan with the similarity pass (library_scan_bench --similar --hash 0): "
            "%s s (similarity pass %s s), peak %.0f MiB\n",
            whole ? fixed(*whole, 2).c_str() : "?",
            similarity ? fixed(*similarity, 2).c_str() : "?", mib(outcome.peakKiB));
        std::printf("  %s\n", f.counts.count(0) != 0 ? f.counts.at(0).c_str() : "");
    }

    // Both are held by reference, so the options and the working folder must outlive the bench, as
    // they do in main.
    const LargeLibraryOptions& m_options;
    const WorkingFolder& m_work;
    zul::bench::ChildRun m_children;
    zul::bench::LargeLibraryShapes m_shapes;
    std::string m_jdupes;
    int m_runs = 0;
    std::vector<OneSizeRow> m_oneSize;
    std::vector<NearIdenticalRow> m_nearIdentical;
};

}  // namespace

int main(int argc, char** argv) {
    // Line buffering makes each progress line appear as soon as it is printed, even when stdout is
    // a pipe or a file.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const LargeLibraryOptions options = LargeLibraryOptions::parse(argc, argv);
    // The signal handling is set up before any child can start.
    zul::bench::ChildRun::passOnStopSignals();
    try {
        const WorkingFolder work(options.folder, options.keep);
        LargeLibraryBench bench(options, work);
        bench.header();
        // The sizes of both shapes are merged, sorted and deduplicated, so each size runs its
        // one-size case and then its near-identical case before the next larger size.
        std::vector<std::size_t> all = options.oneSize;
        all.insert(all.end(), options.nearIdentical.begin(), options.nearIdentical.end());
        std::sort(all.begin(), all.end());
        all.erase(std::unique(all.begin(), all.end()), all.end());
        try {
            for (const std::size_t photos : all) {
                // binary_search needs options.oneSize and options.nearIdentical in ascending
                // order.
                if (std::binary_search(options.oneSize.begin(), options.oneSize.end(), photos)) {
                    bench.oneSize(photos);
                }
                if (std::binary_search(options.nearIdentical.begin(), options.nearIdentical.end(),
                                       photos)) {
                    bench.nearIdentical(photos);
                }
            }
        } catch (const Stopped& stopped) {
            std::printf("\nstopped by signal %d (%s)\n", stopped.signal,
                        ::strsignal(stopped.signal));
            bench.tables();
            // For example, SIGINT (2) gives exit status 130.
            return 128 + stopped.signal;
        }
        bench.tables();
    } catch (const std::exception& e) {
        // Failures here, from the working folder, the bench's constructor or the filesystem, end
        // the program before the tables are printed.
        std::fprintf(stderr, "large_library_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
