#pragma once

// What an import reads from a picture file: its pixel size, the date it was
// taken and the keywords embedded in it, and whether it decodes.
//
// The embedded data is read with exiv2 for the types whose exiv2 readers
// walk the file's structure (JPEG, TIFF and the camera RAW types built on
// it, PNG, WebP, GIF, JPEG 2000 and a few more), through a BoundedFileIo, so
// that no file can keep a reader busy or make it allocate beyond what its
// size allows. Every other type (HEIF and AVIF, and whatever else is an
// ISO-BMFF or QuickTime file, JPEG XL, ...) never reaches exiv2: its size
// comes from libvips' header and its EXIF block from libvips too, parsed by
// exiv2 from memory (libvips hands over no XMP of a HEIF file: such a file's
// keywords are not read). Types exiv2 does not read a size from get it
// from libvips as well, and so do files whose metadata exiv2 gives up on
// (a picture cut short, a damaged segment) when libvips reads them: the
// decode check below tells whether such a file is a picture. libvips'
// messages while it reads a header are dropped, as during a decode: each
// file's outcome is its one line.
//
// A picture is accepted only when the picture decoder of the visual hash
// (platform::PictureDecoder) decodes it as the hash does (the same
// thumbnails and bounds of work, half the hash's processor time, see
// platform::CpuAllowance), so that what is imported can be hashed: it routes
// camera RAW types by their name's extension to LibRaw, the rest by content
// to its BMP and PPM readers, libjpeg or libvips. A size beyond any photo's
// is refused before decoding, with the decoder's reason. A plain BMP
// (platform::BmpLayout) takes its size from its headers, never from exiv2
// (which reads nothing else from a BMP, and misreads the sides of an OS/2
// one) nor libvips (whose ImageMagick loader decodes the whole picture to
// tell it); one whose every pixel is in the file decodes whatever its pixels
// are, and BmpCheck takes it without asking the decoder.
//
// A picture brings at most kMaxKeywords keywords of at most
// kMaxKeywordLength characters each; the others are dropped, and the note
// says how many. Keywords are told apart with a set, so a picture that
// repeats one keyword a million times costs a million steps, not a million
// searches of the list.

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
    // What the import tells of the picture beside importing it: the keywords
    // it dropped. Empty when there is nothing to tell.
    QString note;

    static constexpr int kMaxKeywords = 1000;
    static constexpr int kMaxKeywordLength = 255;

    // Who tells that a BMP decodes: its headers when BmpCheck knows them
    // (else the decoder), or the decoder alone, as for the other types.
    enum class BmpDecodeCheck { HeadersFirst, DecoderAlone };

    // Reads the file at `path`, or the same file at `readerPath` (such as
    // the path of a descriptor open on it) when that is given; `path` tells
    // the type where its extension does. When it is no picture or cannot be
    // read, answers nullopt and puts the reason into `whyNot`.
    static std::optional<PictureMetadata> read(
        const QString& path, QString* whyNot,
        BmpDecodeCheck bmpCheck = BmpDecodeCheck::HeadersFirst, const QString& readerPath = {});

    // For the import benchmark's baseline only: reads without decoding.
    static void setChecksDecoding(bool checks);

private:
    // The size, date and keywords exiv2 reads, or the size libvips reads
    // when exiv2 cannot (`unreadable` tells why not); false when neither
    // knows the file's type.
    static bool readWithLibraries(const QByteArray& file, bool vipsReady, PictureMetadata& metadata,
                                  QString* unreadable);
    // The size, date and keywords exiv2 reads; false with the reason when
    // it cannot read the file.
    static bool readEmbedded(const QByteArray& file, PictureMetadata& metadata, QString* whyNot);

    static std::atomic<bool> s_checksDecoding;
};

}  // namespace photoapp
