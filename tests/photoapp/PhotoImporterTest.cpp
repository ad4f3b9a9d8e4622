#include "photoapp/PhotoImporter.h"

#include "photoapp/PhotoLibrary.h"
#include "platform/Bundle.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/TestPictures.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>
#include <exiv2/exiv2.hpp>

#include <sys/stat.h>

#include <optional>

using namespace photoapp;
using zul::test::TestPictures;

namespace {

QByteArray digest(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha1);
}

void setModified(const QString& path, const QDateTime& when) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime));
}

void setXmpSubject(const QString& path, const QStringList& subjects) {
    auto image = Exiv2::ImageFactory::open(path.toStdString());
    image->readMetadata();
    Exiv2::XmpData& xmp = image->xmpData();
    for (const QString& subject : subjects) {
        Exiv2::Value::AutoPtr value = Exiv2::Value::create(Exiv2::xmpBag);
        value->read(subject.toStdString());
        xmp.add(Exiv2::XmpKey("Xmp.dc.subject"), value.get());
    }
    image->writeMetadata();
}

class PhotoImporterTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_pictures = zul::test::testHome() + QStringLiteral("/pictures");
        QDir().mkpath(m_pictures);
        m_library.emplace(
            PhotoLibrary::create(zul::test::testHome() + QStringLiteral("/Test.photolibrary")));
    }

    QString picture(const QString& relative, int variant = 1) {
        const QString path = m_pictures + QLatin1Char('/') + relative;
        QDir().mkpath(QFileInfo(path).path());
        TestPictures::writePattern(path, 60 + variant, 40, variant);
        return path;
    }

    QString m_pictures;
    std::optional<PhotoLibrary> m_library;
};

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
    const QDateTime jpegModified = QFileInfo(jpeg).lastModified();

    const ImportResult result = m_library->importPaths({jpeg, png});

    EXPECT_TRUE(result.skipped.empty());
    ASSERT_EQ(result.imported.size(), 2u);
    const std::vector<PhotoRecord> photos = m_library->list();
    ASSERT_EQ(photos.size(), 2u);
    const PhotoRecord& first = photos[0];
    EXPECT_EQ(first.id, result.imported[0]);
    EXPECT_EQ(first.imageFilename, QStringLiteral("taken.jpg"));
    EXPECT_EQ(first.originalPath, jpeg);
    EXPECT_EQ(first.date, taken);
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
    EXPECT_EQ(m_library->keywords(), (QStringList{QStringLiteral("Beach"), QStringLiteral("Family"),
                                                  QStringLiteral("Summer")}));
}

TEST_F(PhotoImporterTest, SkipsWhatIsNoReadablePictureAndImportsTheRest) {
    struct Case {
        const char* file;
        QByteArray bytes;
        const char* reason;
    };
    const Case cases[] = {
        {"notes.txt", "just some text\n", "not a picture"},
        {"text-named.jpg", "not really a picture\n", "not a picture"},
        {"empty.jpg", "", "not a picture"},
        {"truncated.jpg", QByteArray("\xff\xd8\xff\xe0\x00\x10JFIF", 10), "cannot be read"},
    };
    const QString good1 = picture(QStringLiteral("a-good.jpg"), 1);
    for (const Case& c : cases) {
        TestPictures::writeBytes(m_pictures + QLatin1Char('/') + QLatin1String(c.file), c.bytes);
    }
    const QString dangling = m_pictures + QStringLiteral("/dangling.jpg");
    ASSERT_TRUE(QFile::link(m_pictures + QStringLiteral("/gone.jpg"), dangling));
    const QString fifo = m_pictures + QStringLiteral("/pipe.jpg");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString good2 = picture(QStringLiteral("z-good.jpg"), 2);

    const ImportResult result = m_library->importPaths({m_pictures});

    EXPECT_EQ(result.imported.size(), 2u);
    const std::vector<PhotoRecord> photos = m_library->list();
    ASSERT_EQ(photos.size(), 2u);
    EXPECT_EQ(photos[0].originalPath, good1);
    EXPECT_EQ(photos[1].originalPath, good2);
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
    EXPECT_EQ(QDir(m_library->path() + QStringLiteral("/Masters")).entryList(QDir::Files).size(), 2)
        << "nothing of a skipped file is left in the library";
}

TEST_F(PhotoImporterTest, ImportsFoldersRecursivelyInNameOrder) {
    const QString b = picture(QStringLiteral("trip/b.jpg"), 1);
    const QString a = picture(QStringLiteral("trip/a.jpg"), 2);
    const QString deep = picture(QStringLiteral("trip/day 2/c.jpg"), 3);
    const QString early = picture(QStringLiteral("trip/0 first/d.jpg"), 4);
    picture(QStringLiteral("trip/.hidden/e.jpg"), 5);
    const QString single = picture(QStringLiteral("single.jpg"), 6);
    ASSERT_TRUE(QFile::link(m_pictures + QStringLiteral("/trip"),
                            m_pictures + QStringLiteral("/trip/day 2/loop")));

    const ImportResult result = m_library->importPaths({single, m_pictures + "/trip"});

    EXPECT_TRUE(result.skipped.empty());
    QStringList originals;
    for (const PhotoRecord& p : m_library->list()) {
        originals.append(p.originalPath);
    }
    EXPECT_EQ(originals, (QStringList{single, a, b, early, deep}));
}

TEST_F(PhotoImporterTest, NameClashesInMastersNeverOverwriteAnotherPhotosFile) {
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
    EXPECT_EQ(paths.size(), 5);
}

TEST_F(PhotoImporterTest, SkipsFilesInsideTheLibraryItself) {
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
    m_library->addKeywords({QStringLiteral("ZUL Unique"), QStringLiteral("Holiday")});

    const ImportResult result = m_library->importPaths({keywordsPicture});

    ASSERT_EQ(result.imported.size(), 1u);
    QStringList expected = {QStringLiteral("ZUL Unique"),         QStringLiteral("Holiday"),
                            QStringLiteral("Hash Duplicate"),     QStringLiteral("Hash Original"),
                            QStringLiteral("Filename Duplicate"), QStringLiteral("Date Duplicate"),
                            QStringLiteral("ZUL Processed")};
    for (int i = 0; i <= 8; ++i) {
        expected.append(QStringLiteral("ZUL Similar %1").arg(i));
    }
    EXPECT_EQ(m_library->keywords(), expected);
}

}  // namespace
