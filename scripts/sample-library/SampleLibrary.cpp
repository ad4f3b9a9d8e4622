// The sample library's pictures are drawn here pixel by pixel: each scene is
// a sky over a horizon with a sun and rolling hills, laid over a coarse grid
// of light and dark patches chosen by the scene's number, so that two scenes
// never look alike to the visual hash while a re-encoded or turned copy of a
// scene still does. Copies are made from the written scene files (a byte copy,
// a fresh encoding, a quarter turn); every file then gets its scene's date as
// EXIF DateTimeOriginal and as its modification time, so the photo
// application dates the photos alike whichever it reads.

#include <vips/vips.h>

#include "scripts/sample-library/SampleLibrary.h"

#include "photoapp/PhotoLibrary.h"
#include "photoapp/Scripting.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <exiv2/exiv2.hpp>

#include <sys/time.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>
#include <stdexcept>

namespace zul::sample {
namespace {

using Kind = SampleLibrary::Picture::Kind;

// Every scene is drawn at this size. The turned copy comes out 320 wide and 480 high, and each of
// the 4 by 4 patches covers 120 by 80 pixels.
constexpr int kWidth = 480;
constexpr int kHeight = 320;

// Appends whatever libvips has put in its error buffer, then clears the buffer so a later failure
// does not repeat stale text.
[[noreturn]] void fail(const QString& what) {
    const std::string detail = vips_error_buffer();
    vips_error_clear();
    throw std::runtime_error(what.toStdString() + (detail.empty() ? "" : ": " + detail));
}

// If VIPS_INIT fails, fail throws out of std::call_once and the flag stays unset, so the next make
// tries to start libvips again. Setting the cache maximum to 0 keeps no operations in libvips'
// cache.
void startVips() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (VIPS_INIT("zul-sample-library") != 0) {
            fail(QStringLiteral("libvips cannot start"));
        }
        vips_cache_set_max(0);
    });
}

// Deterministic pseudo-random numbers: the same scene every time.
class Dice {
public:
    // The seed is the scene number times 2654435761 plus 977, wrapping modulo 2^32 because the
    // type is unsigned. Each roll takes a linear congruential step, drops the low 8 bits and
    // reduces modulo below, giving a value from 0 to below − 1. below must be positive; roll(2)
    // gives 0 or 1.
    explicit Dice(int scene) : m_state(static_cast<unsigned>(scene) * 2654435761u + 977u) {}
    int roll(int below) {
        m_state = m_state * 1664525u + 1013904223u;
        return static_cast<int>((m_state >> 8) % static_cast<unsigned>(below));
    }

private:
    unsigned m_state;
};

struct Rgb {
    double r, g, b;
};

// t = 0 gives a and t = 1 gives b; values in between blend each channel linearly.
Rgb mix(Rgb a, Rgb b, double t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

Rgb randomColour(Dice& dice, int low, int high) {
    // Each channel lies in [low, high − 1]. The braced list evaluates the three rolls left to
    // right, so r, g and b take the rolls in a fixed order.
    auto channel = [&] { return static_cast<double>(low + dice.roll(high - low)); };
    return {channel(), channel(), channel()};
}

std::vector<unsigned char> drawScene(int scene) {
    // The rolls are taken in a fixed order. Adding, removing or moving one changes every later
    // value, and so the look of every scene and its visual hash.
    Dice dice(scene);
    const Rgb skyTop = randomColour(dice, 20, 140);
    const Rgb skyLow = randomColour(dice, 120, 250);
    const Rgb ground = randomColour(dice, 30, 160);
    const Rgb sun = {250, 220.0 + dice.roll(30), 120.0 + dice.roll(100)};
    // The horizon falls between 0.40 and 0.69 of the height, that is 128 to about 221 pixels down.
    // sunY lies 25 % to 74 % of the way down to it, so the sun's centre is always in the sky.
    const double horizon = kHeight * (0.40 + dice.roll(30) / 100.0);
    const double sunX = kWidth * (0.15 + dice.roll(70) / 100.0);
    const double sunY = horizon * (0.25 + dice.roll(50) / 100.0);
    const double sunRadius = 18.0 + dice.roll(30);
    const double hillWave = 1.0 + dice.roll(4);
    const double hillPhase = dice.roll(628) / 100.0;
    // Each of the 16 patches brightens or darkens by 70. This coarse light and dark pattern is
    // what keeps the scenes apart for the visual hash.
    int patches[4][4];
    for (auto& row : patches) {
        for (int& p : row) {
            p = dice.roll(2) == 0 ? -70 : 70;
        }
    }

    std::vector<unsigned char> pixels(static_cast<size_t>(kWidth) * kHeight * 3);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            // The hill line swings 18 pixels above and below the horizon, with 1 to 4 waves across
            // the width. Its lowest point is about 110 and its highest about 239, so both y / hill
            // and kHeight − hill stay positive.
            const double hill =
                horizon + 18.0 * std::sin(hillWave * 6.2832 * x / kWidth + hillPhase);
            Rgb c;
            if (y < hill) {
                // The sky shades from skyTop at the top to nearly skyLow at the hill line.
                c = mix(skyTop, skyLow, y / hill);
                const double d = std::hypot(x - sunX, y - sunY);
                // The sun is drawn only above the hill line, so a hill can hide its lower part.
                if (d < sunRadius) {
                    c = sun;
                }
            } else {
                // The ground darkens from its colour at the hill line to 40 % of it at the bottom
                // row.
                c = mix(ground, Rgb{ground.r * 0.4, ground.g * 0.4, ground.b * 0.4},
                        (y - hill) / (kHeight - hill));
            }
            // The patch index is 0 to 3 on both axes. For example, y = 319 gives 1276 / 320 = 3
            // and x = 479 gives 1916 / 480 = 3.
            const int shade = patches[y * 4 / kHeight][x * 4 / kWidth];
            unsigned char* p = &pixels[(static_cast<size_t>(y) * kWidth + x) * 3];
            // Each channel is clamped to 0..255 before the cast so the ±70 shade cannot wrap. The
            // cast then drops the fraction.
            p[0] = static_cast<unsigned char>(std::clamp(c.r + shade, 0.0, 255.0));
            p[1] = static_cast<unsigned char>(std::clamp(c.g + shade, 0.0, 255.0));
            p[2] = static_cast<unsigned char>(std::clamp(c.b + shade, 0.0, 255.0));
        }
    }
    return pixels;
}

// The suffix test ignores case, so ".JPG" and ".jpeg" count as JPEG too.
bool isJpeg(const QString& path) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    return suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg");
}

// The quality reaches only the JPEG saver. Any other suffix, such as ".png", is left to
// vips_image_write_to_file to pick the format.
void save(VipsImage* image, const QString& path, int quality) {
    const QByteArray file = QFile::encodeName(path);
    const int rc = isJpeg(path) ? vips_jpegsave(image, file.constData(), "Q", quality, nullptr)
                                : vips_image_write_to_file(image, file.constData(), nullptr);
    if (rc != 0) {
        fail(QStringLiteral("Cannot write %1").arg(path));
    }
}

void writeScene(int scene, const QString& path) {
    const std::vector<unsigned char> pixels = drawScene(scene);
    // The pixels are copied into the image, so the local vector may go away. The image reference
    // is dropped on both the success path and the throwing path.
    VipsImage* image = vips_image_new_from_memory_copy(pixels.data(), pixels.size(), kWidth,
                                                       kHeight, 3, VIPS_FORMAT_UCHAR);
    if (image == nullptr) {
        fail(QStringLiteral("Cannot draw %1").arg(path));
    }
    image->Type = VIPS_INTERPRETATION_sRGB;
    try {
        save(image, path, 90);
    } catch (...) {
        g_object_unref(image);
        throw;
    }
    g_object_unref(image);
}

VipsImage* load(const QString& path) {
    VipsImage* image = vips_image_new_from_file(QFile::encodeName(path).constData(), nullptr);
    if (image == nullptr) {
        fail(QStringLiteral("Cannot read %1").arg(path));
    }
    return image;
}

// Saving again at quality 55, instead of the scene's 90, gives other bytes with the same look.
void reencode(const QString& from, const QString& to) {
    VipsImage* image = load(from);
    try {
        save(image, to, 55);
    } catch (...) {
        g_object_unref(image);
        throw;
    }
    g_object_unref(image);
}

void turn(const QString& from, const QString& to) {
    VipsImage* image = load(from);
    VipsImage* turned = nullptr;
    const int rc = vips_rot(image, &turned, VIPS_ANGLE_D90, nullptr);
    // The source reference is dropped before rc is checked, so it is released whether or not the
    // rotation worked.
    g_object_unref(image);
    if (rc != 0) {
        fail(QStringLiteral("Cannot turn %1").arg(from));
    }
    try {
        save(turned, to, 90);
    } catch (...) {
        g_object_unref(turned);
        throw;
    }
    g_object_unref(turned);
}

void copyBytes(const QString& from, const QString& to) {
    // QFile::copy does not overwrite an existing file, so any earlier file at the target is
    // removed first.
    QFile::remove(to);
    if (!QFile::copy(from, to)) {
        throw std::runtime_error(
            QStringLiteral("Cannot copy %1 to %2").arg(from, to).toStdString());
    }
}

// Scenes 7 and 8 are two different pictures taken at the same moment.
QDateTime dateOfScene(int scene) {
    // Scene n falls n days after the base day, at 09:00 plus 7·n minutes. Scene 3 is three days on
    // at 09:21, and scene 12 is at 10:24. Scenes 7 and 8 share one moment, 19 days on at 14:30,
    // which no other scene uses.
    const QDate day(2023, 5, 1);
    if (scene == 7 || scene == 8) {
        return QDateTime(day.addDays(19), QTime(14, 30));
    }
    return QDateTime(day.addDays(scene), QTime(9, 0).addSecs(scene * 7 * 60));
}

// Sets the access time and the modification time alike.
void setModified(const QString& path, const QDateTime& date) {
    const time_t seconds = static_cast<time_t>(date.toSecsSinceEpoch());
    const timeval times[2] = {{seconds, 0}, {seconds, 0}};
    ::utimes(QFile::encodeName(path).constData(), times);
}

void setDate(const QString& path, const QDateTime& date) {
    try {
        auto image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
        image->readMetadata();
        // EXIF wants the date as "yyyy:MM:dd HH:mm:ss", with colons in the date part.
        image->exifData()["Exif.Photo.DateTimeOriginal"] =
            date.toString(QStringLiteral("yyyy:MM:dd HH:mm:ss")).toStdString();
        image->writeMetadata();
    } catch (const std::exception& e) {
        throw std::runtime_error(QStringLiteral("Cannot date %1: %2")
                                     .arg(path, QString::fromLocal8Bit(e.what()))
                                     .toStdString());
    }
    // The file time is set after writeMetadata, because writing the metadata rewrites the file and
    // would move its modification time.
    setModified(path, date);
}

void writePicture(const SampleLibrary::Picture& picture, const QDir& folder) {
    const QString path = folder.filePath(picture.fileName);
    // For a scene madeFrom is empty, so from is the folder path itself and goes unused. Each copy
    // needs its source to have been written first, that is, to come earlier in pictures().
    const QString from = folder.filePath(picture.madeFrom);
    switch (picture.kind) {
        case Kind::Scene:
            writeScene(picture.scene, path);
            break;
        case Kind::ExactCopy:
            copyBytes(from, path);
            setModified(path, dateOfScene(picture.scene));
            return;  // the bytes, and so the EXIF date, stay those of the copied file
        case Kind::Reencoded:
            reencode(from, path);
            break;
        case Kind::Turned:
            turn(from, path);
            break;
    }
    setDate(path, dateOfScene(picture.scene));
}

}  // namespace

// The order matters twice. Every madeFrom names an entry that comes before it, and fill pairs the
// imported ids with these entries by index. There are 19 pictures in all, 7 of them selected: the
// three Meadow files, both Lighthouse files, Forest and Party 1.
const std::vector<SampleLibrary::Picture>& SampleLibrary::pictures() {
    static const std::vector<Picture> list = {
        // Exact copies under other names.
        {QStringLiteral("Harbour.jpg"), {}, Kind::Scene, 1, false},
        {QStringLiteral("Harbour copy.jpg"), QStringLiteral("Harbour.jpg"), Kind::ExactCopy, 1,
         false},
        {QStringLiteral("DSC_0101.jpg"), QStringLiteral("Harbour.jpg"), Kind::ExactCopy, 1, false},
        // Exact copies whose names differ only in extension or letter case.
        {QStringLiteral("IMG_2040.jpg"), {}, Kind::Scene, 2, false},
        {QStringLiteral("IMG_2040.JPG"), QStringLiteral("IMG_2040.jpg"), Kind::ExactCopy, 2, false},
        {QStringLiteral("img_2040.jpeg"), QStringLiteral("IMG_2040.jpg"), Kind::ExactCopy, 2,
         false},
        // Encoded again: the same look in other bytes.
        {QStringLiteral("Meadow.jpg"), {}, Kind::Scene, 3, true},
        {QStringLiteral("Meadow.png"), QStringLiteral("Meadow.jpg"), Kind::Reencoded, 3, true},
        {QStringLiteral("Meadow small.jpg"), QStringLiteral("Meadow.jpg"), Kind::Reencoded, 3,
         true},
        // Turned a quarter.
        {QStringLiteral("Lighthouse.jpg"), {}, Kind::Scene, 4, true},
        {QStringLiteral("Lighthouse turned.jpg"), QStringLiteral("Lighthouse.jpg"), Kind::Turned, 4,
         true},
        // Pictures of their own; Party 1 and Party 2 share their date.
        {QStringLiteral("Forest.jpg"), {}, Kind::Scene, 5, true},
        {QStringLiteral("Dunes.jpg"), {}, Kind::Scene, 6, false},
        {QStringLiteral("Party 1.jpg"), {}, Kind::Scene, 7, true},
        {QStringLiteral("Party 2.jpg"), {}, Kind::Scene, 8, false},
        {QStringLiteral("Bridge.jpg"), {}, Kind::Scene, 9, false},
        {QStringLiteral("Canyon.jpg"), {}, Kind::Scene, 10, false},
        {QStringLiteral("Glacier.jpg"), {}, Kind::Scene, 11, false},
        {QStringLiteral("Orchard.jpg"), {}, Kind::Scene, 12, false},
    };
    return list;
}

// The list holds 15 keywords: six fixed names and "ZUL Similar 0" to "ZUL Similar 8". It matches
// the list written into the keywords picture.
QStringList SampleLibrary::fixedKeywords() {
    QStringList keywords = {QStringLiteral("Hash Duplicate"),     QStringLiteral("Hash Original"),
                            QStringLiteral("Filename Duplicate"), QStringLiteral("Date Duplicate"),
                            QStringLiteral("ZUL Processed"),      QStringLiteral("ZUL Unique")};
    for (int d = 0; d <= 8; ++d) {
        keywords.append(QStringLiteral("ZUL Similar %1").arg(d));
    }
    return keywords;
}

SampleLibrary SampleLibrary::make(const QString& libraryPath, const QString& pictureFolder) {
    startVips();
    // The library comes first: a path that cannot be one fails before any
    // picture is written.
    std::optional<photoapp::PhotoLibrary> library;
    try {
        // Making the library throws ScriptingError on failure. That error is rewritten as a
        // runtime_error naming the path, the only type make promises.
        library.emplace(photoapp::PhotoLibrary::create(libraryPath));
    } catch (const photoapp::ScriptingError& e) {
        throw std::runtime_error(QStringLiteral("Cannot make the library %1: %2")
                                     .arg(libraryPath, QString::fromUtf8(e.what()))
                                     .toStdString());
    }
    const QString madeLibrary = library->path();
    // The check comes before mkpath, so the cleanup knows whether this call made the folder.
    const bool folderExisted = QFileInfo::exists(pictureFolder);
    QStringList paths;
    try {
        QDir folder(pictureFolder);
        if (!folder.mkpath(QStringLiteral("."))) {
            throw std::runtime_error(
                QStringLiteral("Cannot make the folder %1").arg(pictureFolder).toStdString());
        }
        for (const Picture& picture : pictures()) {
            // The path is recorded before the picture is written, so a half-written file is also
            // removed on failure.
            paths.append(folder.filePath(picture.fileName));
            writePicture(picture, folder);
        }
        // A failure inside fill is caught below too, and leaves nothing behind.
        return fill(*library, paths);
    } catch (const std::exception&) {
        // Nothing of a failed attempt is left behind.
        library.reset();
        QDir(madeLibrary).removeRecursively();
        // Only a folder this call made is removed as a whole. In a folder that already existed,
        // only the files named in pictures() are removed, and any such files that were there
        // before go too.
        if (folderExisted) {
            for (const QString& path : paths) {
                QFile::remove(path);
            }
        } else {
            QDir(pictureFolder).removeRecursively();
        }
        throw;
    }
}

SampleLibrary SampleLibrary::fill(photoapp::PhotoLibrary& library, const QStringList& paths) {
    SampleLibrary sample;
    try {
        const photoapp::ImportResult result = library.importPaths(paths);
        // The import must skip nothing and give exactly one id per picture, 19 here. Otherwise the
        // reason names the first skipped file, or says that not every picture came in.
        if (!result.skipped.empty() || result.imported.size() != pictures().size()) {
            const QString reason = result.skipped.empty()
                                       ? QStringLiteral("not every picture")
                                       : result.skipped.front().path + QStringLiteral(": ") +
                                             result.skipped.front().reason;
            throw std::runtime_error(QStringLiteral("The sample pictures were not imported (%1)")
                                         .arg(reason)
                                         .toStdString());
        }
        sample.m_libraryPath = library.path();
        // m_photoIds must be set before selectedIds is called two lines down, because that method
        // reads it.
        sample.m_photoIds = result.imported;
        library.addKeywords(fixedKeywords());
        library.selectPhotos(sample.selectedIds());
    } catch (const photoapp::ScriptingError& e) {
        throw std::runtime_error(QStringLiteral("Cannot make the library %1: %2")
                                     .arg(library.path(), QString::fromUtf8(e.what()))
                                     .toStdString());
    }
    return sample;
}

std::vector<std::int64_t> SampleLibrary::selectedIds() const {
    std::vector<std::int64_t> ids;
    // Walks the ids and pictures() by index up to the shorter of the two. Before fill there are no
    // ids, so the list is empty.
    for (size_t i = 0; i < m_photoIds.size() && i < pictures().size(); ++i) {
        if (pictures()[i].selected) {
            ids.push_back(m_photoIds[i]);
        }
    }
    return ids;
}

}  // namespace zul::sample
