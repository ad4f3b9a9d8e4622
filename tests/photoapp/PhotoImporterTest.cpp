/*
 * Drives PhotoLibrary::importPaths in process against a library made fresh in SetUp. Each test
 * writes pictures into a scratch folder, with TestPictures or byte by byte through the builders
 * below, imports them, and checks the result's imported ids, skipped entries and noted entries
 * against list(), photo(), keywords() and the files in Masters/. Some tests lower a process limit
 * or install a failing folder sync around the single importPaths call and restore it right after,
 * so only the import runs under it. The byte builders make files that pass or fail the decoder in
 * chosen ways.
 */
#include "photoapp/PhotoImporter.h"

#include "photoapp/ImportBatch.h"

#include "photoapp/PhotoLibrary.h"
#include "photoapp/PictureMetadata.h"
#include "photoapp/ScriptingErrors.h"
#include "platform/Bundle.h"
#include "platform/PictureDecoder.h"
#include "tests/support/FailingFolderSync.h"
#include "tests/support/PngChunks.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/TestPictures.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>
#include <exiv2/exiv2.hpp>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <csignal>

#include <algorithm>
#include <climits>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

using namespace photoapp;
using zul::test::PngChunks;
using zul::test::TestPictures;

namespace {

// SHA-1 of the whole file, used to show that a copy in Masters/ matches its original byte for byte
// and that the original is unchanged; an unreadable file fails the test and hashes no bytes.
QByteArray digest(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha1);
}

// setFileTime needs an open file, hence the read-write open; tests use this to give a picture a
// known modification time.
void setModified(const QString& path, const QDateTime& when) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime));
}

void setXmpSubject(const QString& path, const QStringList& subjects) {
    // Existing metadata is read first so that writeMetadata writes it back with the new bag,
    // keeping an EXIF date or IPTC keywords set earlier.
    auto image = Exiv2::ImageFactory::open(path.toStdString());
    image->readMetadata();
    // One bag: each read adds an item to it.
    Exiv2::Value::AutoPtr value = Exiv2::Value::create(Exiv2::xmpBag);
    for (const QString& subject : subjects) {
        value->read(subject.toStdString());
    }
    image->xmpData().add(Exiv2::XmpKey("Xmp.dc.subject"), value.get());
    image->writeMetadata();
}

QByteArray bytesOf(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

// A TIFF, which libvips reads, named as a camera RAW file, which the
// picture decoder gives to LibRaw.
QByteArray tiffNamedAsCameraRaw(const QString& scratch) {
    // A real TIFF is written to the scratch path, and its bytes are returned so the case table can
    // write them under a .dng name.
    TestPictures::writePattern(scratch, 64, 48, 3);
    return bytesOf(scratch);
}

// A camera RAW file in its simplest DNG form: one IFD holding the sensor's
// 16-bit samples (a 2 x 2 colour mosaic) in one strip, uncompressed or
// deflated (compression 8).
QByteArray dng(int side, bool deflated) {
    // Appends value little-endian in the given number of bytes, matching the II order of the
    // header; put(out, 0x1234, 2) appends 0x34, then 0x12.
    const auto put = [](QByteArray& out, std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            out.append(char((value >> (8 * i)) & 0xFF));
        }
    };
    // side x side samples, row by row, each (x*97 + y*31) mod 4096, so they stay within 12 bits;
    // at x=1, y=1 the sample is 128, written as two bytes.
    QByteArray samples;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            put(samples, std::uint32_t(x * 97 + y * 31) % 4096, 2);
        }
    }
    // qCompress puts a 4-byte length in front of its zlib stream; mid(4) drops it, so the strip is
    // the bare stream.
    const QByteArray strip = deflated ? qCompress(samples).mid(4) : samples;
    QByteArray extra;  // the strings, after the strip
    // Appends a NUL-terminated string to extra and returns its offset in the file: the 8-byte
    // header, then the strip, then the strings so far. A pad byte keeps extra's size even after
    // each string.
    const auto text = [&](const char* value) {
        const auto offset = std::uint32_t(8 + strip.size() + extra.size());
        extra.append(value, qsizetype(std::strlen(value)) + 1);
        if (extra.size() % 2 != 0) {
            extra.append('\0');
        }
        return offset;
    };
    // Written below as 2 + 2 + 4 + 4 bytes; an entry whose data does not fit in its four value
    // bytes carries an offset from text() instead.
    struct Entry {
        std::uint16_t tag, type;
        std::uint32_t count, value;
    };
    const std::uint32_t s = std::uint32_t(side);
    // The text() calls inside this list fill extra, so the list has to be built before the IFD
    // offset, which depends on extra's size, is written.
    const std::vector<Entry> entries = {
        {254, 4, 1, 0},
        {256, 4, 1, s},
        {257, 4, 1, s},
        {258, 3, 1, 16},
        {259, 3, 1, deflated ? 8u : 1u},
        {262, 3, 1, 32803},
        {271, 2, 6, text("Canon")},
        {272, 2, 9, text("EOS Test")},
        {273, 4, 1, 8},
        {277, 3, 1, 1},
        {278, 4, 1, s},
        {279, 4, 1, std::uint32_t(strip.size())},
        {284, 3, 1, 1},
        {33421, 3, 2, 2 | (2u << 16)},
        {33422, 1, 4, 0x02010100},
        {50706, 1, 4, 0x00000401},
        {50708, 2, 15, text("Canon EOS Test")},
    };
    // An 8-byte header: the byte-order mark and magic, then the IFD's offset. The strip starts
    // directly after the header, at offset 8, and the strings and IFD follow it; uncompressed at
    // side 64 the strip is 8192 bytes, so the IFD sits at 8200 plus the strings' size.
    QByteArray file("II*\0", 4);
    put(file, std::uint32_t(8 + strip.size() + extra.size()), 4);
    file += strip + extra;
    // The entry count comes first, then each entry in list order.
    put(file, std::uint32_t(entries.size()), 2);
    for (const Entry& e : entries) {
        put(file, e.tag, 2);
        put(file, e.type, 2);
        put(file, e.count, 4);
        put(file, e.value, 4);
    }
    // A zero next-IFD offset ends the chain, so the file holds this one IFD.
    put(file, 0, 4);
    return file;
}

// A small PNG whose header claims 2147483647 x 2147483647 pixels.
QByteArray pngClaimingHugeSize() {
    const QByteArray header("\x7f\xff\xff\xff\x7f\xff\xff\xff\x08\x02\x00\x00\x00", 13);
    // The case table expects the skip reason to quote this claimed size back.
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + PngChunks::chunk("IHDR", header) +
           PngChunks::chunk("IDAT", QByteArray("\x78\x9c\x63\x00\x00\x00\x01\x00\x01", 9)) +
           PngChunks::chunk("IEND", {});
}

// A JPEG whose size reads well but whose Huffman tables are garbage.
QByteArray jpegThatDoesNotDecode(const QString& scratch) {
    // The picture is valid until the loop below overwrites it.
    TestPictures::writePattern(scratch, 64, 48, 3);
    QFile file(scratch);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray bytes = file.readAll();
    // The first FF C4 marker; the bytes before it, which give the size, stay intact.
    const qsizetype table = bytes.indexOf(QByteArray("\xff\xc4", 2));
    EXPECT_GT(table, 0);
    // Up to 35 bytes, from five past the marker, become 0xFF; the loop stops at the file's end if
    // that comes first.
    for (qsizetype i = table + 5; i < table + 40 && i < bytes.size(); ++i) {
        bytes[i] = char(0xFF);
    }
    return bytes;
}

// Each test gets a pictures folder and a library created in the test home; the optional lets SetUp
// construct the library from PhotoLibrary::create.
class PhotoImporterTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_pictures = zul::test::testHome() + QStringLiteral("/pictures");
        QDir().mkpath(m_pictures);
        m_library.emplace(
            PhotoLibrary::create(zul::test::testHome() + QStringLiteral("/Test.photolibrary")));
    }

    // The picture is 60 + variant pixels wide and 40 high, so widths tell pictures apart (variant
    // 2 gives 62); missing folders on the way are made.
    QString picture(const QString& relative, int variant = 1) {
        const QString path = m_pictures + QLatin1Char('/') + relative;
        QDir().mkpath(QFileInfo(path).path());
        TestPictures::writePattern(path, 60 + variant, 40, variant);
        return path;
    }

    QString m_pictures;
    std::optional<PhotoLibrary> m_library;
};

// One JPEG with an EXIF date, IPTC and XMP keywords, and one PNG with none. IPTC Beach, Family and
// XMP Family, Summer must merge, in order and without the duplicate, to Beach, Family, Summer.
TEST_F(PhotoImporterTest, CopiesEachPictureWithItsDateSizeAndKeywords) {
    const QString jpeg = picture(QStringLiteral("taken.jpg"));
    const QDateTime taken(QDate(2019, 7, 14), QTime(16, 45, 30));
    TestPictures::setExifDate(jpeg, taken);
    TestPictures::setIptcKeywords(jpeg, {QStringLiteral("Beach"), QStringLiteral("Family")});
    setXmpSubject(jpeg, {QStringLiteral("Family"), QStringLiteral("Summer")});
    const QString png = m_pictures + QStringLiteral("/plain.png");
    TestPictures::writePattern(png, 30, 50, 2);
    const QDateTime modified(QDate(2018, 2, 3), QTime(4, 5, 6));
    setModified(png, modified);
    const QByteArray jpegBytes = digest(jpeg);
    // Read before the import, so any change the import makes to the original's time shows.
    const QDateTime jpegModified = QFileInfo(jpeg).lastModified();

    const ImportResult result = m_library->importPaths({jpeg, png});

    EXPECT_TRUE(result.skipped.empty());
    ASSERT_EQ(result.imported.size(), 2u);
    const std::vector<PhotoRecord> photos = m_library->list();
    ASSERT_EQ(photos.size(), 2u);
    const PhotoRecord& first = photos[0];
    // list() must give the photos in import order, so the first listed photo is the first imported
    // id.
    EXPECT_EQ(first.id, result.imported[0]);
    EXPECT_EQ(first.imageFilename, QStringLiteral("taken.jpg"));
    EXPECT_EQ(first.originalPath, jpeg);
    EXPECT_EQ(first.date, taken);
    // 61 wide: picture() with its default variant 1.
    EXPECT_EQ(first.width, 61);
    EXPECT_EQ(first.height, 40);
    EXPECT_EQ(first.keywords, (QStringList{QStringLiteral("Beach"), QStringLiteral("Family"),
                                           QStringLiteral("Summer")}));
    EXPECT_TRUE(first.imagePath.startsWith(m_library->path() + QStringLiteral("/Masters/")));
    EXPECT_EQ(digest(first.imagePath), jpegBytes);
    EXPECT_EQ(digest(jpeg), jpegBytes) << "the original is never touched";
    EXPECT_EQ(QFileInfo(jpeg).lastModified(), jpegModified);

    const PhotoRecord& second = photos[1];
    EXPECT_EQ(second.date, modified) << "without an EXIF date the file's modification time";
    EXPECT_EQ(second.width, 30);
    EXPECT_EQ(second.height, 50);
    EXPECT_TRUE(second.keywords.isEmpty());
    // The library-wide keyword list holds each keyword once, whichever photo brought it.
    EXPECT_EQ(m_library->keywords(), (QStringList{QStringLiteral("Beach"), QStringLiteral("Family"),
                                                  QStringLiteral("Summer")}));
}

TEST_F(PhotoImporterTest, APictureBringsAtMostThePhotosKeywordsAndTheImportSaysWhatItDropped) {
    const QString jpeg = picture(QStringLiteral("tagged.jpg"));
    // Exactly at the length limit, so it must be kept.
    const QString longest(PictureMetadata::kMaxKeywordLength, QLatin1Char('a'));
    // With kMaxKeywords 1000 and kMaxKeywordLength 255, as the note's text states, there are 1002
    // subjects: longest, a 256-character one, then k0 to k999. The 256-character one goes for its
    // length and k999 for the count, leaving longest and k0 to k998: 1000 kept, 2 dropped.
    QStringList subjects = {longest, longest + QLatin1Char('b')};
    for (int i = 0; i < PictureMetadata::kMaxKeywords; ++i) {
        subjects.append(QStringLiteral("k%1").arg(i));
    }
    setXmpSubject(jpeg, subjects);

    const ImportResult result = m_library->importPaths({jpeg});

    ASSERT_EQ(result.imported.size(), 1u);
    const QStringList kept = m_library->list().front().keywords;
    ASSERT_EQ(kept.size(), PictureMetadata::kMaxKeywords);
    EXPECT_EQ(kept.front(), longest);
    EXPECT_EQ(kept.back(), QStringLiteral("k%1").arg(PictureMetadata::kMaxKeywords - 2));
    ASSERT_EQ(result.noted.size(), 1u);
    EXPECT_EQ(result.noted[0].path, jpeg);
    EXPECT_EQ(result.noted[0].note,
              QStringLiteral("2 of its keywords dropped (a photo takes at most 1000 keywords, "
                             "each of at most 255 characters)"));
}

TEST_F(PhotoImporterTest, SkipsWhatIsNoReadablePictureAndImportsTheRest) {
    struct Case {
        const char* file;
        QByteArray bytes;
        const char* reason;
    };
    // The reasons are matched as substrings, so only the quoted part has to appear in a skip
    // reason.
    const Case cases[] = {
        {"notes.txt", "just some text\n", "not a picture"},
        {"text-named.jpg", "not really a picture\n", "not a picture"},
        {"empty.jpg", "", "not a picture"},
        {"truncated.jpg", QByteArray("\xff\xd8\xff\xe0\x00\x10JFIF", 10), "cannot be read"},
        {"huge.png", pngClaimingHugeSize(),
         "not a picture that can be decoded (the picture claims 2147483647 x 2147483647 "
         "pixels, more than a photo has)"},
        {"undecodable.jpg",
         jpegThatDoesNotDecode(zul::test::testHome() + QStringLiteral("/scratch.jpg")),
         "not a picture that can be decoded"},
        {"tiff-named.dng",
         tiffNamedAsCameraRaw(zul::test::testHome() + QStringLiteral("/scratch.tif")),
         "not a picture that can be decoded"},
    };
    // The a- and z- names sort before and after every case file, so the two good pictures come
    // first and last in the walk and photos[0] and photos[1] pin both.
    const QString good1 = picture(QStringLiteral("a-good.jpg"), 1);
    for (const Case& c : cases) {
        TestPictures::writeBytes(m_pictures + QLatin1Char('/') + QLatin1String(c.file), c.bytes);
    }
    const QString dangling = m_pictures + QStringLiteral("/dangling.jpg");
    // A link to the missing gone.jpg; any reason is accepted for it.
    ASSERT_TRUE(QFile::link(m_pictures + QStringLiteral("/gone.jpg"), dangling));
    const QString fifo = m_pictures + QStringLiteral("/pipe.jpg");
    // Opening a FIFO with no writer would block, so the import must refuse it by its type rather
    // than by reading it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString good2 = picture(QStringLiteral("z-good.jpg"), 2);

    const ImportResult result = m_library->importPaths({m_pictures});

    EXPECT_EQ(result.imported.size(), 2u);
    const std::vector<PhotoRecord> photos = m_library->list();
    ASSERT_EQ(photos.size(), 2u);
    EXPECT_EQ(photos[0].originalPath, good1);
    EXPECT_EQ(photos[1].originalPath, good2);
    // The reason of the first skipped entry with this path, or nullopt when the path was not
    // skipped.
    auto reasonFor = [&](const QString& path) -> std::optional<QString> {
        for (const ImportResult::Skipped& s : result.skipped) {
            if (s.path == path) {
                return s.reason;
            }
        }
        return std::nullopt;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::optional<QString> reason =
            reasonFor(m_pictures + QLatin1Char('/') + QLatin1String(c.file));
        ASSERT_TRUE(reason);
        EXPECT_TRUE(reason->contains(QLatin1String(c.reason))) << reason->toStdString();
    }
    EXPECT_TRUE(reasonFor(dangling));
    EXPECT_EQ(reasonFor(fifo), QStringLiteral("not a regular file"));
    // Only the two good copies are in Masters/.
    EXPECT_EQ(QDir(m_library->path() + QStringLiteral("/Masters")).entryList(QDir::Files).size(), 2)
        << "nothing of a skipped file is left in the library";
}

// trip holds b.jpg created before a.jpg, the subfolders "0 first" and "day 2", a hidden folder
// and, inside day 2, a link back to trip. The expected order puts a folder's files before its
// subfolders, each group by name ("0 first" before "day 2").
TEST_F(PhotoImporterTest, ImportsFoldersRecursivelyInNameOrder) {
    const QString b = picture(QStringLiteral("trip/b.jpg"), 1);
    const QString a = picture(QStringLiteral("trip/a.jpg"), 2);
    const QString deep = picture(QStringLiteral("trip/day 2/c.jpg"), 3);
    const QString early = picture(QStringLiteral("trip/0 first/d.jpg"), 4);
    picture(QStringLiteral("trip/.hidden/e.jpg"), 5);
    const QString single = picture(QStringLiteral("single.jpg"), 6);
    // The link makes a loop; it must be reported once rather than walked again.
    ASSERT_TRUE(QFile::link(m_pictures + QStringLiteral("/trip"),
                            m_pictures + QStringLiteral("/trip/day 2/loop")));

    // Arguments are imported in the order given, so single comes before everything in trip.
    const ImportResult result = m_library->importPaths({single, m_pictures + "/trip"});

    ASSERT_EQ(result.skipped.size(), 2u);
    EXPECT_EQ(result.skipped[0].path, m_pictures + QStringLiteral("/trip/.hidden"));
    EXPECT_EQ(result.skipped[0].reason, QStringLiteral("a hidden folder"));
    EXPECT_EQ(result.skipped[1].path, m_pictures + QStringLiteral("/trip/day 2/loop"));
    // The reason names the folder that was walked already, so the user can see where the loop
    // leads.
    EXPECT_EQ(result.skipped[1].reason,
              QStringLiteral("a link to a folder walked already (%1/trip)").arg(m_pictures));
    QStringList originals;
    for (const PhotoRecord& p : m_library->list()) {
        originals.append(p.originalPath);
    }
    EXPECT_EQ(originals, (QStringList{single, a, b, early, deep}));
}

TEST_F(PhotoImporterTest, ACopyThatFailsInABatchCostsOnlyItsOwnPhoto) {
    // Small pictures for several batches, and in the second one a picture
    // larger than the process may write: its copy fails halfway.
    const int count = int(2 * ImportBatch::kMaxPhotos) + 40;
    // Two full batches and 40 more make three batches, and index kMaxPhotos + 10 puts the large
    // picture in the second one.
    QStringList pictures;
    for (int i = 0; i < count; ++i) {
        pictures.append(m_pictures + QStringLiteral("/p%1.jpg").arg(i, 4, 10, QChar('0')));
        // Width and variant cycle with i so that neighbouring pictures differ.
        TestPictures::writePattern(pictures.back(), 16 + i % 9, 12, i % 7 + 1);
    }
    const QString large =
        m_pictures +
        QStringLiteral("/p%1-large.tif").arg(int(ImportBatch::kMaxPhotos) + 10, 4, 10, QChar('0'));
    TestPictures::writePattern(large, 1400, 1000, 2);
    // 3 MiB (3 << 20 = 3145728 bytes): the small pictures stay far below it, and the 1400 x 1000
    // TIFF is asserted to be above it.
    constexpr rlim_t kLargestFile = 3 << 20;
    ASSERT_GT(QFileInfo(large).size(), qint64(kLargestFile));

    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit lowered = saved;
    lowered.rlim_cur = kLargestFile;
    // With SIGXFSZ ignored, a write past RLIMIT_FSIZE fails with EFBIG instead of killing the test
    // process; the expected reason quotes EFBIG's message.
    const auto savedSignal = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &lowered), 0);
    // Only the import runs under the lowered limit; the checks below read and list files with the
    // usual one.
    const ImportResult result = m_library->importPaths({m_pictures});
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);
    std::signal(SIGXFSZ, savedSignal);

    ASSERT_EQ(result.skipped.size(), 1u);
    EXPECT_EQ(result.skipped[0].path, large);
    EXPECT_EQ(result.skipped[0].reason, QStringLiteral("cannot be copied into the library (%1)")
                                            .arg(QString::fromLocal8Bit(std::strerror(EFBIG))));
    QStringList originals;
    QStringList files;
    for (const PhotoRecord& photo : m_library->list()) {
        originals.append(photo.originalPath);
        files.append(QFileInfo(photo.imagePath).fileName());
    }
    const auto text = [](const QStringList& list) {
        return list.join(QLatin1Char(' ')).toStdString();
    };
    EXPECT_EQ(text(originals), text(pictures)) << "every other photo, in the walk's order";
    // Every small picture is imported; only the large one, which is not in pictures, is skipped.
    EXPECT_EQ(result.imported.size(), std::size_t(count));
    files.sort();
    // Masters/ holds exactly the listed photos' files, hidden ones included, so no partial copy of
    // the large picture stays.
    EXPECT_EQ(text(QDir(m_library->path() + QStringLiteral("/Masters"))
                       .entryList(QDir::Files | QDir::Hidden, QDir::Name)),
              text(files))
        << "nothing is left of the failed copy";
}

// A file system that cannot sync a folder says so; the import goes on, as
// the database does there. A disk that fails the folder's sync costs the
// batch, each file with the real cause.
TEST_F(PhotoImporterTest, AFolderSyncTheFileSystemCannotDoIsNoFailureButADiskErrorIs) {
    const QString first = picture(QStringLiteral("a.jpg"), 1);
    const QString second = picture(QStringLiteral("b.jpg"), 2);
    const QString ioError = QString::fromLocal8Bit(std::strerror(EIO));
    // EINVAL, ENOTSUP and ENOSYS let the import go on with both files; EIO and ENOSPC cost the
    // whole batch, both files skipped with the same reason.
    const struct {
        int error;
        const char* name;
        QString reason;  // empty: both imported
    } cases[] = {
        {EINVAL, "EINVAL", {}},
        {ENOTSUP, "ENOTSUP (EOPNOTSUPP)", {}},
        {ENOSYS, "ENOSYS", {}},
        {EIO, "EIO",
         QStringLiteral("the disk reported an error while saving the library's folder (%1)")
             .arg(ioError)},
        {ENOSPC, "ENOSPC", QStringLiteral("the disk is full")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The library grows across cases, so each case compares counts with its own start.
        const std::size_t before = m_library->list().size();
        ImportResult result;
        int syncs = 0;
        {
            // The failing sync is in effect only inside this block, and its call count is read
            // before it goes.
            const zul::test::FailingFolderSync failing(c.error);
            result = m_library->importPaths({first, second});
            syncs = failing.calls();
        }
        // With no folder sync made, the case would test nothing.
        EXPECT_GT(syncs, 0) << "the import synced no folder";
        if (c.reason.isEmpty()) {
            EXPECT_EQ(result.imported.size(), 2u);
            EXPECT_TRUE(result.skipped.empty()) << result.skipped[0].reason.toStdString();
            EXPECT_EQ(m_library->list().size(), before + 2);
            continue;
        }
        EXPECT_TRUE(result.imported.empty());
        ASSERT_EQ(result.skipped.size(), 2u);
        EXPECT_EQ(result.skipped[0].path, first);
        EXPECT_EQ(result.skipped[1].path, second);
        for (const ImportResult::Skipped& skipped : result.skipped) {
            EXPECT_EQ(skipped.reason, c.reason);
        }
        // A failed batch adds no photo to the library.
        EXPECT_EQ(m_library->list().size(), before);
    }
    // Nothing is left of the copies that were not imported.
    EXPECT_EQ(QDir(m_library->path() + QStringLiteral("/Masters"))
                  .entryList(QDir::Files | QDir::Hidden)
                  .size(),
              qsizetype(m_library->list().size()));
}

TEST_F(PhotoImporterTest, NameClashesInMastersNeverOverwriteAnotherPhotosFile) {
    // Two sources share the name IMG_0001.jpg, the first is given twice, and README, a PNG copy
    // with no suffix, twice: five photos whose copies must all differ while each keeps its
    // source's file name.
    const QString first = picture(QStringLiteral("one/IMG_0001.jpg"), 1);
    const QString second = picture(QStringLiteral("two/IMG_0001.jpg"), 2);
    const QString noSuffix = m_pictures + QStringLiteral("/one/README");
    QFile::copy(picture(QStringLiteral("readme.png"), 3), noSuffix);

    m_library->importPaths({first, second, first, noSuffix, noSuffix});

    const std::vector<PhotoRecord> photos = m_library->list();
    ASSERT_EQ(photos.size(), 5u);
    QSet<QString> paths;
    for (const PhotoRecord& p : photos) {
        paths.insert(p.imagePath);
        EXPECT_EQ(digest(p.imagePath), digest(p.originalPath)) << p.imagePath.toStdString();
        EXPECT_EQ(p.imageFilename, QFileInfo(p.originalPath).fileName());
    }
    // Five distinct image paths: no copy took another photo's file.
    EXPECT_EQ(paths.size(), 5);
}

TEST_F(PhotoImporterTest, HeifPicturesGetTheirSizeAndDateFromTheDecoder) {
    const QString jpeg = m_pictures + QStringLiteral("/taken.jpg");
    TestPictures::writePattern(jpeg, 64, 48, 4);
    const QDateTime taken(QDate(2021, 6, 7), QTime(8, 9, 10));
    TestPictures::setExifDate(jpeg, taken);
    // The JPEG carries the EXIF date, and reencode saves it as HEIC or AVIF with that block; the
    // 2001 file time set below must not win.
    for (const char* file : {"photo.heic", "photo.avif"}) {
        SCOPED_TRACE(file);
        const QString path = m_pictures + QLatin1Char('/') + QLatin1String(file);
        // GTEST_SKIP returns from the whole test, so when HEIC cannot be written the AVIF case
        // does not run either.
        try {
            // Saved again with its EXIF block.
            TestPictures::reencode(jpeg, path, 90);
        } catch (const std::runtime_error& e) {
            GTEST_SKIP() << "libvips cannot write " << file << " here: " << e.what();
        }
        setModified(path, QDateTime(QDate(2001, 1, 1), QTime(1, 1, 1)));
        const ImportResult result = m_library->importPaths({path});
        ASSERT_EQ(result.imported.size(), 1u)
            << (result.skipped.empty() ? "" : result.skipped[0].reason.toStdString());
        const std::optional<PhotoRecord> photo = m_library->photo(result.imported[0]);
        ASSERT_TRUE(photo);
        EXPECT_EQ(photo->width, 64);
        EXPECT_EQ(photo->height, 48);
        EXPECT_EQ(photo->date.toString(Qt::ISODate).toStdString(),
                  taken.toString(Qt::ISODate).toStdString())
            << "the EXIF date, not the file's";
    }
}

TEST_F(PhotoImporterTest, CameraRawFilesAreImportedWhenTheHashsDecoderReadsThem) {
    const QString plain = m_pictures + QStringLiteral("/plain.dng");
    const QString deflated = m_pictures + QStringLiteral("/deflated.dng");
    TestPictures::writeBytes(plain, dng(64, false));
    TestPictures::writeBytes(deflated, dng(64, true));
    // Filled with the decoder's message; here only whether any thumbnail comes back matters.
    QString note;
    // LibRaw reads deflated DNG only when it is built with zlib.
    const bool deflatedDecodes =
        !platform::PictureDecoder::thumbnails(deflated, {8}, {}, note).empty();

    // Whether or not the deflated file decodes, the plain DNG must be imported, 64 wide, and
    // listed first.
    const ImportResult result = m_library->importPaths({plain, deflated});

    const std::vector<PhotoRecord> photos = m_library->list();
    ASSERT_FALSE(photos.empty());
    EXPECT_EQ(photos[0].originalPath, plain);
    EXPECT_EQ(photos[0].width, 64);
    EXPECT_EQ(photos.size(), deflatedDecodes ? 2u : 1u);
    if (!deflatedDecodes) {
        ASSERT_EQ(result.skipped.size(), 1u);
        EXPECT_EQ(result.skipped[0].path, deflated);
        EXPECT_EQ(result.skipped[0].reason, QStringLiteral("not a picture that can be decoded"));
    }
}

TEST_F(PhotoImporterTest, NamesThatAreNotUtf8AreImportedAndStoredReadably) {
    const QString source = picture(QStringLiteral("source.jpg"));
    // The folder and file names carry a lone 0xE9 byte, which is not valid UTF-8, so they are made
    // with mkdir and rename on byte strings.
    const QByteArray folder = QFile::encodeName(m_pictures) + "/latin\xe9";
    ASSERT_EQ(::mkdir(folder.constData(), 0755), 0);
    const QByteArray name = folder + "/caf\xe9.jpg";
    ASSERT_EQ(::rename(QFile::encodeName(source).constData(), name.constData()), 0);

    // The folder walked, and the file given as itself (its bytes as the
    // tool decodes its arguments).
    const QString e9 = QChar(char16_t(0xDCE9));
    // U+DCE9 is 0xDC00 plus the byte, which reaches the same file by a path given in full rather
    // than by the walk.
    const QString given = m_pictures + QStringLiteral("/latin") + e9 + QStringLiteral("/caf") + e9 +
                          QStringLiteral(".jpg");
    const ImportResult result = m_library->importPaths({m_pictures, given});

    EXPECT_TRUE(result.skipped.empty()) << result.skipped[0].reason.toStdString();
    const std::vector<PhotoRecord> photos = m_library->list();
    ASSERT_EQ(photos.size(), 2u);
    // The stored path spells the byte as the text \xE9, so the walked copy and the given one must
    // read the same.
    const QString shown = m_pictures + QStringLiteral("/latin\\xE9/caf\\xE9.jpg");
    for (const PhotoRecord& photo : photos) {
        EXPECT_EQ(photo.originalPath, shown);
        EXPECT_TRUE(photo.imageFilename.startsWith(QStringLiteral("caf\\xE9")))
            << photo.imageFilename.toStdString();
    }
    // No QString path opens the original, so it is read through a descriptor opened by its byte
    // name; AutoCloseHandle closes that descriptor.
    QFile original;
    const int fd = ::open(name.constData(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(original.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle));
    const QByteArray originalDigest =
        QCryptographicHash::hash(original.readAll(), QCryptographicHash::Sha1);
    EXPECT_EQ(digest(photos[0].imagePath), originalDigest);
    EXPECT_EQ(digest(photos[1].imagePath), originalDigest);
    // The same source imported twice still gets two separate copies.
    EXPECT_NE(photos[0].imagePath, photos[1].imagePath);
}

TEST_F(PhotoImporterTest, FilesBeyondThePathLengthLimitAreImported) {
    const QString source = picture(QStringLiteral("deep.jpg"));
    const QByteArray sourceDigest = digest(source);
    // Long names past PATH_MAX, then more levels than the walk may hold open.
    const QByteArray longName(200, 'd');
    // With PATH_MAX at 4096 the loop stops at 26 names of 200 bytes (26 x 201 = 5226 bytes), and
    // 200 one-letter levels follow, twice this descriptor limit.
    const int descriptorLimit = 100;
    std::vector<QByteArray> levels;
    while (qsizetype(levels.size()) * (longName.size() + 1) < PATH_MAX + 1000) {
        levels.push_back(longName);
    }
    levels.insert(levels.end(), 2 * descriptorLimit, QByteArray("s"));
    // Each level is made and opened relative to the one above, since the full path grows too long
    // for a plain mkdir; one directory descriptor is held at a time.
    int fd = ::open(QFile::encodeName(m_pictures).constData(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    for (const QByteArray& level : levels) {
        ASSERT_EQ(::mkdirat(fd, level.constData(), 0755), 0);
        const int child = ::openat(fd, level.constData(), O_RDONLY | O_DIRECTORY);
        ::close(fd);
        ASSERT_GE(child, 0);
        fd = child;
    }
    // The picture moves into the deepest level by descriptor, for the same reason.
    ASSERT_EQ(::renameat(AT_FDCWD, QFile::encodeName(source).constData(), fd, "deep.jpg"), 0);
    ::close(fd);
    // "z after" sorts after the 200-byte "d" names, so it is walked once the deep tree is done.
    const QString after = picture(QStringLiteral("z after/after.jpg"));

    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit lowered = saved;
    // 100 descriptors against 226 levels, so the walk cannot hold one open for each level.
    lowered.rlim_cur = descriptorLimit;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    const ImportResult result = m_library->importPaths({m_pictures});
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);

    EXPECT_TRUE(result.skipped.empty()) << result.skipped[0].reason.toStdString();
    ASSERT_EQ(result.imported.size(), 2u);
    const std::optional<PhotoRecord> photo = m_library->photo(result.imported[0]);
    ASSERT_TRUE(photo);
    // The slashes beyond the pictures folder's own: one for each level plus one before the file
    // name.
    EXPECT_EQ(photo->originalPath.count(QLatin1Char('/')) - m_pictures.count(QLatin1Char('/')),
              qsizetype(levels.size()) + 1);
    EXPECT_TRUE(photo->originalPath.endsWith(QStringLiteral("/s/deep.jpg")));
    EXPECT_EQ(digest(photo->imagePath), sourceDigest);
    EXPECT_EQ(m_library->photo(result.imported[1])->originalPath, after)
        << "the walk comes back up from the depth";
    QDir(m_pictures).removeRecursively();
}

TEST_F(PhotoImporterTest, HiddenFilesInFoldersAreReportedNotImported) {
    picture(QStringLiteral("trip/.secret.jpg"));
    picture(QStringLiteral("trip/seen.jpg"));

    const ImportResult result = m_library->importPaths({m_pictures + QStringLiteral("/trip")});

    EXPECT_EQ(result.imported.size(), 1u);
    ASSERT_EQ(result.skipped.size(), 1u);
    EXPECT_EQ(result.skipped[0].path, m_pictures + QStringLiteral("/trip/.secret.jpg"));
    EXPECT_EQ(result.skipped[0].reason, QStringLiteral("a hidden file"));
}

// Importing the same file twice needs a numbered name, which only fits once the stem is cut.
TEST_F(PhotoImporterTest, ALongNameTakenAlreadyIsShortenedBeforeItsNumber) {
    struct Case {
        QString stem;  // with ".jpg" it fills the 255 bytes a name may have
        const char* what;
    };
    // 251 'a' plus ".jpg" is 255 bytes; 125 two-byte characters and one 'b' make the same 251.
    const Case cases[] = {
        {QString(251, QLatin1Char('a')), "one byte a character"},
        {QString(125, QChar(0xE9)) + QLatin1Char('b'), "two bytes a character"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = picture(c.stem + QStringLiteral(".jpg"));
        ASSERT_EQ(QFile::encodeName(QFileInfo(path).fileName()).size(), 255);

        const ImportResult result = m_library->importPaths({path, path});

        EXPECT_TRUE(result.skipped.empty()) << result.skipped[0].reason.toStdString();
        ASSERT_EQ(result.imported.size(), 2u);
        const QString second =
            QFileInfo(m_library->photo(result.imported[1])->imagePath).fileName();
        EXPECT_TRUE(second.endsWith(QStringLiteral("_2.jpg"))) << second.toStdString();
        EXPECT_LE(second.toUtf8().size(), 255);
        // A cut inside a two-byte character would not survive the UTF-8 round trip unchanged.
        EXPECT_EQ(QString::fromUtf8(second.toUtf8()), second) << "cut between characters";
        EXPECT_EQ(digest(m_library->photo(result.imported[1])->imagePath), digest(path));
    }
}

TEST_F(PhotoImporterTest, AMastersFolderThatIsALinkIsNeverWrittenThrough) {
    const QString masters = m_library->path() + QStringLiteral("/Masters");
    const QString outside = zul::test::testHome() + QStringLiteral("/outside");
    // Masters/ becomes a link to a real folder outside the library.
    ASSERT_TRUE(QDir().rename(masters, outside));
    ASSERT_TRUE(QFile::link(outside, masters));

    // The import must throw, write nothing into the link's target and add no photo.
    EXPECT_THROW(m_library->importPaths({picture(QStringLiteral("a.jpg"))}), ScriptingError);

    EXPECT_TRUE(
        QDir(outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
    EXPECT_TRUE(m_library->list().empty());
}

TEST_F(PhotoImporterTest, OpeningTheLibraryRemovesWhatKilledImportsLeftInMasters) {
    const ImportResult committed = m_library->importPaths({picture(QStringLiteral("kept.jpg"))});
    ASSERT_EQ(committed.imported.size(), 1u);
    const QString masters = m_library->path() + QStringLiteral("/Masters/");
    // Each leftover is a plain file, and link() makes hard links inside Masters/, so two names can
    // share one file, as after a claimed or committed copy.
    const auto write = [&](const QString& name) {
        TestPictures::writeBytes(masters + name, "partial copy");
    };
    const auto link = [&](const QString& from, const QString& to) {
        ASSERT_EQ(::link(QFile::encodeName(masters + from).constData(),
                         QFile::encodeName(masters + to).constData()),
                  0);
    };
    // Killed while copying: a temporary copy alone.
    write(QStringLiteral(".importing-copying"));
    // Killed after claiming a name, before the commit: both names go.
    write(QStringLiteral(".importing-claimed"));
    // The claimed name shares its file with the temporary one.
    link(QStringLiteral(".importing-claimed"), QStringLiteral("claimed.jpg"));
    // Killed after the commit: the committed name stays.
    link(QStringLiteral("kept.jpg"), QStringLiteral(".importing-committed"));
    // An import under way holds its copy locked: it stays as it is.
    write(QStringLiteral(".importing-live"));
    // The descriptor holds an exclusive flock, as an import under way would.
    const int live = ::open(QFile::encodeName(masters + ".importing-live").constData(), O_RDONLY);
    ASSERT_GE(live, 0);
    ASSERT_EQ(::flock(live, LOCK_EX), 0);

    // The first open must remove every unlocked leftover, including the committed link's temporary
    // name, and keep kept.jpg.
    const PhotoLibrary reopened = PhotoLibrary::open(m_library->path());

    QStringList left = QDir(masters).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    EXPECT_EQ(left, (QStringList{QStringLiteral(".importing-live"), QStringLiteral("kept.jpg")}));
    ::close(live);
    // With the lock released, a second open removes the live copy too.
    PhotoLibrary::open(m_library->path());
    left = QDir(masters).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    EXPECT_EQ(left, QStringList{QStringLiteral("kept.jpg")});
    EXPECT_EQ(reopened.list().size(), 1u);
}

TEST_F(PhotoImporterTest, SkipsFilesInsideTheLibraryItself) {
    // The library folder itself is given, so its copy in Masters/ is met by the walk.
    m_library->importPaths({picture(QStringLiteral("a.jpg"))});
    const ImportResult again = m_library->importPaths({m_library->path()});
    EXPECT_TRUE(again.imported.empty());
    ASSERT_EQ(again.skipped.size(), 1u);
    EXPECT_EQ(again.skipped[0].reason, QStringLiteral("it is inside the library"));
    EXPECT_EQ(m_library->list().size(), 1u);
}

TEST_F(PhotoImporterTest, TheBundleKeywordsPictureMakesEveryFixedKeyword) {
    const QString keywordsPicture = platform::Bundle::main().pathForResource(
        QStringLiteral("iPhoto Keywords"), QStringLiteral("jpg"));
    ASSERT_FALSE(keywordsPicture.isEmpty());
    // Keywords added beforehand keep their place ahead of the fixed ones the picture brings.
    m_library->addKeywords({QStringLiteral("ZUL Unique"), QStringLiteral("Holiday")});

    const ImportResult result = m_library->importPaths({keywordsPicture});

    ASSERT_EQ(result.imported.size(), 1u);
    QStringList expected = {QStringLiteral("ZUL Unique"),         QStringLiteral("Holiday"),
                            QStringLiteral("Hash Duplicate"),     QStringLiteral("Hash Original"),
                            QStringLiteral("Filename Duplicate"), QStringLiteral("Date Duplicate"),
                            QStringLiteral("ZUL Processed")};
    // ZUL Similar 0 to ZUL Similar 8: nine keywords.
    for (int i = 0; i <= 8; ++i) {
        expected.append(QStringLiteral("ZUL Similar %1").arg(i));
    }
    EXPECT_EQ(m_library->keywords(), expected);
}

TEST_F(PhotoImporterTest, RelativePathsAreTakenFromTheWorkingFolderAsTheFileSystemResolvesThem) {
    // here/ holds a picture 61 wide; here/link leads to far/inner, and far/
    // holds a picture 62 wide of the same name.
    const QString here = m_pictures + QStringLiteral("/here");
    picture(QStringLiteral("here/x.jpg"), 1);
    picture(QStringLiteral("far/x.jpg"), 2);
    QDir().mkpath(m_pictures + QStringLiteral("/far/inner"));
    ASSERT_TRUE(
        QFile::link(m_pictures + QStringLiteral("/far/inner"), here + QStringLiteral("/link")));
    struct Case {
        QString path;
        std::vector<std::int64_t> widths;  // of the photos imported
        QString skipReason;                // of the one entry skipped, if any
    };
    // An empty path must be reported as missing. link/../x.jpg goes through the link to far/inner
    // and up to far, as the file system resolves "..", so it finds the 62-wide picture rather than
    // here/x.jpg.
    const Case cases[] = {
        {QString(), {}, QStringLiteral("no such file or folder")},
        {QStringLiteral("x.jpg"), {61}, {}},
        {QStringLiteral("link/../x.jpg"), {62}, {}},
    };
    // The destructor puts the working folder back on every exit, including an ASSERT that returns
    // early.
    struct BackToTheWorkingFolder {
        QString before = QDir::currentPath();
        ~BackToTheWorkingFolder() { QDir::setCurrent(before); }
    } back;
    ASSERT_TRUE(QDir::setCurrent(here));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const ImportResult result = m_library->importPaths({c.path});
        std::vector<std::int64_t> widths;
        // The library keeps earlier cases' photos, so only those imported by this call are
        // measured.
        for (const PhotoRecord& photo : m_library->list()) {
            if (std::find(result.imported.begin(), result.imported.end(), photo.id) !=
                result.imported.end()) {
                widths.push_back(photo.width);
            }
        }
        EXPECT_EQ(widths, c.widths);
        std::vector<std::string> reasons;
        for (const ImportResult::Skipped& skipped : result.skipped) {
            reasons.push_back(skipped.reason.toStdString());
        }
        EXPECT_EQ(reasons, c.skipReason.isEmpty() ? std::vector<std::string>()
                                                  : std::vector{c.skipReason.toStdString()});
    }
}

}  // namespace
