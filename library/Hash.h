#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>

class QIODevice;
struct nettle_hash;

namespace zul {

// File and text digests: type 0 SHA-1, 1 MD5, 2 MD4, 3 MD2; any other type
// makes none. Digests are lower-case hexadecimal text.
class Hash {
public:
    Hash();
    ~Hash();
    Hash(const Hash&) = delete;
    Hash& operator=(const Hash&) = delete;

    // The digest of the file at `path`, or "" when the type makes none, the
    // path cannot be opened (or names no regular file) or a read fails.
    static QString createFileHash(const QString& path, std::int32_t hashType);
    QString createFileHashInstance(const QString& path, std::int32_t hashType);
    QString createStringHash(const QString& text, std::int32_t hashType);

    // The file digest family: each digests everything `handle` gives, fed in
    // blocks of fileBufferSize bytes (no handle digests empty input). A
    // failed read leaves no digest and answers false.
    bool createFileSHA1Digest(QIODevice* handle);
    bool createFileMD5Digest(QIODevice* handle);
    bool createFileMD4Digest(QIODevice* handle);
    bool createFileMD2Digest(QIODevice* handle);

    // The byte digest family: one update over `length` bytes.
    void createStringSHA1Digest(const char* bytes, std::int64_t length);
    void createStringMD5Digest(const char* bytes, std::int64_t length);
    void createStringMD4Digest(const char* bytes, std::int64_t length);
    void createStringMD2Digest(const char* bytes, std::int64_t length);

    std::int32_t fileBufferSize() const { return m_fileBufferSize; }
    void setFileBufferSize(std::int32_t size) { m_fileBufferSize = size; }
    std::int64_t digestLen() const { return m_digestLen; }
    // The current digest as hexadecimal text; "" before any digest.
    QString description() const;

private:
    // The nettle algorithm for a type, or nullptr for a type that makes none.
    static const nettle_hash* algorithmForType(std::int32_t hashType);
    // Fills a buffer of the given size as far as the input goes: the byte
    // count, or -1 when a read fails.
    using ChunkReader = std::function<std::int64_t(char* buffer, std::size_t size)>;
    bool createFileDigest(const nettle_hash& algorithm, QIODevice* handle);
    bool createFileDigest(const nettle_hash& algorithm, const ChunkReader& read);
    void createStringDigest(const nettle_hash& algorithm, const char* bytes, std::int64_t length);
    void allocDigest();
    void freeDigest();
    // Drops the current digest: description() is "" again.
    void discardDigest();

    unsigned char* m_digest = nullptr;
    std::int64_t m_digestLen = 0;
    std::int32_t m_fileBufferSize = 4096;
};

}  // namespace zul
