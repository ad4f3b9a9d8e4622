// The duplicate scan on a library of your own, stage by stage, cold and warm,
// beside `jdupes -r -q` on the library's Masters folder when jdupes is on PATH.
// Run with --help for its usage.
//
// Each run is the real scan: a comprehensiveMode on a thread of its own with a
// scripted run controller, while the main thread runs its event loop and
// serves the calls carried to it, as in the application. A run's time is
// taken from the start of the scan to its results alert ("All Done").
#include "bench/BenchFiles.h"
#include "bench/LibraryCopy.h"
#include "bench/ShownTimeLeft.h"
#include "detection/comprehensiveMode.h"
#include "photoapp/PhotoLibrary.h"
#include "platform/ScriptedAlertPresenter.h"
#include "tests/support/ScriptedRunController.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Printed whole by --help and after every usage error; the options it lists are exactly the ones
// parse accepts.
const char* const kUsage = R"(usage: library_scan_bench [options] LIBRARY.photolibrary

Times the duplicate scan of LIBRARY stage by stage (start-up, loading,
potential pass, exact pass, join, tagging, similarity pass, propagation,
trashing, finish) and as a whole, from its start to its results alert: one
cold run (the library's files evicted from the page cache first) and --runs
warm runs for each hash option, printing the warm medians. When jdupes is on
PATH it times `jdupes -r -q LIBRARY/Masters` the same way, in turn with the
scans, and prints the ratio of each scan to it.

The library is not changed: each run scans a fresh copy of its database in a
temporary folder whose Masters/ links to LIBRARY/Masters/, so the scan reads
the library's own files and writes its keywords, ratings and trash moves into
the copy only. The copy gets the keywords ZUL writes, so no keyword picture
is imported. Photos stored with paths outside Masters/ are read where they
are. With --in-place the scans run on LIBRARY itself and change it.

options:
  --hash LIST        hash options to time, comma separated (default 0,1):
                     0 automatic, 1 SHA-1, 2 MD5, 3 MD4, 4 MD2, 5 byte comparison
  --runs N           warm runs of each (default 5)
  --no-cold          no cold run
  --drop-caches      for the cold runs, drop the whole page cache (as root)
                     instead of evicting only the library's files
  --similar          run the similarity pass (off by default)
  --tag-all --tag-unique --tag-sets --trash
                     the tagging and trashing options (off by default)
  --ratings N --comments N
                     propagate ratings / comments with that option
  --scope S          library (default), selection, against-library
  --in-place         scan LIBRARY itself, changing it
  --help
)";

using Clock = std::chrono::steady_clock;

// The defaults here stand when an option is absent. ratings and comments carry two facts: having a
// value turns propagation on, and the value is the option passed to the scan.
struct Options {
    QString library;
    std::vector<std::int64_t> hashOptions{0, 1};
    int runs = 5;
    bool cold = true;
    bool dropCaches = false;
    bool similar = false;
    bool tagAll = false, tagUnique = false, tagSets = false, trash = false;
    std::optional<std::int64_t> ratings, comments;
    QString scope = QStringLiteral("library");
    bool inPlace = false;
};

// Ends with status 2, which sets usage errors apart from a scan failure in main (status 1).
[[noreturn]] void usageError(const std::string& why) {
    std::fprintf(stderr, "library_scan_bench: %s\n\n%s", why.c_str(), kUsage);
    std::exit(2);
}

// The arguments are decoded with the local 8-bit encoding so that library paths keep their
// characters. The first argument not starting with -- is the library, and a second one is an
// error. The library checks run after the loop, so options may come before or after it.
Options parse(int argc, char** argv) {
    QStringList args;
    for (int i = 0; i < argc; ++i) {
        args.append(QString::fromLocal8Bit(argv[i]));
    }
    Options o;
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        const auto value = [&]() -> QString {
            if (i + 1 >= args.size()) {
                usageError(a.toStdString() + " needs a value");
            }
            // Advancing i here makes the loop skip the consumed value.
            return args[++i];
        };
        const auto number = [&]() {
            bool ok = false;
            const std::int64_t n = value().toLongLong(&ok);
            if (!ok) {
                usageError(a.toStdString() + " needs a number");
            }
            return n;
        };
        if (a == QLatin1String("--help")) {
            std::fputs(kUsage, stdout);
            std::exit(0);
        } else if (a == QLatin1String("--hash")) {
            // A given list replaces the default rather than adding to it: "--hash 5" gives {5}. An
            // empty part, as in "0,", fails toLongLong and is a usage error.
            o.hashOptions.clear();
            for (const QString& part : value().split(QLatin1Char(','))) {
                bool ok = false;
                o.hashOptions.push_back(part.toLongLong(&ok));
                if (!ok) {
                    usageError("--hash takes numbers separated by commas");
                }
            }
        } else if (a == QLatin1String("--runs")) {
            // At least one warm run, so the medians always have data: 0 or -3 become 1.
            o.runs = static_cast<int>(std::max<std::int64_t>(1, number()));
        } else if (a == QLatin1String("--no-cold")) {
            o.cold = false;
        } else if (a == QLatin1String("--drop-caches")) {
            o.dropCaches = true;
        } else if (a == QLatin1String("--similar")) {
            o.similar = true;
        } else if (a == QLatin1String("--tag-all")) {
            o.tagAll = true;
        } else if (a == QLatin1String("--tag-unique")) {
            o.tagUnique = true;
        } else if (a == QLatin1String("--tag-sets")) {
            o.tagSets = true;
        } else if (a == QLatin1String("--trash")) {
            o.trash = true;
        } else if (a == QLatin1String("--ratings")) {
            o.ratings = number();
        } else if (a == QLatin1String("--comments")) {
            o.comments = number();
        } else if (a == QLatin1String("--scope")) {
            o.scope = value();
            if (o.scope != QLatin1String("library") && o.scope != QLatin1String("selection") &&
                o.scope != QLatin1String("against-library")) {
                usageError("--scope is library, selection or against-library");
            }
        } else if (a == QLatin1String("--in-place")) {
            o.inPlace = true;
        } else if (a.startsWith(QLatin1String("--")) || !o.library.isEmpty()) {
            usageError("unknown argument " + a.toStdString());
        } else {
            o.library = QFileInfo(a).absoluteFilePath();
        }
    }
    if (o.library.isEmpty()) {
        usageError("no library given");
    }
    // Rejects a folder that is not a library before any temporary folder or copy is made.
    if (!QFileInfo::exists(o.library + QStringLiteral("/Library.sqlite"))) {
        usageError(o.library.toStdString() + " is not a photo library (it has no Library.sqlite)");
    }
    return o;
}

// The keywords a scan may write with every option on, which the copy must have.
QStringList zulKeywords() {
    // These flags are set on a throw-away controller only so that scanKeywords reports the widest
    // set of keywords. Every copy gets them, whatever the run's own options.
    zul::test::ScriptedRunController allOn;
    allOn.optAutoVozarEZ = true;
    allOn.optTagAll = true;
    allOn.optTagUnique = true;
    allOn.optAutoTrash = true;
    return zul::comprehensiveMode::scanKeywords(allOn);
}

// Takes the library's files out of the page cache, or the whole cache.
void evict(const QString& library, bool dropCaches) {
    ::sync();
    // sync comes first so dirty pages are written out; posix_fadvise with POSIX_FADV_DONTNEED
    // cannot drop pages that are still dirty.
    if (dropCaches) {
        QFile drop(QStringLiteral("/proc/sys/vm/drop_caches"));
        // Writing "3" asks the kernel to drop the page cache and reclaimable slab objects. Only a
        // full two-byte write counts as success; otherwise the code falls back to per-file
        // eviction below.
        if (drop.open(QIODevice::WriteOnly) && drop.write("3\n") == 2) {
            return;
        }
        std::fprintf(stderr, "cannot drop the page cache (not root?): evicting the library only\n");
    }
    for (const QString& path : zul::bench::LibraryCopy::files(library)) {
        // Files that cannot be opened are skipped silently. An offset and length of 0 cover the
        // whole file.
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
            ::close(fd);
        }
    }
}

// The times of one scan, in seconds from its start, by stage name.
struct ScanTimes {
    // Seconds since the clock start, keyed by the stage names reported by the scan plus "start".
    std::map<std::string, double> at;
    // Stays -1 until the "All Done" alert arrives; scanOnce throws when it is still negative.
    double whole = -1;
    QString counts;
    // Shared, so copying a ScanTimes (as main does into first) keeps pointing at the same record
    // of what the window showed.
    std::shared_ptr<zul::bench::ShownTimeLeft> timeLeft;  // what the window showed
    QString ratesAfter;                                   // the rates stored at its end
};

// The keys must match the stage names the scan reports, and the order sets both the next-stage
// lookup in stageSeconds and the print order. A stage name missing from this list is recorded but
// never shown.
const std::vector<std::pair<std::string, std::string>> kStages = {
    {"start", "start-up"},
    {"loading", "loading"},
    {"potential pass", "potential pass"},
    {"exact pass", "exact pass"},
    {"join", "join"},
    {"tagging", "tagging"},
    {"similarity pass", "similarity pass"},
    {"propagation", "propagation"},
    {"trashing", "trashing"},
    {"finish", "finish"},
};

// Seconds spent in each stage: from its start to the start of the next stage
// that was reached (the results alert after the last).
std::map<std::string, double> stageSeconds(const ScanTimes& t) {
    // Example: at = {start 0.0, loading 0.2, exact pass 1.5} and whole = 3.0 give start 0.2,
    // loading 1.3, exact pass 1.5. Stages not reached are skipped, and their time goes to the
    // stage before them.
    std::map<std::string, double> seconds;
    for (std::size_t k = 0; k < kStages.size(); ++k) {
        const auto from = t.at.find(kStages[k].first);
        if (from == t.at.end()) {
            continue;
        }
        double to = t.whole;
        for (std::size_t next = k + 1; next < kStages.size(); ++next) {
            const auto found = t.at.find(kStages[next].first);
            if (found != t.at.end()) {
                to = found->second;
                break;
            }
        }
        seconds[kStages[k].first] = to - from->second;
    }
    return seconds;
}

// Takes the last event line with the prefix "name:" and returns everything after its first colon;
// when no such line exists the count reads "0".
QString lastValue(const zul::test::ScriptedRunController& c, const char* name) {
    const QStringList lines = c.events(QString::fromLatin1(name) + QLatin1Char(':'));
    return lines.isEmpty() ? QStringLiteral("0") : lines.last().section(QLatin1Char(':'), 1);
}

ScanTimes scanOnce(const Options& o, std::int64_t hashOption, const QString& library) {
    photoapp::StandInApplication::open(library);
    zul::test::ScriptedRunController controller;
    controller.optHashOption = hashOption;
    controller.optAutoVozarEZ = o.similar;
    controller.optTagAll = o.tagAll;
    controller.optTagUnique = o.tagUnique;
    controller.optTagHashSets = o.tagSets;
    controller.optAutoTrash = o.trash;
    controller.optPropagateRatings = o.ratings.has_value();
    controller.optPropRatingsOption = o.ratings.value_or(0);
    controller.optPropagateComments = o.comments.has_value();
    controller.optPropCommentsOption = o.comments.value_or(0);
    // Both selection and against-library run in selection mode; only against-library also sets the
    // library mode.
    controller.optSelectionMode = o.scope != QLatin1String("library");
    controller.optSelectionLibraryMode = o.scope == QLatin1String("against-library");
    controller.optLibraryPath = library;

    ScanTimes times;
    std::mutex mutex;
    // The start is taken before the worker thread exists, so thread start-up counts in the
    // start-up stage.
    const Clock::time_point start = Clock::now();
    const auto since = [start] {
        return std::chrono::duration<double>(Clock::now() - start).count();
    };
    times.timeLeft = std::make_shared<zul::bench::ShownTimeLeft>(start);
    zul::bench::ShownTimeLeft& timeLeft = *times.timeLeft;
    timeLeft.setStage(QString::fromStdString(kStages.front().second));
    // The mutex guards the parts of times shared with the stage callback on the worker thread.
    // "setEta:" is 7 characters, so mid(7) is the estimate in seconds.
    controller.onEvent = [&](const QString& line) {
        if (line.startsWith(QLatin1String("setEta:"))) {
            timeLeft.estimate(line.mid(7).toDouble());
        } else if (line.startsWith(QLatin1String("showAlert:All Done"))) {
            std::lock_guard lock(mutex);
            times.whole = since();
        }
    };
    QEventLoop loop;
    // The inner scope destroys the mode before quit is posted, so the whole time includes its
    // teardown. The quit is queued to the main thread's loop; if it is posted before exec starts,
    // it is still delivered once the loop runs.
    std::thread worker([&] {
        {
            zul::comprehensiveMode mode;
            mode.onStage = [&](std::string_view stage) {
                std::lock_guard lock(mutex);
                times.at.emplace(std::string(stage), since());
                timeLeft.setStage(QString::fromUtf8(stage.data(), stage.size()));
            };
            // Recorded before comprehensive starts, so the start-up stage runs from the clock
            // start to the first reported stage.
            times.at.emplace("start", 0.0);
            mode.comprehensive(&controller);
        }
        QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
    });
    loop.exec();
    // Joined only after the loop returns; the loop returns only on the worker's quit, so the join
    // does not block the main thread.
    worker.join();
    timeLeft.stop();
    // Read after stop, so it shows the rates this scan left for the next one.
    times.ratesAfter = zul::bench::ShownTimeLeft::storedRates();
    photoapp::StandInApplication::quit();
    // The last alert, if any, goes into the message so a failed scan shows its reason.
    if (times.whole < 0) {
        const QStringList alerts = controller.events(QStringLiteral("showAlert"));
        throw std::runtime_error(
            "the scan ended without its results alert" +
            (alerts.isEmpty() ? std::string() : ": " + alerts.last().toStdString()));
    }
    // The last reported value of each counter, in this order: hash, file name, date, size.
    times.counts = QStringLiteral("hash duplicates %1, file-name %2, date %3, size %4")
                       .arg(lastValue(controller, "setHashDuplicateCount"),
                            lastValue(controller, "setFilenameDuplicateCount"),
                            lastValue(controller, "setDateDuplicateCount"),
                            lastValue(controller, "setFileSizeDupeCount"));
    return times;
}

// Runs the scan on a fresh copy (or on the library itself with --in-place).
ScanTimes scan(const Options& o, std::int64_t hashOption, const QString& work) {
    // The counter persists across calls, giving Run1, Run2 and so on in work; LibraryCopy::make
    // refuses an existing folder, so each copy needs a new name.
    static int copies = 0;
    const QString library =
        o.inPlace ? o.library
                  : zul::bench::LibraryCopy::make(
                        o.library, work, QStringLiteral("Run%1").arg(++copies), zulKeywords());
    ScanTimes times = scanOnce(o, hashOption, library);
    if (!o.inPlace) {
        // Removing the link first leaves removeRecursively with only the copy's own files and
        // nothing under the library's Masters.
        QFile::remove(library + QStringLiteral("/Masters"));  // the link, first
        QDir(library).removeRecursively();
    }
    return times;
}

// The timed span includes starting the process. A crash or a failed start returns no time, while a
// normal exit with any exit code counts. waitForFinished(-1) waits without a limit.
std::optional<double> jdupesOnce(const QString& jdupes, const QString& masters,
                                 QString* sets = nullptr) {
    QProcess process;
    // Output is thrown away unless the set counts are wanted; otherwise it is kept in memory to be
    // counted after the run.
    if (sets == nullptr) {
        process.setStandardOutputFile(QProcess::nullDevice());
    }
    process.setStandardErrorFile(QProcess::nullDevice());
    const Clock::time_point start = Clock::now();
    process.start(jdupes, {QStringLiteral("-r"), QStringLiteral("-q"), masters});
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit) {
        return std::nullopt;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (sets != nullptr) {
        int files = 0;
        int groups = 0;
        bool inGroup = false;
        // Each non-empty line counts as a file, and each run of such lines between blank lines
        // counts as one set. Example: "a\nb\n\nc\nd\ne\n" gives 5 files in 2 sets.
        for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
            if (line.isEmpty()) {
                inGroup = false;
                continue;
            }
            ++files;
            if (!inGroup) {
                ++groups;
                inGroup = true;
            }
        }
        *sets = QStringLiteral("%1 files in %2 sets").arg(files).arg(groups);
    }
    return seconds;
}

// Each stage's median is taken only over the runs that reached that stage, and a stage no run
// reached is not printed. min and max are printed only with more than one run.
void printStages(const char* title, const std::vector<ScanTimes>& runs) {
    std::printf("  %s\n", title);
    for (const auto& [key, label] : kStages) {
        std::vector<double> values;
        for (const ScanTimes& t : runs) {
            const auto seconds = stageSeconds(t);
            const auto found = seconds.find(key);
            if (found != seconds.end()) {
                values.push_back(found->second);
            }
        }
        if (!values.empty()) {
            std::printf("    %-18s %8.3f s\n", label.c_str(), zul::bench::median(values));
        }
    }
    std::vector<double> wholes;
    for (const ScanTimes& t : runs) {
        wholes.push_back(t.whole);
    }
    std::printf("    %-18s %8.3f s", "whole", zul::bench::median(wholes));
    if (runs.size() > 1) {
        std::printf("   (min %.3f, max %.3f)", *std::min_element(wholes.begin(), wholes.end()),
                    *std::max_element(wholes.begin(), wholes.end()));
    }
    std::printf("\n");
}

// The time left half-way through the scan beside the real remainder (the
// scan's own estimate then, and what the window showed at its last tick), and
// what the window showed in each stage.
void printTimeLeft(const char* title, const ScanTimes& t) {
    // The half-way point is the reference moment. When no estimate exists there, -1 is printed
    // with a ratio of 0. Example: whole 10.0 and an estimate of 6.0 give "at 5.0 ... estimated 6.0
    // s, real remainder 5.0 s (x1.20)".
    const double middle = t.whole / 2;
    const double remainder = t.whole - middle;
    const std::optional<double> left = t.timeLeft->estimateAt(middle);
    std::printf(
        "  time left, %s: at %.1f s of %.1f estimated %.1f s, real remainder %.1f s (x%.2f)\n",
        title, middle, t.whole, left.value_or(-1), remainder, left ? *left / remainder : 0.0);
    if (const std::optional<zul::bench::ShownTimeLeft::Tick> tick = t.timeLeft->tickAt(middle)) {
        std::printf("    the window showed %s at %.1f s, real remainder %.1f s\n",
                    qPrintable(tick->text), tick->at, t.whole - tick->at);
    }
    t.timeLeft->print("    ");
    std::printf("    rates stored: %s\n", qPrintable(t.ratesAfter));
}

}  // namespace

// Options are parsed before anything is made, so a usage error leaves no temporary folder behind.
// The QTemporaryDir is removed when main returns, taking the copies in work with it.
int main(int argc, char** argv) {
    const Options o = parse(argc, argv);
    // The stand-in's state and ZUL's options of these runs stay in a folder
    // of their own; the user's are not touched.
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/library-scan-bench-XXXXXX"));
    // Called before the QCoreApplication is constructed.
    zul::bench::useSettingsIn(dir.path());
    QDir().mkpath(dir.filePath(QStringLiteral("work")));
    QCoreApplication app(argc, argv);
    platform::ScriptedAlertPresenter alerts;
    // Installed for the whole run, before any scan.
    platform::AlertPresenter::setCurrent(&alerts);
    const QString work = dir.filePath(QStringLiteral("work"));
    const QString masters = o.library + QStringLiteral("/Masters");
    const QString jdupes = QStandardPaths::findExecutable(QStringLiteral("jdupes"));

    // The file count goes through files(), so it covers the database files and everything under
    // Masters.
    std::printf("library %s (%lld files), %u cores\n", qPrintable(o.library),
                static_cast<long long>(zul::bench::LibraryCopy::files(o.library).size()),
                std::thread::hardware_concurrency());
    try {
        std::map<std::int64_t, ScanTimes> cold;
        std::optional<double> jdupesCold;
        // The first scan of each option starts without stored rates, as a
        // user's first scan does; the later ones from the rates it stored.
        std::map<std::int64_t, ScanTimes> first;
        // Each cold scan is preceded by its own eviction and a reset of the stored rates, so it is
        // also that option's first scan. jdupes is evicted and run after all cold scans.
        if (o.cold) {
            for (std::int64_t option : o.hashOptions) {
                evict(o.library, o.dropCaches);
                zul::bench::ShownTimeLeft::forgetRates();
                cold[option] = scan(o, option, work);
                // The copy shares timeLeft with cold[option], so both show the same record.
                first[option] = cold[option];
            }
            if (!jdupes.isEmpty()) {
                evict(o.library, o.dropCaches);
                jdupesCold = jdupesOnce(jdupes, masters);
            }
        }
        // Warm: one run of everything first, then the timed runs in turn.
        QString jdupesSets;
        // This warm-up run also collects the set counts; its time is discarded.
        if (!jdupes.isEmpty()) {
            jdupesOnce(jdupes, masters, &jdupesSets);
        }
        // With cold runs these scans are untimed warm-ups. Without them, this is each option's
        // first scan, started with no stored rates.
        for (std::int64_t option : o.hashOptions) {
            if (o.cold) {
                scan(o, option, work);
            } else {
                zul::bench::ShownTimeLeft::forgetRates();
                first[option] = scan(o, option, work);
            }
        }
        std::map<std::int64_t, std::vector<ScanTimes>> warm;
        std::vector<double> jdupesWarm;
        // Each round runs jdupes and then every hash option, so slow drift in the machine's state
        // falls on all of them alike. Failed jdupes runs are left out of the median.
        for (int r = 0; r < o.runs; ++r) {
            if (!jdupes.isEmpty()) {
                if (const auto seconds = jdupesOnce(jdupes, masters)) {
                    jdupesWarm.push_back(*seconds);
                }
            }
            for (std::int64_t option : o.hashOptions) {
                warm[option].push_back(scan(o, option, work));
            }
        }

        for (std::int64_t option : o.hashOptions) {
            // The counts come from the first timed warm run of the option.
            std::printf("\nhash option %lld: %s\n", static_cast<long long>(option),
                        qPrintable(warm[option].front().counts));
            if (cold.count(option) != 0) {
                printStages("cold", {cold[option]});
            }
            printStages(qPrintable(QStringLiteral("warm, median of %1").arg(o.runs)), warm[option]);
            // first has an entry for every option in both branches: from the cold loop or from the
            // warm-up.
            printTimeLeft("first scan (no stored rates)", first[option]);
            printTimeLeft("last warm scan (stored rates)", warm[option].back());
        }
        if (jdupes.isEmpty()) {
            std::printf("\njdupes is not on PATH: no ratio\n");
            // Without jdupes the stage tables above are the whole report, and the exit status is
            // 0.
            return 0;
        }
        const double jdupesMedian = zul::bench::median(jdupesWarm);
        std::printf("\njdupes -r -q %s: %s\n", qPrintable(masters), qPrintable(jdupesSets));
        if (jdupesCold) {
            std::printf("  cold %8.3f s\n", *jdupesCold);
        }
        std::printf("  warm %8.3f s (median of %d)\n", jdupesMedian, o.runs);
        // Each ratio is the median whole scan over the jdupes median: 6.0 s over 2.0 s prints
        // 3.00.
        std::printf("\nwarm ratio scan / jdupes (medians, loading included):\n");
        for (std::int64_t option : o.hashOptions) {
            std::vector<double> wholes;
            for (const ScanTimes& t : warm[option]) {
                wholes.push_back(t.whole);
            }
            std::printf("  hash option %lld: %.2f\n", static_cast<long long>(option),
                        zul::bench::median(wholes) / jdupesMedian);
        }
    } catch (const std::exception& e) {
        // Any failure of a copy, a scan or a file operation ends the benchmark with status 1.
        std::fprintf(stderr, "library_scan_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
