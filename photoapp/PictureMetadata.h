#pragma once

// What an import reads from a picture file with exiv2: its pixel size, the
// date it was taken and the keywords embedded in it. Types exiv2 does not
// know, or whose size it cannot read (HEIC, AVIF, ...), get their size from
// libvips. A picture is accepted only when it decodes: libvips decodes it (a
// JPEG at an eighth of its size), LibRaw reads a camera RAW file's sensor
// data. A size beyond any photo's is refused before decoding. A BMP whose
// headers show an uncompressed picture whose every pixel is in the file
// decodes whatever its pixels are: BmpCheck takes its size from the headers
// and asks neither exiv2 (which reads nothing else from a BMP, and misreads
// the sides of an OS/2 one) nor the decoder.

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <QByteArray>

#include <atomic>
#include <cstdint>
#include <optional>

namespace photoapp {

struct PictureMetadata {
    std::int64_t width = 0;
    std::int64_t height = 0;
    // EXIF DateTimeOriginal, when the picture has a valid one.
    std::optional<QDateTime> dateTaken;
    // IPTC Keywords, then XMP dc:subject, each once, in the file's order.
    QStringList keywords;

    // Who tells that a BMP decodes: its headers when BmpCheck knows them
    // (else the decoder), or the decoder alone, as for the other types.
    enum class BmpDecodeCheck { HeadersFirst, DecoderAlone };

    // Reads the file at `path`. When it is no picture or cannot be read,
    // answers nullopt and puts the reason into `whyNot`.
    static std::optional<PictureMetadata> read(
        const QString& path, QString* whyNot,
        BmpDecodeCheck bmpCheck = BmpDecodeCheck::HeadersFirst);

    // More pixels than any photo has.
    static constexpr std::int64_t kMaxPixels = 500'000'000;

    // For the import benchmark's baseline only: reads without decoding.
    static void setChecksDecoding(bool checks);

private:
    // The size, date and keywords exiv2 reads; false with the reason when
    // it cannot read the file.
    static bool readEmbedded(const QByteArray& file, PictureMetadata& metadata, QString* whyNot);

    static std::atomic<bool> s_checksDecoding;
};

}  // namespace photoapp
