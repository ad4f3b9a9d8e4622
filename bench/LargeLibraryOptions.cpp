/*
 * Turns large_library_bench's command line into LargeLibraryOptions. parse walks argv once, and
 * each option overwrites what earlier ones set; numeric text goes to number and photo-count lists
 * go to sizes. Any wrong argument goes through usageError, which prints the reason and the usage
 * to stderr and ends the program with status 2. --help prints the usage to stdout and ends with
 * status 0. An option that is not given keeps the default from the struct's member initialisers.
 */
#include "bench/LargeLibraryOptions.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <string>

namespace zul::bench {
namespace {

namespace fs = std::filesystem;

// Printed whole by --help and after every usage error; its option list matches what parse accepts.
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

[[noreturn]] void usageError(const std::string& why) {
    std::fprintf(stderr, "large_library_bench: %s\n\n%s", why.c_str(), kUsage);
    std::exit(2);
}

// Accepts only text that stoull consumes to its end: "12x" stops after 2 of 3 characters, and ""
// or "abc" leave end at 0, so all are rejected. An out-of-range value makes stoull throw, which is
// turned into the same rejection. A leading minus is refused outright because stoull would wrap
// "-1" to the largest 64-bit value.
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

// Example: "20000,5000,5000" gives {5000, 20000}, since the list is sorted and duplicates are
// dropped. An empty part, as in "5000,,20000", fails in number. "none" yields an empty list,
// meaning no library of that kind.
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

}  // namespace

LargeLibraryOptions LargeLibraryOptions::parse(int argc, char** argv) {
    LargeLibraryOptions o;
    // The value lambda consumes the next argument by advancing i, so the loop does not read it
    // again as an option. An option given last with nothing after it is a usage error.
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
            // Both lists get the same parsed values. A later --one-size or --near-identical still
            // replaces its own list, while a later --photos replaces both again.
            o.oneSize = o.nearIdentical = sizes(a, value());
        } else if (a == "--one-size") {
            o.oneSize = sizes(a, value());
        } else if (a == "--near-identical") {
            o.nearIdentical = sizes(a, value());
        } else if (a == "--random-start") {
            o.randomStart = number(a, value());
        } else if (a == "--runs") {
            // The count is clamped rather than rejected: 0 becomes 1 and 5000 becomes 1000.
            o.runs = static_cast<int>(std::clamp<std::uint64_t>(number(a, value()), 1, 1000));
        } else if (a == "--memory-limit") {
            // Stored as given, so an explicit 0 is kept as a value and stays distinct from no
            // option at all, which leaves the optional empty.
            o.memoryLimitMiB = number(a, value());
        } else if (a == "--folder") {
            // Made absolute against the working directory at parse time, so a later change of
            // directory does not move it.
            o.folder = fs::absolute(value());
        } else if (a == "--keep") {
            o.keep = true;
        } else {
            usageError("unknown argument " + a);
        }
    }
    return o;
}

}  // namespace zul::bench
