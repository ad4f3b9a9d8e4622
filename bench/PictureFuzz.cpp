// Damaged and forged pictures against the visual hash's decoder and the
// import check. Run with --help for its usage.
//
// The run makes its files from valid pictures (its own, or a folder's),
// reads each with both readers in child processes of this program on several
// threads, and keeps the files that crash, hang, pass the memory marks or take
// long, so that one can be read again alone with --replay. See FuzzRun for
// how a fault is told from the reads beside it.
#include "bench/FuzzBatch.h"
#include "bench/FuzzPictures.h"
#include "bench/FuzzRun.h"
#include "bench/PictureReads.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <random>
#include <stdexcept>
#include <string>

namespace fs = std::filesystem;
using namespace zul::bench;

// In a sanitizer build: a failed allocation answers null as without the
// sanitizers (a huge claimed size is the decoder's to refuse), the leak check
// is off (the outside libraries keep what they allocate once), an abort shows
// its stack, and UBSan prints where it stopped. ASAN_OPTIONS and
// UBSAN_OPTIONS still override these.
extern "C" const char* __asan_default_options() {
    return "allocator_may_return_null=1:detect_leaks=0:handle_abort=1";
}
extern "C" const char* __ubsan_default_options() {
    return "print_stacktrace=1:halt_on_error=1";
}

namespace {

// This text is printed for --help on stdout and after a usage error on stderr.
const char* const kUsage = R"(usage: picture_fuzz --corpus DIR --out DIR [options]
       picture_fuzz --replay FILE

Makes N damaged pictures from the valid pictures in the corpus folder (when
the folder is missing or empty, it first makes its own there with libvips:
JPEG, PNG, GIF, WebP, TIFF, HEIF/AVIF where they can be encoded, BMP, the
PPM family) and reads each with the visual hash's decoder and with the
import check, in child processes of this program, several reads at once.
Besides the damage, some files carry floods of keywords or are BMPs of
extreme shapes. It prints a line after each batch and a summary at the end:
the outcomes of each reader, the faults, the slowest reads and the peak
memory. Files with a fault are kept in OUT/kept with the output of a child
that crashed (kept.tsv lists them); OUT/results.tsv has every read. A read
that crashed, hung, passed a memory mark or was slow is read again alone, and
that lone read decides. A file that the import check accepts and the hash
cannot read is a fault too ("accepted, not hashed").

  --corpus DIR         the valid pictures to start from
  --out DIR            where the files, the kept files and the results go
  --count N            damaged files to make and read (default 10000)
  --random-start S     start of the random numbers (default: a new one,
                       printed); the same start makes the same files
  --jobs J             reads at once in a child (default 3)
  --batch-files N      files a child reads (default 250)
  --hang-seconds S     a read longer than this is a hang (default 10)
  --slow-seconds S     a read longer than this is kept as slow (default 2)
  --heavy-mib M        a read whose process peak passes this is kept (default 1024)
  --memory-limit-mib M a child whose resident memory passes this is stopped
                       (default 4096)
  --replay FILE        reads FILE with both readers in this process and
                       prints the outcomes, times and peak memory
)";

[[noreturn]] void usageError(const std::string& why) {
    std::fprintf(stderr, "picture_fuzz: %s\n\n%s", why.c_str(), kUsage);
    // Exit status 2 marks a usage error. main returns 1 for an error during a run.
    std::exit(2);
}

// The text must be a number that stod uses up entirely and that is not negative. "3x" stops at 1
// of 2 characters, "-1" is refused, and NaN fails value >= 0. stod's exceptions for text with no
// digits or out of range lead to the same usage error.
double number(const std::string& option, const std::string& text) {
    try {
        std::size_t end = 0;
        const double value = std::stod(text, &end);
        if (end == text.size() && value >= 0) {
            return value;
        }
    } catch (const std::exception&) {
    }
    usageError(option + " needs a number, not \"" + text + "\"");
}

// --batch, --progress and --threads do not appear in the usage text. With --batch, main runs
// FuzzBatch instead of a fuzz run.
struct Arguments {
    FuzzRun::Options run;
    fs::path corpus;
    std::string replay;
    std::string batchList;
    std::string progress;
    int childThreads = 1;
    bool randomStartGiven = false;
};

Arguments parse(int argc, char** argv) {
    Arguments a;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--help") {
            std::fputs(kUsage, stdout);
            std::exit(0);
        }
        // Every option other than --help takes a value, so an option at the end of the line is an
        // error. A lone "--" is reported as unknown. A repeated option keeps its last value.
        if (i + 1 >= argc) {
            usageError(option == "--" ? "unknown option" : option + " needs a value");
        }
        const std::string value = argv[++i];
        if (option == "--corpus") {
            a.corpus = value;
        } else if (option == "--out") {
            a.run.out = value;
        } else if (option == "--count") {
            a.run.count = static_cast<std::uint64_t>(number(option, value));
        } else if (option == "--random-start") {
            // This is read with stoull, not number, so the full 64-bit range can be given.
            a.run.randomStart = std::stoull(value);
            a.randomStartGiven = true;
        } else if (option == "--jobs") {
            // 0 or a fraction below 1 becomes 1.
            a.run.threads = std::max(1, static_cast<int>(number(option, value)));
        } else if (option == "--batch-files") {
            a.run.batchFiles = std::max<std::uint64_t>(1, number(option, value));
        } else if (option == "--hang-seconds") {
            a.run.limits.hangSeconds = number(option, value);
        } else if (option == "--slow-seconds") {
            a.run.slowSeconds = number(option, value);
        } else if (option == "--heavy-mib") {
            // MiB become KiB, so the default 1024 becomes 1048576.
            a.run.limits.heavyKiB = static_cast<long>(number(option, value) * 1024);
        } else if (option == "--memory-limit-mib") {
            a.run.limits.memoryLimitKiB = static_cast<long>(number(option, value) * 1024);
        } else if (option == "--replay") {
            a.replay = value;
        } else if (option == "--batch") {
            a.batchList = value;
        } else if (option == "--progress") {
            a.progress = value;
        } else if (option == "--threads") {
            a.childThreads = std::max(1, static_cast<int>(number(option, value)));
        } else {
            usageError("unknown option " + option);
        }
    }
    return a;
}

// Both readers run in this process, the hash first, and each line reads the peak right after its
// own read.
int replay(const std::string& path) {
    for (const PictureReads::Reader reader :
         {PictureReads::Reader::Hash, PictureReads::Reader::Import}) {
        const PictureReads::Read read = PictureReads::read(reader, path);
        std::printf("%-7s %-60s wall %.2f s, cpu %.2f s, peak %ld MiB\n",
                    PictureReads::name(reader), read.outcome.c_str(), read.wallSeconds,
                    read.cpuSeconds, PictureReads::peakKiB() / 1024);
    }
    return 0;
}

// If the corpus has no pictures, they are made and then listed again. Each picture that could not
// be made is printed with its reason, and the returned list can still be empty.
std::vector<fs::path> startingPictures(const fs::path& corpus) {
    std::vector<fs::path> pictures = FuzzPictures::list(corpus);
    if (!pictures.empty()) {
        return pictures;
    }
    std::cout << "making the starting pictures in " << corpus.string() << "\n";
    for (const FuzzPictures::Made& made : FuzzPictures::make(corpus)) {
        std::cout << "  " << made.name << (made.why.empty() ? "" : ": not made (" + made.why + ")")
                  << "\n";
    }
    return FuzzPictures::list(corpus);
}

}  // namespace

int main(int argc, char** argv) {
    Arguments a = parse(argc, argv);
    try {
        if (!a.batchList.empty()) {
            // Batch mode comes before replay, and replay comes before the check for --corpus and
            // --out, so neither of those modes needs them.
            return FuzzBatch::run(a.batchList, a.progress, a.childThreads);
        }
        if (!a.replay.empty()) {
            return replay(a.replay);
        }
        if (a.corpus.empty() || a.run.out.empty()) {
            usageError("--corpus and --out are needed");
        }
        if (!a.randomStartGiven) {
            // The drawn start is printed below, so the run can be repeated with --random-start.
            a.run.randomStart = std::random_device{}();
        }
        std::cout << "picture_fuzz: random start " << a.run.randomStart << ", " << a.run.count
                  << " files, " << a.run.threads << " reads at once, hang limit "
                  << a.run.limits.hangSeconds << " s, memory limit "
                  << a.run.limits.memoryLimitKiB / 1024 << " MiB" << std::endl;
        const std::vector<fs::path> pictures = startingPictures(a.corpus);
        FuzzSupervisor::catchStopSignals();
        // The executable's own path, read from /proc/self/exe, is handed to FuzzRun along with the
        // options and pictures.
        FuzzRun run(a.run, pictures, fs::read_symlink("/proc/self/exe").string());
        run.run(std::cout);
        run.printSummary(std::cout);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "picture_fuzz: %s\n", e.what());
        return 1;
    }
    return 0;
}
