// A whole duplicate scan of a large library, stage by stage, and the
// potential pass alone on as many records.
//
//   scan_bench [photos] [real files]   defaults: 100000, 3000
//
// The first `real files` photos have files of 20 to 60 kB in duplicate groups
// (byte copies, and equal sizes with different bytes); every other photo has
// a small file of its own. Some names and dates repeat, so the file-name and
// date workers find groups too. The scan runs on a thread of its own while
// the main thread serves the calls carried to it, as in the application.
#include "bench/BenchFiles.h"
#include "detection/IndexSet.h"
#include "detection/PotentialDuplicates.h"
#include "detection/comprehensiveMode.h"
#include "photoapp/PhotoLibrary.h"
#include "platform/ScriptedAlertPresenter.h"
#include "tests/support/ScriptedRunController.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimeZone>

#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>

namespace {

// One planned photo. `size` is the file's length in bytes and `contents` is handed to
// writeRandomFile with it; photos planned as byte copies share a `contents` value.
struct Photo {
    QString name;
    QDateTime date;
    std::int64_t size = 0;
    std::uint64_t contents = 0;
};

// Every 40th photo (i % 40 == 39) takes the previous index with a .png extension, so i = 39 gives
// IMG_000038.png beside i = 38's IMG_000038.JPG. Every 50th photo (i % 50 == 49) takes the
// previous photo's date, so i = 48 and 49 both fall 2928 s after the base.
std::vector<Photo> plan(int photos, int realFiles) {
    std::vector<Photo> all(static_cast<std::size_t>(photos));
    const QDateTime base(QDate(2012, 3, 1), QTime(8, 0), QTimeZone::utc());
    for (int i = 0; i < photos; ++i) {
        Photo& p = all[static_cast<std::size_t>(i)];
        p.name = i % 40 == 39 ? QStringLiteral("IMG_%1.png").arg(i - 1, 6, 10, QLatin1Char('0'))
                              : QStringLiteral("IMG_%1.JPG").arg(i, 6, 10, QLatin1Char('0'));
        p.date = base.addSecs(std::int64_t{61} * (i % 50 == 49 ? i - 1 : i));
        if (i < realFiles) {
            // Two byte copies then a photo of its own; sizes repeat now and then.
            const int group = i / 3;
            p.contents = i % 3 == 2 ? 1000000U + static_cast<std::uint64_t>(i)
                                    : static_cast<std::uint64_t>(group);
            // Because 37 is coprime to 40000 and 1000000 is a multiple of 40000, sizes match
            // exactly when contents agree modulo 40000. Photo 2 (contents 1000002) and photos 6
            // and 7 (contents 2) all get 20000 + 74 = 20074 bytes: equal sizes with different
            // contents.
            p.size = 20000 + (static_cast<std::int64_t>(p.contents) * 37) % 40000;
        } else {
            // The remaining photos have contents of their own and sizes of 100 to 5099 bytes,
            // which repeat every 5000 photos.
            p.contents = 2000000U + static_cast<std::uint64_t>(i);
            p.size = 100 + i % 5000;
        }
    }
    return all;
}

// Seconds of the potential pass over `photos` records: the size pass on this
// thread, the two workers beside it.
double potentialPassSeconds(const std::vector<Photo>& photos) {
    // Builds one selected record per planned photo with size, name and date set; the timer starts
    // only after this, so building the records is not timed.
    zul::ImageArray images;
    images.reserve(photos.size());
    for (const Photo& p : photos) {
        auto image = std::make_shared<zul::Image>();
        image->setSelected(true);
        image->setFileSize(qint64{p.size});
        image->setFileName(p.name);
        image->setDate(p.date);
        images.push_back(image);
    }
    zul::test::ScriptedRunController app;
    QElapsedTimer timer;
    timer.start();
    zul::IndexSet names(images.size()), dates(images.size()), sizes(images.size());
    std::atomic<std::uint64_t> nameCount{0}, dateCount{0};
    // The two workers take every argument by reference, so all of them must outlive the joins
    // below. The measured time ends after both joins and so covers the slowest of the three
    // passes.
    std::thread nameWorker(
        [&] { zul::PotentialDuplicates::findFilenameDuplicates(images, app, names, nameCount); });
    std::thread dateWorker(
        [&] { zul::PotentialDuplicates::findDateDuplicates(images, app, dates, dateCount); });
    const auto groups =
        zul::PotentialDuplicates::sizeGroups(zul::Image::column(images, "fileSize"));
    zul::PotentialDuplicates::sizePass(images, groups, app, sizes);
    nameWorker.join();
    dateWorker.join();
    const double seconds = timer.nsecsElapsed() / 1e9;
    std::printf(
        "potential pass alone, %zu records: %.3f s (goal: under 1 s); "
        "size %llu, file name %llu, date %llu duplicates\n",
        images.size(), seconds, static_cast<unsigned long long>(sizes.count()),
        static_cast<unsigned long long>(names.count()),
        static_cast<unsigned long long>(dates.count()));
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    // std::atoi gives 0 for a non-numeric argument; the real-file count is clamped to the photo
    // count.
    const int photos = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int realFiles = argc > 2 ? std::min(photos, std::atoi(argv[2])) : std::min(photos, 3000);

    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/scan-bench-XXXXXX"));
    zul::bench::useSettingsIn(dir.path());
    QCoreApplication app(argc, argv);
    platform::ScriptedAlertPresenter alerts;
    platform::AlertPresenter::setCurrent(&alerts);

    const std::vector<Photo> planned = plan(photos, realFiles);
    // The returned seconds are discarded; the figure is only printed.
    potentialPassSeconds(planned);

    // This timer covers making the library, writing every photo's file and adding the rows.
    QElapsedTimer timer;
    timer.start();
    auto library = photoapp::PhotoLibrary::create(dir.filePath(QStringLiteral("Big.photolibrary")));
    QStringList keywords{"Hash Duplicate", "Filename Duplicate", "Date Duplicate"};
    library.addKeywords(keywords);
    const QString files = dir.filePath(QStringLiteral("files"));
    QDir().mkpath(files);
    std::vector<photoapp::PhotoRow> rows;
    rows.reserve(planned.size());
    for (std::size_t i = 0; i < planned.size(); ++i) {
        const Photo& p = planned[i];
        photoapp::PhotoRow row;
        row.imageFilename = p.name;
        // Files are named by index, so planned photos sharing a name or date still get distinct
        // paths.
        row.imagePath = files + QStringLiteral("/%1.bin").arg(i);
        row.originalPath = row.imagePath;
        row.date = p.date;
        row.height = 3000;
        row.width = 4000;
        zul::bench::writeRandomFile(*row.imagePath, p.size, p.contents);
        rows.push_back(row);
    }
    library.addPhotoRows(rows);
    photoapp::StandInApplication::open(library.path());
    std::printf("library of %d photos (%d in duplicate groups of 20-60 kB files) made in %.1f s\n",
                photos, realFiles, timer.elapsed() / 1000.0);

    // Each stage runs from the first appearance of its marker to the next one.
    const std::vector<std::pair<QString, QString>> stages = {
        {"start", "start-up (checks, photo list)"},
        {"setProcessingText:Loading", "loading and records"},
        {"setProcessingText:Processing", "set-up, workers started"},
        {"setFileBText:Detecting Potential Duplicates", "potential pass (workers beside it)"},
        {"setFileBText:Detecting Exact Duplicates", "exact pass and join"},
        {"setFileBText:Tagging Duplicates", "tagging"},
        {"finishing", "propagation (ratings on) and trashing"},
        {"setProcessingText:Completed", "completion"},
        {"runComplete", ""},
    };
    // onEvent may be called from the scan's thread, so the mutex guards `seen`. emplace keeps only
    // the first time of each marker, which is what the stage boundaries need.
    std::mutex mutex;
    std::map<QString, qint64> seen;
    int animations = 0;
    zul::test::ScriptedRunController controller;
    controller.optPropagateRatings = true;
    QElapsedTimer clock;
    controller.onEvent = [&](const QString& line) {
        std::lock_guard lock(mutex);
        QString key = line;
        // The second startAnimation call is renamed to the "finishing" marker, which opens the
        // propagation and trashing stage.
        if (line == QLatin1String("startAnimation") && ++animations == 2) {
            key = QStringLiteral("finishing");
        }
        seen.emplace(key, clock.nsecsElapsed());
    };

    std::atomic<bool> done{false};
    clock.start();
    std::thread worker([&] {
        zul::comprehensiveMode mode;
        mode.comprehensive(&controller);
        done = true;
    });
    // The main thread serves carried calls in slices of up to 5 ms until the scan's thread sets
    // `done`; the join then only waits for that thread to return.
    while (!done) {
        app.processEvents(QEventLoop::AllEvents, 5);
    }
    worker.join();
    const qint64 end = clock.nsecsElapsed();
    photoapp::StandInApplication::quit();

    // The start marker is time zero; emplace keeps any earlier entry under that key.
    seen.emplace(QStringLiteral("start"), 0);
    // A stage prints only when both its marker and the next one were seen, so a missing marker
    // drops the stage before it and the stage it opens.
    for (std::size_t k = 0; k + 1 < stages.size(); ++k) {
        const auto from = seen.find(stages[k].first);
        const auto to = seen.find(stages[k + 1].first);
        if (from != seen.end() && to != seen.end()) {
            std::printf("  %-40s %8.3f s\n", qPrintable(stages[k].second),
                        (to->second - from->second) / 1e9);
        }
    }
    // Each count shown is the last recorded value of its event; with none recorded, value(-1)
    // gives an empty string.
    std::printf("whole scan: %.2f s; hash duplicates %s, file-name %s, date %s\n", end / 1e9,
                qPrintable(controller.events("setHashDuplicateCount")
                               .value(controller.events("setHashDuplicateCount").size() - 1)),
                qPrintable(controller.events("setFilenameDuplicateCount")
                               .value(controller.events("setFilenameDuplicateCount").size() - 1)),
                qPrintable(controller.events("setDateDuplicateCount")
                               .value(controller.events("setDateDuplicateCount").size() - 1)));
    return 0;
}
