#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdio>

namespace zul {

// File and text digests: type 0 SHA-1, 1 MD5, 2 MD4, 3 MD2; any other type
// makes none. Digests are lower-case hexadecimal text.
class Hash {
public:
    Hash();
    ~Hash();
    Hash(const Hash&) = delete;
    Hash& operator=(const Hash&) = delete;

    static QString createFileHash(const QString& path, std::int32_t hashType);
    QString createFileHashInstance(const QString& path, std::int32_t hashType);
    QString createStringHash(const QString& text, std::int32_t hashType);

    std::int32_t fileBufferSize() const { return m_fileBufferSize; }
    void setFileBufferSize(std::int32_t size) { m_fileBufferSize = size; }
    QString description() const;

private:
    unsigned char* m_digest = nullptr;
    std::int64_t m_digestLen = 0;
    std::int32_t m_fileBufferSize = 4096;
};

}  // namespace zul
