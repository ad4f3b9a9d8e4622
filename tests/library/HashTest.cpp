/*
 * Checks Hash's file and text digests for the four types 0 to 3 (SHA-1, MD5, MD4 and MD2, as
 * wholeBufferDigest maps them). Each type is compared against known digests of an empty input,
 * "abc" and a million 'a's. File sizes that straddle block and read-chunk boundaries must digest
 * the same as one single update. An empty string from createFileHash or createStringHash marks "no
 * digest": unknown types, unreadable paths and a device failing part way all give it, while an
 * empty file gives a real digest. The last test routes platform logging into a local list to see
 * what createStringHash logs.
 */
#include "library/Hash.h"

#include "platform/Log.h"
#include "tests/support/UnreadableFile.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <climits>
#include <mutex>

#include <sys/stat.h>

namespace zul {
namespace {

// An ASSERT failing here returns only from this helper, not from the calling test, so a failed
// write shows up later as a wrong digest.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QByteArray patternBytes(qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i) {
        // The i * 131 term alone would repeat every 256 bytes; adding i / 251 shifts the pattern
        // every 251 bytes, so chunks at different offsets differ. For example, i = 1 gives 131, i
        // = 2 gives 262 & 0xff = 6, and i = 251 gives (32881 + 1) & 0xff = 114.
        bytes[i] = static_cast<char>((i * 131 + i / 251) & 0xff);
    }
    return bytes;
}

// The digest of `bytes` fed in one update.
QString wholeBufferDigest(const QByteArray& bytes, int type) {
    Hash hash;
    switch (type) {
        case 0:
            hash.createStringSHA1Digest(bytes.constData(), bytes.size());
            break;
        case 1:
            hash.createStringMD5Digest(bytes.constData(), bytes.size());
            break;
        case 2:
            hash.createStringMD4Digest(bytes.constData(), bytes.size());
            break;
        default:
            // Every type other than 0, 1 and 2 falls to MD2 here, so callers pass only 0 to 3.
            hash.createStringMD2Digest(bytes.constData(), bytes.size());
            break;
    }
    return hash.description();
}

// A device that gives `good` bytes and then fails, like a disk that cannot
// read a sector part way through a file.
class FailingDevice : public QIODevice {
public:
    // The device opens itself, so it can be handed straight to a digest member.
    explicit FailingDevice(qint64 good) : m_good(good) { open(QIODevice::ReadOnly); }

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        // Once `m_good` bytes have been handed out, every further read fails with -1 rather than
        // reporting an end of data.
        if (m_given >= m_good) {
            return -1;
        }
        const qint64 n = std::min(maxSize, m_good - m_given);
        std::memset(data, 'x', static_cast<std::size_t>(n));
        m_given += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }
    // Being sequential, the device offers no size or seek, so a reader must go on reading until
    // the error.
    bool isSequential() const override { return true; }

private:
    qint64 m_good;
    qint64 m_given = 0;
};

class HashTest : public ::testing::Test {
protected:
    QString file(const QString& name) const { return m_dir.filePath(name); }
    QTemporaryDir m_dir;
};

struct Vector {
    int type;
    const char* empty;
    const char* abc;
    const char* millionA;
};

// Per type, in the order empty, "abc" and one million 'a's; `type` matches the numbers
// wholeBufferDigest and createFileHash take.
const Vector kVectors[] = {
    {0, "da39a3ee5e6b4b0d3255bfef95601890afd80709", "a9993e364706816aba3e25717850c26c9cd0d89d",
     "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    {1, "d41d8cd98f00b204e9800998ecf8427e", "900150983cd24fb0d6963f7d28e17f72",
     "7707d6ae4e027c70eea2a935c2296f21"},
    {2, "31d6cfe0d16ae931b73c59d7e0c089c0", "a448017aaf21d8525fc10ae87aa6729d",
     "bbce80cc6bb65e5c6745e30d4eeca9a4"},
    {3, "8350e5a3e24c153df2275c9f80692773", "da853b0d3f88d99b30283a69e6ded6bb",
     "8c0a09ff1216ecaf95c8130953c62efd"},
};

TEST_F(HashTest, FilesAndTextsGiveThePublishedDigestOfEveryType) {
    const QByteArray millionA(1000000, 'a');
    writeFile(file("empty"), {});
    writeFile(file("abc"), "abc");
    writeFile(file("million"), millionA);
    for (const Vector& v : kVectors) {
        SCOPED_TRACE(v.type);
        EXPECT_EQ(Hash::createFileHash(file("empty"), v.type), QLatin1String(v.empty));
        EXPECT_EQ(Hash::createFileHash(file("abc"), v.type), QLatin1String(v.abc));
        EXPECT_EQ(Hash::createFileHash(file("million"), v.type), QLatin1String(v.millionA));

        Hash text;
        // A null QString must digest like an empty file, so the `empty` column serves both.
        EXPECT_EQ(text.createStringHash(QString(), v.type), QLatin1String(v.empty));
        EXPECT_EQ(text.createStringHash(QStringLiteral("abc"), v.type), QLatin1String(v.abc));
        EXPECT_EQ(text.createStringHash(QString::fromLatin1(millionA), v.type),
                  QLatin1String(v.millionA));
    }
}

TEST_F(HashTest, FilesAroundTheBlockSizeDigestLikeOneWholeBuffer) {
    // Around the digest block, and around the larger chunks a file is read in.
    for (const qsizetype size :
         {4095, 4096, 4097, 3 * 4096 + 17, 256 * 1024, 256 * 1024 + 1, 1024 * 1024 - 1}) {
        const QByteArray bytes = patternBytes(size);
        const QString path = file(QString::number(size));
        writeFile(path, bytes);
        for (int type = 0; type <= 3; ++type) {
            SCOPED_TRACE(testing::Message() << size << " bytes, type " << type);
            EXPECT_EQ(Hash::createFileHash(path, type), wholeBufferDigest(bytes, type));
        }
    }
}

TEST_F(HashTest, TypesOutsideTheFourGiveNoDigest) {
    writeFile(file("photo"), "abc");
    // Negative values, 255 and both extremes of int32 are tried, so the type check cannot rest on
    // a byte mask or on a sign test alone.
    for (const std::int32_t type : {4, -1, 255, INT_MIN, INT_MAX}) {
        SCOPED_TRACE(type);
        EXPECT_EQ(Hash::createFileHash(file("photo"), type), QString());
        Hash fresh;
        EXPECT_EQ(fresh.createStringHash(QStringLiteral("abc"), type), QString());
    }
}

TEST_F(HashTest, PathsThatCannotBeReadGiveNoDigestUnlikeAnEmptyFile) {
    writeFile(file("empty"), {});
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("folder")));
    ASSERT_EQ(::mkfifo(QFile::encodeName(file("fifo")).constData(), 0644), 0);
    test::UnreadableFile locked(file("locked"));
    ASSERT_TRUE(locked.unreadableHere());

    const QString paths[] = {file("missing"), QString(), file("folder"), file("fifo"),
                             locked.path()};
    for (int type = 0; type <= 3; ++type) {
        // An empty regular file must give a non-empty digest; this keeps an empty result meaning
        // "could not read" and never "read nothing".
        EXPECT_NE(Hash::createFileHash(file("empty"), type), QString());
        for (const QString& path : paths) {
            SCOPED_TRACE(testing::Message() << path.toStdString() << ", type " << type);
            EXPECT_EQ(Hash::createFileHash(path, type), QString());
        }
    }
}

TEST_F(HashTest, AReadErrorPartWayLeavesNoDigest) {
    using Member = bool (Hash::*)(QIODevice*);
    const Member members[] = {&Hash::createFileSHA1Digest, &Hash::createFileMD5Digest,
                              &Hash::createFileMD4Digest, &Hash::createFileMD2Digest};
    for (const Member member : members) {
        Hash hash;
        QBuffer whole;
        whole.setData(QByteArray(10000, 'x'));
        whole.open(QIODevice::ReadOnly);
        // The same Hash object is used first for a full read, so the checks below also show that a
        // failure clears the earlier, complete digest.
        ASSERT_TRUE((hash.*member)(&whole));
        const QString complete = hash.description();
        ASSERT_FALSE(complete.isEmpty());

        // 6000 good bytes, then -1: less than the 10000 bytes the full buffer held.
        FailingDevice failing(6000);
        EXPECT_FALSE((hash.*member)(&failing));
        EXPECT_EQ(hash.description(), QString());
        EXPECT_EQ(hash.digestLen(), 0);
    }
}

TEST_F(HashTest, TextDigestCoversTheWholeUtf8FormAndLogsIt) {
    std::mutex mutex;
    QStringList logged;
    // The sink appends under a lock, so calls from several threads cannot interleave on the list.
    platform::setLogSink([&](const QString& line) {
        std::lock_guard lock(mutex);
        logged.append(line);
    });
    const QString text = QStringLiteral("Grüße aus Köln, 東京 📷");
    Hash hash;
    EXPECT_EQ(hash.createStringHash(text, 0),
              QStringLiteral("5a53ce74f6af589d0895b187097a21f92982c160"));
    EXPECT_EQ(hash.createStringHash(text, 1), QStringLiteral("13597f45f75dfdec74e95cb261d6fcc9"));
    // The sink is reset before the check, so no later log line reaches the lambda after `logged`
    // and `mutex` go out of scope.
    platform::setLogSink(nullptr);
    ASSERT_FALSE(logged.isEmpty());
    // The logged length is the UTF-8 byte count: 30 bytes (ü, ß and ö take 2, each CJK sign 3, the
    // camera 4), not the 21 UTF-16 units of the QString.
    EXPECT_EQ(logged.first(), QStringLiteral("Converted String: ") + text +
                                  QStringLiteral(" and the length is 30"));
}

}  // namespace
}  // namespace zul
