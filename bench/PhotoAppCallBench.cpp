// Cost of the scripting requests a library load makes: the library album's
// photo list, the selection's ids, then per photo its id and its properties
// record. Prints the time per request; run by hand:
//   build/bench/PhotoAppCallBench [photos]

#include "photoapp/PhotoLibrary.h"
#include "photoapp/Scripting.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>

using namespace photoapp;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // A count that is not a number reads as 0.
    const int count = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 100000;

    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
    const QString path = home.path() + QStringLiteral("/Bench.photolibrary");

    QElapsedTimer timer;
    timer.start();
    PhotoLibrary library = PhotoLibrary::create(path);
    // The rows are sized up front and filled in place.
    std::vector<PhotoRow> rows(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        PhotoRow& row = rows[static_cast<size_t>(i)];
        row.imageFilename = QStringLiteral("IMG_%1.jpg").arg(i);
        row.imagePath = QStringLiteral("Masters/IMG_%1.jpg").arg(i);
        row.originalPath = QStringLiteral("/home/user/Pictures/IMG_%1.jpg").arg(i);
        row.date = QDateTime::fromSecsSinceEpoch(1500000000 + i);
        row.width = 4000;
        row.height = 3000;
    }
    library.addPhotoRows(rows);
    // Two photos are selected, so selectionIds has ids to return.
    library.selectPhotos({2, 5});
    StandInApplication::open(path);
    std::printf("library of %d photos made in %lld ms\n", count,
                static_cast<long long>(timer.restart()));

    // Everything from the restart above to this point, including getting the application, counts
    // in listNs.
    const ApplicationRef application =
        applicationWithBundleIdentifier(QStringLiteral("com.apple.iPhoto"));
    const std::vector<PhotoRef> photos = application->photoLibraryAlbum()->photos();
    const std::vector<std::int64_t> selected = application->selectionIds();
    const qint64 listNs = timer.nsecsElapsed();
    timer.restart();
    // Adding each id and height gives the loop a result to print. A missing record adds 0.
    qint64 checksum = 0;
    for (const PhotoRef& photo : photos) {
        checksum += photo->id();
        const std::optional<QVariantMap> record = photo->properties();
        checksum += record ? record->value(kHeight).toLongLong() : 0;
    }
    const qint64 loadNs = timer.nsecsElapsed();
    std::printf("photo list and selection ids: %.1f ms\n", double(listNs) / 1e6);
    // Each photo makes two requests, its id and its properties, so the time is divided by 2 ×
    // photos. For example, 100000 photos in 500 ms gives 2.50 us per request.
    std::printf("id + properties of %zu photos: %.1f ms (%.2f us per request)\n", photos.size(),
                double(loadNs) / 1e6, double(loadNs) / 1e3 / (2.0 * double(photos.size())));
    std::printf("total: %.1f ms (checksum %lld, %zu selected)\n", double(listNs + loadNs) / 1e6,
                static_cast<long long>(checksum), selected.size());
    return 0;
}
