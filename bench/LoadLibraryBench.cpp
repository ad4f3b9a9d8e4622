// Loading a large library: SBUtils::loadLibrary over a library of many photo
// rows (files present for a small part), run on a worker thread while the
// main thread serves the progress calls, as in the application.
//
//   load_library_bench [photos] [one file every N photos]   defaults: 100000, 100
#include "bench/BenchFiles.h"
#include "library/SBUtils-iPhoto.h"
#include "photoapp/PhotoLibrary.h"
#include "platform/Log.h"
#include "tests/support/ScriptedRunController.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <thread>

int main(int argc, char** argv) {
    // A non-number gives 0 from atoi. fileEvery is at least 1, so i % fileEvery never divides by
    // zero.
    const int photos = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int fileEvery = argc > 2 ? std::max(1, std::atoi(argv[2])) : 100;

    // The stand-in's state of this run stays in a folder of its own.
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/load-bench-XXXXXX"));
    QDir().mkpath(dir.filePath(QStringLiteral("config")));
    qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toUtf8());
    QCoreApplication app(argc, argv);

    QElapsedTimer timer;
    timer.start();
    auto library = photoapp::PhotoLibrary::create(dir.filePath(QStringLiteral("Big.photolibrary")));
    const QString files = dir.filePath(QStringLiteral("files"));
    QDir().mkpath(files);
    std::vector<photoapp::PhotoRow> rows;
    rows.reserve(static_cast<std::size_t>(photos));
    for (int i = 0; i < photos; ++i) {
        photoapp::PhotoRow row;
        // Names are zero-padded to six digits, so photo 42 is IMG_000042.JPG.
        const QString name = QStringLiteral("IMG_%1.JPG").arg(i, 6, 10, QLatin1Char('0'));
        row.imageFilename = name;
        row.imagePath = files + QLatin1Char('/') + name;
        row.originalPath = QStringLiteral("/home/someone/Pictures/") + name;
        // Photos are 61 seconds apart from the start of 2010, so photo 2 is dated 00:02:02.
        row.date = QDateTime(QDate(2010, 1, 1), QTime(0, 0)).addSecs(i * 61);
        row.height = 3000;
        row.width = 4000;
        // With the defaults, photos 0, 100, 200 and so on get a file, 1000 in all. Both arguments
        // come from the index, so photo 100 is written with 1100 and 100.
        if (i % fileEvery == 0) {
            zul::bench::writeRandomFile(*row.imagePath, 1000 + i % 5000,
                                        static_cast<std::uint64_t>(i));
        }
        rows.push_back(row);
    }
    library.addPhotoRows(rows);
    photoapp::StandInApplication::open(library.path());
    std::printf("library of %d photos (a file for every %d-th) made in %.1f s\n", photos, fileEvery,
                timer.elapsed() / 1000.0);

    // The load's log lines go to stderr; keep the figures readable.
    zul::test::ScriptedRunController controller;
    zul::SBUtils bridge;
    bridge.setAppDelegate(&controller);
    std::atomic<bool> done{false};
    qint64 listMs = 0;
    qint64 loadMs = 0;
    qint64 lookupMs = 0;
    std::size_t loaded = 0;
    std::size_t named = 0;
    // The worker writes the timings and counts, and the main thread reads them only after the join
    // below.
    std::thread worker([&] {
        QElapsedTimer t;
        t.start();
        const auto all = bridge.getAllImages();
        listMs = t.restart();
        bridge.loadData(all);
        loadMs = t.restart();
        loaded = all.size();
        for (const auto& photo : all) {
            named += bridge.imageFileName(photo).toString().isEmpty() ? 0 : 1;
        }
        lookupMs = t.elapsed();
        // done is set last, after every result has been written.
        done = true;
    });
    // Each pass handles events for at most 5 ms and then checks done again.
    while (!done) {
        app.processEvents(QEventLoop::AllEvents, 5);
    }
    worker.join();
    // This delivers events that were posted after the last pass of the loop.
    app.processEvents();
    photoapp::StandInApplication::quit();

    // The rate leaves out the lookup time. For example, 100000 photos loaded in 4 s gives 25000
    // photos/s.
    const double seconds = (listMs + loadMs) / 1000.0;
    std::printf("photo list: %.2f s, loadData: %.2f s, total %.2f s\n", listMs / 1000.0,
                loadMs / 1000.0, seconds);
    std::printf("%zu photos, %.0f photos/s (goal: %d photos in under 5 s)\n", loaded,
                loaded / seconds, photos);
    std::printf("file-name lookups of every loaded photo: %zu in %.3f s\n", named,
                lookupMs / 1000.0);
    return 0;
}
