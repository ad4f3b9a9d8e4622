// import_bench [--runs N] FOLDER...
// Imports FOLDER... into a new library in a temporary folder, once without
// the decode check (the importer as it was: metadata and pixel size only) and
// once with it, in turn, RUNS times (default 3); prints each import's time,
// photos and skipped files, the medians and their ratio. Every library is
// removed after its import; the folders are only read.

#include "bench/BenchFiles.h"
#include "photoapp/PhotoLibrary.h"
#include "photoapp/PictureMetadata.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

struct Timing {
    double seconds = 0;
    std::size_t imported = 0;
    std::size_t skipped = 0;
};

Timing importOnce(const QStringList& folders, bool checksDecoding) {
    photoapp::PictureMetadata::setChecksDecoding(checksDecoding);
    QTemporaryDir dir;
    if (!dir.isValid()) {
        throw std::runtime_error("cannot make a temporary folder");
    }
    photoapp::PhotoLibrary library =
        photoapp::PhotoLibrary::create(dir.filePath(QStringLiteral("Bench.photolibrary")));
    QElapsedTimer timer;
    timer.start();
    const photoapp::ImportResult result = library.importPaths(folders);
    Timing timing;
    timing.seconds = double(timer.nsecsElapsed()) / 1e9;
    timing.imported = result.imported.size();
    timing.skipped = result.skipped.size();
    return timing;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(1);
    int runs = 3;
    if (args.size() >= 2 && args[0] == QLatin1String("--runs")) {
        runs = std::max(1, args[1].toInt());
        args = args.mid(2);
    }
    if (args.isEmpty() || args[0].startsWith(QLatin1Char('-'))) {
        std::fprintf(stderr, "usage: import_bench [--runs N] FOLDER...\n");
        return 2;
    }
    QTextStream out(stdout);
    std::vector<double> without;
    std::vector<double> with;
    try {
        for (int run = 1; run <= runs; ++run) {
            for (const bool checks : {false, true}) {
                const Timing t = importOnce(args, checks);
                (checks ? with : without).push_back(t.seconds);
                out << QStringLiteral("run %1, %2: %3 s, %4 photos, %5 skipped\n")
                           .arg(run)
                           .arg(checks ? QStringLiteral("with the decode check")
                                       : QStringLiteral("without it"))
                           .arg(t.seconds, 0, 'f', 2)
                           .arg(t.imported)
                           .arg(t.skipped);
                out.flush();
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "import_bench: %s\n", e.what());
        return 1;
    }
    const double a = zul::bench::median(with);
    const double b = zul::bench::median(without);
    out << QStringLiteral("median with the decode check %1 s, without %2 s, ratio %3\n")
               .arg(a, 0, 'f', 2)
               .arg(b, 0, 'f', 2)
               .arg(a / b, 0, 'f', 2);
    return 0;
}
