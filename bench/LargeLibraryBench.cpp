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
#include "bench/LargeLibraryShapes.h"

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

const char* const kUsage = R"(usage: large_library_bench [options]

Makes two libraries of its own for each number of photos N, and times ZUL on
them, each measured run in a child process of its own:

one size: N photos of one file size, 64x64 24-bit BMPs of random pixels
  (12,342 bytes each): 90% different pictures and 10% byte copies of some of
  them, in 20 folders. Prints the time of `photolibrary import` of the folders
  into a new library; then the duplicate scan of the library stage by stage
  with hash options 0 and 5 (the warm medians of library_scan_bench), beside
  `jdupes -r -q` on the library's Masters/ timed in the same run, and the ratio
  of the exact pass and of the whole scan to jdupes.

near-identical: N copies of one 64x64 24-bit BMP of random pixels, each with
  40 bytes of its pixel data changed by one: every file different, all of one
  size and within a small visual distance of each other. Prints the import
  time; Find Similar over all photos (similarity_run_bench --no-single, its
  first run on the pool); and the scan with the similarity pass
  (library_scan_bench --similar --hash 0): for both the time and the peak
  resident memory of the child.

Every file of a library has one modification time, so the scan's date worker
finds all photos date duplicates (and the scan's similarity pass compares them
all). A table at the end shows the figures by N. A run that fails or runs out
of memory is reported with its exit status or signal, and the benchmark goes
on with the next.

Everything is made in the working folder: the pictures, the libraries, the
children's temporary folders, settings and photo application state (their
XDG_CONFIG_HOME and XDG_DATA_HOME point into it, so the library your
`photolibrary` has open stays open), and each child's output (logs/). Each
N's libraries are removed when they are measured, and the working folder at
the end, unless --keep is given; a kept library can be given to
library_scan_bench or similarity_run_bench as it is.

options:
  --photos LIST          numbers of photos of both libraries, comma separated
                         (default 5000,20000,100000)
  --one-size LIST        numbers of photos of the one-size library alone
  --near-identical LIST  numbers of photos of the near-identical library alone
                         ("none" for either: no such library)
  --random-start N       start value of the pictures' random numbers
                         (default 19); the same value makes the same files
  --runs N               warm scans of each hash option of the one-size
                         library (default 3)
  --memory-limit MiB     address-space limit of each child (default: the
                         machine's memory; 0 for none)
  --folder DIR           the working folder, made or empty (default: a new
                         folder in the temporary folder)
  --keep                 keep the libraries and the working folder
  --help
)";

const std::vector<std::int64_t> kHashOptions = {0, 5};

struct Options {
    std::vector<std::size_t> oneSize{5000, 20000, 100000};
    std::vector<std::size_t> nearIdentical{5000, 20000, 100000};
    std::uint64_t randomStart = 19;
    int runs = 3;
    std::optional<std::uint64_t> memoryLimitMiB;
    fs::path folder;
    bool keep = false;
};

[[noreturn]] void usageError(const std::string& why) {
    std::fprintf(stderr, "large_library_bench: %s\n\n%s", why.c_str(), kUsage);
    std::exit(2);
}

std::uint64_t number(const std::string& option, const std::string& text) {
    std::size_t end = 0;
    std::uint64_t value = 0;
    try {
        value = std::stoull(text, &end);
    } catch (const std::exception&) {
        end = 0;
    }
    if (end == 0 || end != text.size() || text.front() == '-') {
        usageError(option + " needs a number, not \"" + text + "\"");
    }
    return value;
}

std::vector<std::size_t> sizes(const std::string& option, const std::string& text) {
    std::vector<std::size_t> list;
    if (text == "none") {
        return list;
    }
    std::stringstream parts(text);
    for (std::string part; std::getline(parts, part, ',');) {
        const std::uint64_t n = number(option, part);
        if (n < 2) {
            usageError(option + " takes numbers of photos of 2 or more");
        }
        list.push_back(n);
    }
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
    return list;
}

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                usageError(a + " needs a value");
            }
            return argv[++i];
        };
        if (a == "--help") {
            std::fputs(kUsage, stdout);
            std::exit(0);
        } else if (a == "--photos") {
            o.oneSize = o.nearIdentical = sizes(a, value());
        } else if (a == "--one-size") {
            o.oneSize = sizes(a, value());
        } else if (a == "--near-identical") {
            o.nearIdentical = sizes(a, value());
        } else if (a == "--random-start") {
            o.randomStart = number(a, value());
        } else if (a == "--runs") {
            o.runs = static_cast<int>(std::clamp<std::uint64_t>(number(a, value()), 1, 1000));
        } else if (a == "--memory-limit") {
            o.memoryLimitMiB = number(a, value());
        } else if (a == "--folder") {
            o.folder = fs::absolute(value());
        } else if (a == "--keep") {
            o.keep = true;
        } else {
            usageError("unknown argument " + a);
        }
    }
    return o;
}

std::uint64_t machineMemoryBytes() {
    return std::uint64_t(::sysconf(_SC_PHYS_PAGES)) * std::uint64_t(::sysconf(_SC_PAGESIZE));
}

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

// The working folder: made here, or found empty; emptied (and removed when
// made here) at the end unless it is kept.
class WorkingFolder {
public:
    WorkingFolder(fs::path folder, bool keep) : m_keep(keep) {
        if (folder.empty()) {
            std::string pattern =
                (fs::temp_directory_path() / "large-library-bench-XXXXXX").string();
            if (::mkdtemp(pattern.data()) == nullptr) {
                throw std::runtime_error("cannot make a folder in " +
                                         fs::temp_directory_path().string());
            }
            m_path = pattern;
            m_made = true;
        } else if (fs::exists(folder)) {
            if (!fs::is_directory(folder) || !fs::is_empty(folder)) {
                throw std::runtime_error(folder.string() + " is not an empty folder");
            }
            m_path = folder;
        } else {
            fs::create_directories(folder);
            m_path = folder;
            m_made = true;
        }
    }
    ~WorkingFolder() {
        std::error_code ignored;
        if (m_keep) {
            std::printf("\nkept %s\n", m_path.c_str());
        } else if (m_made) {
            fs::remove_all(m_path, ignored);
        } else {
            for (const fs::directory_entry& entry : fs::directory_iterator(m_path, ignored)) {
                fs::remove_all(entry.path(), ignored);
            }
        }
    }
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;
    const fs::path& path() const { return m_path; }
    bool keep() const { return m_keep; }

private:
    fs::path m_path;
    bool m_keep;
    bool m_made = false;
};

// A stop signal came: the benchmark ends after the child it ran.
struct Stopped {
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
    std::string text(int decimals) const {
        return value ? fixed(*value, decimals) : why.empty() ? "-" : why;
    }
    Cell over(const Cell& other) const {
        return value && other.value && *other.value > 0 ? of(*value / *other.value) : Cell{};
    }
};

struct OneSizeRow {
    std::size_t photos = 0;
    Cell import, jdupes;
    std::map<std::int64_t, Cell> exact, whole;
};

struct NearIdenticalRow {
    std::size_t photos = 0;
    Cell import, similarSeconds, similarMiB, scanSeconds, scanMiB;
};

// The warm medians library_scan_bench printed.
struct ScanFigures {
    std::vector<std::string> stages;  // in the order printed
    std::map<std::int64_t, std::map<std::string, double>> seconds;
    std::map<std::int64_t, std::string> counts;
    std::optional<double> jdupes;
    std::string jdupesSets;
};

ScanFigures parseScan(const std::string& output) {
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
            option = std::stoll(line.substr(12));
            figures.counts[option] = line.substr(line.find(':') + 2);
            warm = jdupes = false;
        } else if (line.rfind("jdupes -r -q ", 0) == 0) {
            jdupes = true;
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

std::optional<double> stage(const ScanFigures& f, std::int64_t option, const std::string& name) {
    const auto byOption = f.seconds.find(option);
    if (byOption == f.seconds.end()) {
        return std::nullopt;
    }
    const auto found = byOption->second.find(name);
    return found == byOption->second.end() ? std::nullopt : std::optional(found->second);
}

std::optional<double> firstNumber(const std::string& text, const std::regex& pattern) {
    std::smatch m;
    return std::regex_search(text, m, pattern) ? std::optional(std::stod(m.str(1))) : std::nullopt;
}

double mib(long kib) {
    return kib / 1024.0;
}

class LargeLibraryBench {
public:
    LargeLibraryBench(const Options& options, const WorkingFolder& work)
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

    static std::uint64_t addressSpaceLimit(const Options& o) {
        return o.memoryLimitMiB ? *o.memoryLimitMiB << 20 : machineMemoryBytes();
    }

    static double ownPeakMiB() {
        struct rusage usage {};
        ::getrusage(RUSAGE_SELF, &usage);
        return mib(usage.ru_maxrss);
    }

    static double secondsSince(std::chrono::steady_clock::time_point start) {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    static const Cell& at(const std::map<std::int64_t, Cell>& cells, std::int64_t option) {
        static const Cell none;
        const auto found = cells.find(option);
        return found == cells.end() ? none : found->second;
    }

    fs::path sizeFolder(std::size_t photos, const char* shape) const {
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
        const auto stopIfAsked = [] {
            if (const int signal = zul::bench::ChildRun::stopSignal(); signal != 0) {
                throw Stopped{signal};
            }
        };
        stopIfAsked();
        char prefix[16];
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
        std::vector<std::string> all{ZUL_PHOTOLIBRARY_TOOL};
        all.insert(all.end(), arguments.begin(), arguments.end());
        const auto outcome = child(name, all);
        if (!outcome.succeeded()) {
            reportFailure(("photolibrary " + arguments.front()).c_str(), outcome);
        }
        return outcome.succeeded();
    }

    // Writes the pictures into `folder`/pictures (`write` says what it made)
    // and imports them into a new `library`.
    Cell makeAndImport(const fs::path& folder, const fs::path& library, std::size_t photos,
                       const std::function<std::string(const fs::path&)>& write) {
        const auto start = std::chrono::steady_clock::now();
        const std::string made = write(folder / "pictures");
        std::printf("%s, in %d folders: %.1f s\n", made.c_str(),
                    zul::bench::LargeLibraryShapes::kFolders, secondsSince(start));
        return importPictures(folder / "pictures", library, photos);
    }

    // `photolibrary import` of the folder into a new library, timed.
    Cell importPictures(const fs::path& pictures, const fs::path& library, std::size_t photos) {
        if (!tool("create", {"create", library.string()}) ||
            !tool("open", {"open", library.string()})) {
            return Cell{std::nullopt, "failed"};
        }
        const auto outcome = child("import", {ZUL_PHOTOLIBRARY_TOOL, "import", pictures.string()});
        tool("quit", {"quit"});
        if (!outcome.succeeded()) {
            reportFailure("photolibrary import", outcome);
            return Cell::failed(outcome);
        }
        const std::string said = outcome.lastLines(1);
        std::printf("import: %.2f s (%s)\n", outcome.seconds, said.c_str());
        if (said != "Imported " + std::to_string(photos) + " photos.") {
            std::printf(
                "  not every picture was imported: the figures below are not "
                "comparable\n");
        }
        return Cell::of(outcome.seconds);
    }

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
            for (const std::int64_t option : kHashOptions) {
                row.exact[option] = row.whole[option] = Cell::failed(outcome);
            }
            return;
        }
        const ScanFigures f = parseScan(outcome.output);
        printStages(f);
        for (const std::int64_t option : kHashOptions) {
            const auto exact = stage(f, option, "exact pass");
            const auto whole = stage(f, option, "whole");
            row.exact[option] = exact ? Cell::of(*exact) : Cell{};
            row.whole[option] = whole ? Cell::of(*whole) : Cell{};
            std::printf("  option %lld: %s\n", static_cast<long long>(option),
                        f.counts.count(option) != 0 ? f.counts.at(option).c_str() : "");
        }
        std::printf("  peak memory of the child: %.0f MiB\n", mib(outcome.peakKiB));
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
                const auto seconds = stage(f, option, what);
                std::printf("   option %lld %s", static_cast<long long>(option),
                            seconds ? fixed(*seconds / *f.jdupes, 2).c_str() : "-");
            }
            std::printf("\n");
        }
    }

    static void printStages(const ScanFigures& f) {
        std::printf("  %-18s", "stage");
        for (const std::int64_t option : kHashOptions) {
            std::printf(" %9s %lld", "option", static_cast<long long>(option));
        }
        std::printf("\n");
        for (const std::string& name : f.stages) {
            std::printf("  %-18s", name.c_str());
            for (const std::int64_t option : kHashOptions) {
                const auto seconds = stage(f, option, name);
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
        while (std::getline(lines, line) && line.rfind("run, pool: ", 0) != 0) {
        }
        const auto wall = firstNumber(line, std::regex(R"(wall ([0-9.]+) s)"));
        const auto similar = firstNumber(line, std::regex(R"(([0-9]+) similar photos)"));
        const auto ownPeak = firstNumber(line, std::regex(R"(peak memory ([0-9]+) MiB)"));
        row.similarSeconds = wall ? Cell::of(*wall) : Cell{};
        row.similarMiB = Cell::of(mib(outcome.peakKiB));
        std::printf(
            "Find Similar (similarity_run_bench --no-single): %s s, %s similar photos, "
            "peak %.0f MiB (the run's own measure: %s MiB)\n",
            wall ? fixed(*wall, 2).c_str() : "?",
            similar ? grouped(static_cast<std::uint64_t>(*similar)).c_str() : "?",
            mib(outcome.peakKiB), ownPeak ? fixed(*ownPeak, 0).c_str() : "?");
    }

    void scanWithSimilarity(const fs::path& library, NearIdenticalRow& row) {
        const auto outcome =
            child("scan-similar", {ZUL_LIBRARY_SCAN_BENCH, "--similar", "--hash", "0", "--runs",
                                   "1", "--no-cold", library.string()});
        if (!outcome.succeeded()) {
            reportFailure("scan with the similarity pass (library_scan_bench --similar)", outcome);
            row.scanSeconds = row.scanMiB = Cell::failed(outcome);
            return;
        }
        const ScanFigures f = parseScan(outcome.output);
        const auto whole = stage(f, 0, "whole");
        const auto similarity = stage(f, 0, "similarity pass");
        row.scanSeconds = whole ? Cell::of(*whole) : Cell{};
        row.scanMiB = Cell::of(mib(outcome.peakKiB));
        std::printf(
            "scan with the similarity pass (library_scan_bench --similar --hash 0): "
            "%s s (similarity pass %s s), peak %.0f MiB\n",
            whole ? fixed(*whole, 2).c_str() : "?",
            similarity ? fixed(*similarity, 2).c_str() : "?", mib(outcome.peakKiB));
        std::printf("  %s\n", f.counts.count(0) != 0 ? f.counts.at(0).c_str() : "");
    }

    const Options& m_options;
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
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const Options options = parse(argc, argv);
    zul::bench::ChildRun::passOnStopSignals();
    try {
        const WorkingFolder work(options.folder, options.keep);
        LargeLibraryBench bench(options, work);
        bench.header();
        std::vector<std::size_t> all = options.oneSize;
        all.insert(all.end(), options.nearIdentical.begin(), options.nearIdentical.end());
        std::sort(all.begin(), all.end());
        all.erase(std::unique(all.begin(), all.end()), all.end());
        try {
            for (const std::size_t photos : all) {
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
            return 128 + stopped.signal;
        }
        bench.tables();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "large_library_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
