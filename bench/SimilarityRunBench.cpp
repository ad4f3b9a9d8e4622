// The whole visual-similarity run over every photo of a library, with a
// scripted run controller, on a pool of threads and on one thread; and the
// pair detection of many random hashes, the same two ways.
//
//   similarity_run_bench [options] SOURCE
//
//   SOURCE   a photo library folder (NAME.photolibrary): it is left as it is;
//            the runs work on a copy of its Library.sqlite in a temporary
//            library whose Masters/ is a link to the library's own Masters/,
//            so the keywords they write go to the copy.
//            Or a folder of pictures: a temporary library whose photos are
//            the folder's files, in place (nothing is copied or written).
//   --threads N       the pool (default: one thread per core)
//   --hashes N        random hashes for the detection figure (default 100000)
//   --no-single       skip the runs on one thread
//   --pairs TSV ROOT  also count the known lookalike pairs of TSV (lines
//                     "group, original, variant, ..." with paths under ROOT)
//                     whose hashes lie within distance 8
//
// Every run starts from the time-left estimate's default rates, except the
// last, which starts from the rates the pooled run before it stored, as a
// user's next run would. Before the runs every photo file is read once, so
// each run finds the files in the page cache alike. Settings and the stand-in
// photo application's state live in a temporary folder of the program.
#include "bench/LibraryCopy.h"
#include "bench/ShownTimeLeft.h"
#include "detection/HashPrefetch.h"
#include "detection/PairDetector.h"
#include "detection/VozarEZ.h"
#include "detection/VozarEZRunner.h"
#include "photoapp/PhotoLibrary.h"
#include "platform/ScriptedAlertPresenter.h"
#include "tests/support/RunKeywords.h"
#include "tests/support/ScriptedRunController.h"
#include "tests/support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <thread>

namespace {

using photoapp::PhotoLibrary;

struct Options {
    QString source;
    unsigned threads = 0;
    std::size_t hashes = 100000;
    bool single = true;
    QString pairsFile, pairsRoot;
};

std::optional<Options> parse(const QStringList& args) {
    Options options;
    for (int i = 1; i < args.size(); ++i) {
        const QString& arg = args[i];
        const bool hasValue = i + 1 < args.size();
        if (arg == QLatin1String("--threads") && hasValue) {
            options.threads = args[++i].toUInt();
        } else if (arg == QLatin1String("--hashes") && hasValue) {
            options.hashes = args[++i].toULongLong();
        } else if (arg == QLatin1String("--no-single")) {
            options.single = false;
        } else if (arg == QLatin1String("--pairs") && i + 2 < args.size()) {
            options.pairsFile = args[++i];
            options.pairsRoot = args[++i];
        } else if (!arg.startsWith(QLatin1String("--")) && options.source.isEmpty()) {
            options.source = arg;
        } else {
            return std::nullopt;
        }
    }
    if (options.source.isEmpty()) {
        return std::nullopt;
    }
    return options;
}

// Peak resident memory since the last reset, in MiB.
double peakMiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) {
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
        }
    }
    return 0;
}

void resetPeak() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly)) {
        clear.write("5");
    }
}

// The library the runs work on, made in `folder` from SOURCE.
std::optional<PhotoLibrary> makeLibrary(const QString& source, const QString& folder) {
    const QString path = folder + QStringLiteral("/Bench.photolibrary");
    if (QFileInfo::exists(source + QStringLiteral("/Library.sqlite"))) {
        try {
            return PhotoLibrary::open(zul::bench::LibraryCopy::make(
                source, folder, QStringLiteral("Bench"), zul::test::similarKeywords()));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
            return std::nullopt;
        }
    }
    PhotoLibrary library = PhotoLibrary::create(path);
    library.setVersion(QStringLiteral("9.6.1"));
    library.addKeywords(zul::test::similarKeywords());
    std::vector<photoapp::PhotoRow> rows;
    QDirIterator files(source, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QFileInfo file(files.next());
        photoapp::PhotoRow row;
        row.imageFilename = file.fileName();
        row.imagePath = file.absoluteFilePath();
        row.originalPath = row.imagePath;
        row.date = file.lastModified();
        row.height = 1;  // any height but 0: the run reads the file
        row.width = 1;
        rows.push_back(row);
    }
    library.addPhotoRows(rows);
    return library;
}

// Reads every photo file once.
void warmFiles(const PhotoLibrary& library) {
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (const auto& photo : library.list()) {
        QFile file(QFileInfo(photo.imagePath).isAbsolute()
                       ? photo.imagePath
                       : library.path() + QLatin1Char('/') + photo.imagePath);
        if (file.open(QIODevice::ReadOnly)) {
            while (file.read(buffer.data(), buffer.size()) > 0) {
            }
        }
    }
}

struct RunFigures {
    std::size_t photos = 0;
    double wall = 0, analysis = 0, detection = 0, peak = 0;
    std::uint64_t similar = 0;
    double etaAtMiddle = -1, remainderAtMiddle = 0;
    std::shared_ptr<zul::bench::ShownTimeLeft> timeLeft;  // what the window showed
};

// The stage of the run that a recorded call opens, or null.
const char* stageOpenedBy(const QString& line) {
    static const std::pair<const char*, const char*> kOpens[] = {
        {"setProcessingText:Loading", "loading"},
        {"cfgFileAText:Analyzing", "analysis"},
        {"cfgFileAText:Detecting Similarities", "detection"},
        {"cfgFileAText:Tagging", "tagging"},
        {"runComplete", "end"},
    };
    for (const auto& [opening, stage] : kOpens) {
        if (line == QLatin1String(opening)) {
            return stage;
        }
    }
    return nullptr;
}

// One whole run on its own thread, while this thread serves the calls the
// bridge carries to the main thread.
RunFigures run(QCoreApplication& app, PhotoLibrary& library, unsigned threads) {
    for (const auto& photo : library.list()) {
        QStringList kept;
        for (const QString& keyword : photo.keywords) {
            if (!keyword.startsWith(QLatin1String("ZUL Similar"))) {
                kept.append(keyword);
            }
        }
        if (kept.size() != photo.keywords.size()) {
            library.setPhotoKeywords(photo.id, kept);
        }
    }
    library.selectAll();
    RunFigures figures;
    figures.photos = static_cast<std::size_t>(library.countPhotos());
    const QString middle = QStringLiteral("cfgCurrentText:%1").arg(figures.photos / 2);

    zul::test::ScriptedRunController controller;
    QElapsedTimer clock;
    std::mutex mutex;
    std::map<QString, double> at;  // first time of each marked event
    double lastEta = -1;
    figures.timeLeft = std::make_shared<zul::bench::ShownTimeLeft>();
    zul::bench::ShownTimeLeft& timeLeft = *figures.timeLeft;
    timeLeft.setStage(QStringLiteral("start-up"));
    controller.onEvent = [&](const QString& line) {
        std::lock_guard lock(mutex);
        const double now = clock.nsecsElapsed() / 1e9;
        if (const char* stage = stageOpenedBy(line)) {
            timeLeft.setStage(QString::fromLatin1(stage));
        }
        if (line.startsWith(QLatin1String("setEta:"))) {
            lastEta = line.mid(7).toDouble();
            timeLeft.estimate(lastEta);
        } else if (line.startsWith(QLatin1String("setSimilarCount:"))) {
            figures.similar = line.mid(16).toULongLong();
        } else if (line == middle && figures.etaAtMiddle < 0) {
            figures.etaAtMiddle = lastEta;
            at[line] = now;
        } else if (line.startsWith(QLatin1String("cfgFileAText:")) ||
                   line == QLatin1String("runComplete")) {
            at.emplace(line, now);
        }
    };
    resetPeak();
    std::atomic<bool> done{false};
    zul::VozarEZRunner runner;
    runner.setThreads(threads);
    clock.start();
    std::thread worker([&] {
        runner.vozarEZ(&controller);
        done = true;
    });
    while (!done) {
        app.processEvents(QEventLoop::AllEvents, 5);
    }
    worker.join();
    timeLeft.stop();
    figures.wall = clock.nsecsElapsed() / 1e9;
    figures.peak = peakMiB();
    const double analysing = at[QStringLiteral("cfgFileAText:Analyzing")];
    const double detecting = at[QStringLiteral("cfgFileAText:Detecting Similarities")];
    figures.analysis = detecting - analysing;
    figures.detection = at[QStringLiteral("cfgFileAText:Tagging")] - detecting;
    figures.remainderAtMiddle = at[QStringLiteral("runComplete")] - at[middle];
    return figures;
}

void print(const char* name, const RunFigures& f) {
    std::printf(
        "%-26s %zu photos, wall %.2f s, analysis %.2f s (%.1f hashes/s), detection %.3f s, "
        "%llu similar photos, peak memory %.0f MiB\n",
        name, f.photos, f.wall, f.analysis, f.photos / f.analysis, f.detection,
        static_cast<unsigned long long>(f.similar), f.peak);
    std::printf("%-26s time left shown at photo %zu: %.1f s, real remainder %.1f s (x%.2f)\n", "",
                f.photos / 2, f.etaAtMiddle, f.remainderAtMiddle,
                f.remainderAtMiddle > 0 ? f.etaAtMiddle / f.remainderAtMiddle : 0.0);
    f.timeLeft->print("                           ");
    std::printf("%-26s rates stored: %s\n", "",
                qPrintable(zul::bench::ShownTimeLeft::storedRates()));
}

// Seconds to take every row of `hashes` in order, as the run does: progress
// and polls per row, the similar pairs counted.
double detectionSeconds(const std::vector<std::uint64_t>& hashes, unsigned threads,
                        std::uint64_t& pairs) {
    zul::test::ScriptedRunController controller;
    QElapsedTimer clock;
    clock.start();
    zul::PairDetector detector(hashes, 8, threads, [&] { return !controller.paused(); });
    pairs = 0;
    for (std::size_t i = 0; i + 1 < hashes.size(); ++i) {
        controller.cfgProgressBarCurrentValue(static_cast<double>(i + 1));
        if (controller.cancelled()) {
            break;
        }
        pairs += detector.row(i).pairs;
    }
    return clock.nsecsElapsed() / 1e9;
}

void knownPairs(const Options& options) {
    QFile tsv(options.pairsFile);
    if (!tsv.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(options.pairsFile));
        return;
    }
    zul::VozarEZ vozar;
    const auto hashOf = [&](const QString& relative) {
        return vozar.visualHash(
            QUrl::fromLocalFile(options.pairsRoot + QLatin1Char('/') + relative), false);
    };
    struct Kind {
        int pairs = 0, found = 0, atZero = 0;
        std::int64_t largest = 0;
    };
    std::map<QString, Kind> kinds;  // by the kind of copy
    int total = 0, found = 0;
    for (const QByteArray& raw : tsv.readAll().split('\n')) {
        const QStringList fields = QString::fromUtf8(raw).split(QLatin1Char('\t'));
        if (fields.size() < 4 || fields[0].startsWith(QLatin1Char('#'))) {
            continue;
        }
        const std::uint64_t a = hashOf(fields[1]), b = hashOf(fields[2]);
        const std::int64_t d = a != 0 && b != 0 ? zul::VozarEZ::hammingDistance(a, b, true) : 65;
        Kind& kind = kinds[fields[3]];
        ++total;
        ++kind.pairs;
        kind.atZero += d == 0 ? 1 : 0;
        kind.largest = std::max(kind.largest, d);
        if (d <= 8) {
            ++found;
            ++kind.found;
        }
    }
    std::printf("known lookalike pairs within distance 8: %d of %d\n", found, total);
    for (const auto& [name, kind] : kinds) {
        std::printf("  %-10s %d of %d found, %d at distance 0, largest distance %lld\n",
                    qPrintable(name), kind.found, kind.pairs, kind.atZero,
                    static_cast<long long>(kind.largest));
    }
}

}  // namespace

int main(int argc, char** argv) {
    zul::test::prepareTestProcess();
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QCoreApplication app(argc, argv);
    const std::optional<Options> options = parse(app.arguments());
    if (!options) {
        std::fprintf(stderr,
                     "usage: %s [--threads N] [--hashes N] [--no-single] [--pairs TSV ROOT] "
                     "LIBRARY.photolibrary|PICTURE_FOLDER\n",
                     argv[0]);
        return 2;
    }
    platform::ScriptedAlertPresenter presenter;
    platform::AlertPresenter::setCurrent(&presenter);
    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/zul-similarity-bench-XXXXXX"));
    std::optional<PhotoLibrary> library = makeLibrary(options->source, folder.path());
    if (!library) {
        return 1;
    }
    photoapp::StandInApplication::open(library->path());
    const unsigned pool = zul::HashPrefetch::poolSize(options->threads);
    std::printf("machine: %u cores; pool: %u threads\n", std::thread::hardware_concurrency(), pool);
    warmFiles(*library);

    std::optional<RunFigures> single;
    if (options->single) {
        zul::bench::ShownTimeLeft::forgetRates();
        single = run(app, *library, 1);
        print("run, pool of 1:", *single);
    }
    zul::bench::ShownTimeLeft::forgetRates();
    const RunFigures pooled = run(app, *library, options->threads);
    print("run, pool:", pooled);
    if (single) {
        std::printf("pool against pool of 1: analysis x%.2f, detection x%.2f, wall x%.2f\n",
                    single->analysis / pooled.analysis, single->detection / pooled.detection,
                    single->wall / pooled.wall);
    }
    const RunFigures again = run(app, *library, options->threads);
    print("run, pool, stored rates:", again);
    photoapp::StandInApplication::quit();

    std::mt19937_64 random(2318);
    std::vector<std::uint64_t> hashes(options->hashes);
    for (std::uint64_t& hash : hashes) {
        hash = random();
    }
    std::uint64_t pairs = 0;
    const double pooledSeconds = detectionSeconds(hashes, options->threads, pairs);
    std::printf("detection of %zu random hashes, pool: %.2f s, %llu pairs\n", hashes.size(),
                pooledSeconds, static_cast<unsigned long long>(pairs));
    if (options->single) {
        const double singleSeconds = detectionSeconds(hashes, 1, pairs);
        std::printf("detection of %zu random hashes, pool of 1: %.2f s (pool x%.2f)\n",
                    hashes.size(), singleSeconds, singleSeconds / pooledSeconds);
    }
    if (!options->pairsFile.isEmpty()) {
        knownPairs(*options);
    }
    platform::AlertPresenter::setCurrent(nullptr);
    return 0;
}
