// File digests. A file is read in large chunks and fed to one nettle digest
// context in blocks of fileBufferSize bytes, so the digest is the same as
// when each block is read on its own, with far fewer reads; memory stays at
// one chunk however large the photo. Each object serves one call on one
// thread; the class method makes a fresh object per file, so digests of
// different photos share nothing and may be made on several threads at once.
//
// Only a digest of every byte of a regular file counts: a path that cannot be
// opened, that names no regular file, or whose read fails part way gives "",
// never the digest of empty input, so two unreadable files never match.
#include "library/Hash.h"

#include "platform/Log.h"
#include "platform/RegularFile.h"

#include <QIODevice>

#include <nettle/md2.h>
#include <nettle/md4.h>
#include <nettle/md5.h>
#include <nettle/nettle-meta.h>
#include <nettle/sha1.h>

#include <algorithm>
#include <cstdlib>

namespace zul {
namespace {

union DigestContext {
    sha1_ctx sha1;
    md5_ctx md5;
    md4_ctx md4;
    md2_ctx md2;
};

// Bytes read from a file at once: a whole number of digest blocks.
constexpr std::size_t kReadChunk = 1024 * 1024;

}  // namespace

Hash::Hash() = default;

Hash::~Hash() {
    freeDigest();
}

QString Hash::createFileHash(const QString& path, std::int32_t hashType) {
    Hash hash;
    return hash.createFileHashInstance(path, hashType);
}

const nettle_hash* Hash::algorithmForType(std::int32_t hashType) {
    switch (static_cast<std::uint32_t>(hashType)) {
        case 0:
            return &nettle_sha1;
        case 1:
            return &nettle_md5;
        case 2:
            return &nettle_md4;
        case 3:
            return &nettle_md2;
        default:
            return nullptr;
    }
}

QString Hash::createFileHashInstance(const QString& path, std::int32_t hashType) {
    const nettle_hash* algorithm = algorithmForType(hashType);
    if (algorithm == nullptr) {
        return description();
    }
    platform::RegularFile file(path);
    if (!file.isOpen()) {
        discardDigest();
        return description();
    }
    createFileDigest(*algorithm,
                     [&file](char* buffer, std::size_t size) { return file.read(buffer, size); });
    return description();
}

QString Hash::createStringHash(const QString& text, std::int32_t hashType) {
    const QByteArray utf8 = text.toUtf8();
    const auto length = static_cast<std::int64_t>(utf8.size());
    platform::log(QStringLiteral("Converted String: %1 and the length is %2")
                      .arg(QString::fromUtf8(utf8), QString::number(length)));
    if (const nettle_hash* algorithm = algorithmForType(hashType)) {
        createStringDigest(*algorithm, utf8.constData(), length);
    }
    return description();
}

bool Hash::createFileSHA1Digest(QIODevice* handle) {
    return createFileDigest(nettle_sha1, handle);
}
bool Hash::createFileMD5Digest(QIODevice* handle) {
    return createFileDigest(nettle_md5, handle);
}
bool Hash::createFileMD4Digest(QIODevice* handle) {
    return createFileDigest(nettle_md4, handle);
}
bool Hash::createFileMD2Digest(QIODevice* handle) {
    return createFileDigest(nettle_md2, handle);
}

void Hash::createStringSHA1Digest(const char* bytes, std::int64_t length) {
    createStringDigest(nettle_sha1, bytes, length);
}
void Hash::createStringMD5Digest(const char* bytes, std::int64_t length) {
    createStringDigest(nettle_md5, bytes, length);
}
void Hash::createStringMD4Digest(const char* bytes, std::int64_t length) {
    createStringDigest(nettle_md4, bytes, length);
}
void Hash::createStringMD2Digest(const char* bytes, std::int64_t length) {
    createStringDigest(nettle_md2, bytes, length);
}

bool Hash::createFileDigest(const nettle_hash& algorithm, QIODevice* handle) {
    return createFileDigest(algorithm, [handle](char* buffer, std::size_t size) -> std::int64_t {
        if (handle == nullptr) {
            return 0;
        }
        // A device may give less than asked before its end: fill the chunk.
        std::size_t filled = 0;
        while (filled < size) {
            const qint64 got = handle->read(buffer + filled, static_cast<qint64>(size - filled));
            if (got < 0) {
                return -1;
            }
            if (got == 0) {
                break;
            }
            filled += static_cast<std::size_t>(got);
        }
        return static_cast<std::int64_t>(filled);
    });
}

bool Hash::createFileDigest(const nettle_hash& algorithm, const ChunkReader& read) {
    const auto blockSize = static_cast<std::size_t>(std::max<std::int32_t>(m_fileBufferSize, 1));
    const std::size_t chunkSize = std::max<std::size_t>(kReadChunk / blockSize, 1) * blockSize;
    char* const buffer = platform::RegularFile::threadBuffer(chunkSize);
    m_digestLen = algorithm.digest_size;
    allocDigest();

    DigestContext context;
    algorithm.init(&context);
    for (;;) {
        const std::int64_t got = read(buffer, chunkSize);
        if (got < 0) {
            discardDigest();
            return false;
        }
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(buffer);
        for (std::size_t at = 0; at < static_cast<std::size_t>(got); at += blockSize) {
            algorithm.update(&context, std::min(blockSize, static_cast<std::size_t>(got) - at),
                             bytes + at);
        }
        if (static_cast<std::size_t>(got) < chunkSize) {
            break;  // the chunk was filled as far as the file goes
        }
    }
    algorithm.digest(&context, algorithm.digest_size, m_digest);
    return true;
}

void Hash::createStringDigest(const nettle_hash& algorithm, const char* bytes,
                              std::int64_t length) {
    m_digestLen = algorithm.digest_size;
    allocDigest();
    DigestContext context;
    algorithm.init(&context);
    algorithm.update(&context, static_cast<std::size_t>(std::max<std::int64_t>(length, 0)),
                     reinterpret_cast<const std::uint8_t*>(bytes));
    algorithm.digest(&context, algorithm.digest_size, m_digest);
}

void Hash::allocDigest() {
    freeDigest();
    m_digest = static_cast<unsigned char*>(std::malloc(static_cast<std::size_t>(m_digestLen)));
    if (m_digest == nullptr) {
        platform::log(QStringLiteral("Malloc of digest failed"));
        std::exit(-1);
    }
}

void Hash::freeDigest() {
    std::free(m_digest);
    m_digest = nullptr;
}

void Hash::discardDigest() {
    freeDigest();
    m_digestLen = 0;
}

QString Hash::description() const {
    if (m_digest == nullptr) {
        return QStringLiteral("");
    }
    return QString::fromLatin1(QByteArray::fromRawData(reinterpret_cast<const char*>(m_digest),
                                                       static_cast<qsizetype>(m_digestLen))
                                   .toHex());
}

}  // namespace zul
