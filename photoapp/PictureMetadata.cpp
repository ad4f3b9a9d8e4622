#include "photoapp/PictureMetadata.h"

#include "photoapp/BmpCheck.h"
#include "photoapp/BoundedFileIo.h"
#include "photoapp/ExtensionLink.h"
#include "photoapp/FileNameBytes.h"
#include "platform/BmpLayout.h"
#include "platform/CameraRawReader.h"
#include "platform/PictureDecoder.h"
#include "platform/PictureLimits.h"

#include <QSet>
#include <QStringDecoder>

#include <vips/vips.h>
#include <exiv2/exiv2.hpp>
#include <exiv2/webpimage.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

namespace photoapp {

std::atomic<bool> PictureMetadata::s_checksDecoding{true};

namespace {

// Whether libvips could be started.
bool initialize() {
    static std::once_flag once;
    static bool vipsReady = false;
    std::call_once(once, [] {
        // The XMP toolkit must be set up once, before any thread parses XMP.
        Exiv2::XmpParser::initialize();
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        vipsReady = platform::PictureDecoder::start();
    });
    return vipsReady;
}

struct VipsUnref {
    void operator()(VipsImage* image) const {
        if (image != nullptr) {
            g_object_unref(image);
        }
    }
};
using VipsPtr = std::unique_ptr<VipsImage, VipsUnref>;

// Whether libvips has a loader for the file.
bool vipsLoads(const QByteArray& path) {
    const platform::PictureDecoder::QuietScope quiet;
    vips_error_freeze();
    const bool loads = vips_foreign_find_load(path.constData()) != nullptr;
    vips_error_thaw();
    return loads;
}

QString errnoText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// The first bytes of a regular file, as many as BmpCheck looks at, and the
// file's size.
struct FileStart {
    std::array<char, BmpCheck::kHeaderBytes> bytes{};
    qsizetype length = 0;
    std::int64_t size = 0;

    QByteArrayView view() const { return QByteArrayView(bytes.data(), length); }
};

// The start of the file when it can be opened for reading; `whyNot` says why
// not. A start that cannot be read stays empty: the readers that come after
// tell what is wrong with the file.
std::optional<FileStart> readStart(const QByteArray& path, QString* whyNot) {
    struct stat st {};
    if (::stat(path.constData(), &st) != 0) {
        *whyNot = QStringLiteral("cannot be read (%1)").arg(errnoText(errno));
        return std::nullopt;
    }
    if (!S_ISREG(st.st_mode)) {
        *whyNot = QStringLiteral("not a regular file");
        return std::nullopt;
    }
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *whyNot = QStringLiteral("cannot be read (%1)").arg(errnoText(errno));
        return std::nullopt;
    }
    FileStart start;
    const ssize_t got = ::pread(fd, start.bytes.data(), start.bytes.size(), 0);
    if (got > 0 && ::fstat(fd, &st) == 0) {
        start.length = got;
        start.size = st.st_size;
    }
    ::close(fd);
    return start;
}

// IPTC text is UTF-8 when it decodes as such, else Latin-1.
QString iptcText(const std::string& bytes) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
    if (utf8.hasError()) {
        text = QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
    }
    return text;
}

// The keywords a picture brings, each once, in the file's order, within the
// bounds of PictureMetadata; what passes them is counted, not kept.
class Keywords {
public:
    void add(const QString& text) {
        QString keyword = text.trimmed();
        if (keyword.isEmpty() || m_seen.contains(keyword)) {
            return;
        }
        if (keyword.size() > PictureMetadata::kMaxKeywordLength ||
            m_list.size() >= PictureMetadata::kMaxKeywords) {
            ++m_dropped;
            return;
        }
        m_seen.insert(keyword);
        m_list.append(std::move(keyword));
    }

    const QStringList& list() const { return m_list; }

    QString note() const {
        if (m_dropped == 0) {
            return {};
        }
        return QStringLiteral(
                   "%1 of its keywords dropped (a photo takes at most %2 keywords, "
                   "each of at most %3 characters)")
            .arg(m_dropped)
            .arg(PictureMetadata::kMaxKeywords)
            .arg(PictureMetadata::kMaxKeywordLength);
    }

private:
    QStringList m_list;
    QSet<QString> m_seen;
    std::int64_t m_dropped = 0;
};

std::optional<QDateTime> exifDateTaken(const Exiv2::ExifData& exif) {
    const auto it = exif.findKey(Exiv2::ExifKey("Exif.Photo.DateTimeOriginal"));
    if (it == exif.end()) {
        return std::nullopt;
    }
    const QString text = QString::fromStdString(it->toString()).trimmed();
    const QDateTime date = QDateTime::fromString(text, QStringLiteral("yyyy:MM:dd HH:mm:ss"));
    if (!date.isValid()) {
        return std::nullopt;
    }
    return date;
}

Keywords embeddedKeywords(Exiv2::Image& image) {
    Keywords keywords;
    for (const Exiv2::Iptcdatum& datum : image.iptcData()) {
        if (datum.key() == "Iptc.Application2.Keywords") {
            keywords.add(iptcText(datum.toString()));
        }
    }
    const Exiv2::XmpData& xmp = image.xmpData();
    const auto subject = xmp.findKey(Exiv2::XmpKey("Xmp.dc.subject"));
    if (subject != xmp.end()) {
        for (long i = 0; i < subject->count(); ++i) {
            keywords.add(QString::fromStdString(subject->toString(i)));
        }
    }
    return keywords;
}

// The types whose exiv2 readers walk the file's structure, each box or
// segment once. exiv2's QuickTime reader (which takes every ISO-BMFF file,
// HEIF and AVIF among them) can loop for good on one bad box; its video
// readers and its EPS reader have no place in a photo's import either.
bool exiv2ReadsSafely(int type) {
    namespace T = Exiv2::ImageType;
    for (const int safe : {T::jpeg, T::tiff, T::cr2, T::crw, T::mrw, T::orf, T::raf, T::rw2, T::png,
                           T::webp, T::gif, T::jp2, T::psd, T::tga, T::bmp, T::pgf}) {
        if (type == safe) {
            return true;
        }
    }
    return false;
}

// exiv2's type of the file, by its content. Some of its type tests read past
// the end of a short file and throw: such a file is no picture either.
int exiv2Type(Exiv2::BasicIo& io) {
    try {
        return Exiv2::ImageFactory::getType(io);
    } catch (const std::exception&) {
        return Exiv2::ImageType::none;
    }
}

// A binary block of libvips' header; empty when it has none.
QByteArrayView vipsBlob(VipsImage* image, const char* name) {
    const void* data = nullptr;
    size_t length = 0;
    if (vips_image_get_typeof(image, name) == 0 ||
        vips_image_get_blob(image, name, &data, &length) != 0) {
        return {};
    }
    return QByteArrayView(static_cast<const char*>(data), qsizetype(length));
}

// The date of an EXIF block as libvips hands it over (after an "Exif\0\0"
// mark, or without one); none when the block has no valid date.
std::optional<QDateTime> exifBlockDate(QByteArrayView block) {
    static constexpr QByteArrayView kMark("Exif\0\0", 6);
    if (block.startsWith(kMark)) {
        block = block.sliced(kMark.size());
    }
    Exiv2::ExifData exif;
    try {
        Exiv2::ExifParser::decode(exif, reinterpret_cast<const Exiv2::byte*>(block.data()),
                                  static_cast<std::uint32_t>(block.size()));
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return exifDateTaken(exif);
}

// The picture's size as libvips reads it from the header and, when
// `withEmbedded`, the date of the EXIF block it hands over. A size of 0 x 0
// when it cannot.
void readVipsHeader(const QByteArray& path, PictureMetadata& metadata, bool withEmbedded) {
    const platform::PictureDecoder::QuietScope quiet;
    vips_error_freeze();
    VipsPtr image(vips_image_new_from_file(path.constData(), nullptr));
    vips_error_thaw();
    if (!image) {
        return;
    }
    metadata.width = vips_image_get_width(image.get());
    metadata.height = vips_image_get_height(image.get());
    if (withEmbedded) {
        metadata.dateTaken = exifBlockDate(vipsBlob(image.get(), VIPS_META_EXIF_NAME));
    }
}

// Why a picture is not imported when the picture decoder refuses it, with
// the decoder's `note` (empty when it gave none).
QString undecodable(const QString& note) {
    return note.isEmpty() ? QStringLiteral("not a picture that can be decoded")
                          : QStringLiteral("not a picture that can be decoded (%1)").arg(note);
}

// Whether the picture decoder of the visual hash decodes the file at
// `reader`, whose name is `path`, as the hash does; else the decoder's note
// (empty when it gave none). The decoder tells a camera RAW file by its
// name's extension, which the descriptor's path has not: it reads such a
// file through a link that has it (by its name when no link can be made).
bool decodes(const QString& path, const QString& reader, QString& note) {
    const QString extension = platform::PictureDecoder::extension(path);
    std::optional<ExtensionLink> link;
    QString decoded = reader;
    if (platform::CameraRawReader::isCameraRaw(extension) &&
        platform::PictureDecoder::extension(reader) != extension) {
        link.emplace(FileNameBytes::encode(reader), extension);
        decoded = link->path().isEmpty() ? path : link->path();
    }
    const std::vector<int> sides(platform::PictureDecoder::kHashSides.begin(),
                                 platform::PictureDecoder::kHashSides.end());
    platform::PictureDecoder::Guards checkGuards;
    checkGuards.allowanceTimes = 1;
    return !platform::PictureDecoder::thumbnails(decoded, sides, {}, note, checkGuards).empty();
}

}  // namespace

std::optional<PictureMetadata> PictureMetadata::read(const QString& path, QString* whyNot,
                                                     BmpDecodeCheck bmpCheck,
                                                     const QString& readerPath) {
    const bool vipsReady = initialize();
    const QString reader = readerPath.isEmpty() ? path : readerPath;
    const QByteArray file = FileNameBytes::encode(reader);
    const std::optional<FileStart> start = readStart(file, whyNot);
    if (!start) {
        return std::nullopt;
    }
    if (bmpCheck == BmpDecodeCheck::HeadersFirst) {
        if (const std::optional<BmpCheck::Size> size = BmpCheck::wholePicture(
                start->view(), start->size, platform::PictureLimits::kMaxPixels)) {
            PictureMetadata metadata;
            metadata.width = size->width;
            metadata.height = size->height;
            return metadata;
        }
    }
    PictureMetadata metadata;
    QString unreadable;
    // A plain BMP holds nothing exiv2 reads but its size, which exiv2
    // misreads for some (OS/2 ones, those stored top down), and libvips
    // reads it through ImageMagick, which decodes the whole picture to tell
    // its size: it is the size the decoder's own reader takes.
    if (const std::optional<platform::BmpLayout> bmp = platform::BmpLayout::read(start->view())) {
        metadata.width = bmp->width;
        metadata.height = bmp->height;
    } else if (!readWithLibraries(file, vipsReady, metadata, &unreadable)) {
        *whyNot = QStringLiteral("not a picture");
        return std::nullopt;
    }
    if (metadata.width <= 0 || metadata.height <= 0) {
        // A header that claims what the decoder refuses may be one that
        // libvips does not read either: the decoder's reason is the one.
        QString note;
        if (s_checksDecoding && !decodes(path, reader, note) && !note.isEmpty()) {
            *whyNot = undecodable(note);
        } else {
            *whyNot = !unreadable.isEmpty()
                          ? unreadable
                          : QStringLiteral("not a picture (it has no pixel size)");
        }
        return std::nullopt;
    }
    const QString refusal =
        platform::PictureLimits::refusal(metadata.width, metadata.height, start->size, 0);
    if (!refusal.isEmpty()) {
        *whyNot = undecodable(refusal);
        return std::nullopt;
    }
    QString note;
    if (s_checksDecoding && !decodes(path, reader, note)) {
        *whyNot = undecodable(note);
        return std::nullopt;
    }
    return metadata;
}

bool PictureMetadata::readWithLibraries(const QByteArray& file, bool vipsReady,
                                        PictureMetadata& metadata, QString* unreadable) {
    const int exiv2Kind = [&] {
        BoundedFileIo io(file.toStdString());
        return exiv2Type(io);
    }();
    const bool exiv2Reads = exiv2ReadsSafely(exiv2Kind);
    const bool vipsKnows = vipsReady && vipsLoads(file);
    if (exiv2Kind == Exiv2::ImageType::none && !vipsKnows) {
        return false;
    }
    // Damaged metadata does not make a picture that decodes unreadable: when
    // exiv2 gives up, libvips reads the size and the decode check decides.
    const bool embeddedRead = exiv2Reads && readEmbedded(file, metadata, unreadable);
    if (exiv2Reads && !embeddedRead) {
        metadata = PictureMetadata();
    }
    if ((metadata.width <= 0 || metadata.height <= 0) && vipsKnows) {
        readVipsHeader(file, metadata, !embeddedRead);
    }
    return true;
}

bool PictureMetadata::readEmbedded(const QByteArray& file, PictureMetadata& metadata,
                                   QString* whyNot) {
    try {
        auto image = Exiv2::ImageFactory::open(
            Exiv2::BasicIo::AutoPtr(new BoundedFileIo(file.toStdString())));
        if (image.get() == nullptr) {
            *whyNot = QStringLiteral("not a picture");
            return false;
        }
        image->readMetadata();
        metadata.width = image->pixelWidth();
        metadata.height = image->pixelHeight();
        metadata.dateTaken = exifDateTaken(image->exifData());
        const Keywords keywords = embeddedKeywords(*image);
        metadata.keywords = keywords.list();
        metadata.note = keywords.note();
        return true;
    } catch (const std::exception& e) {
        *whyNot = QStringLiteral("cannot be read (%1)").arg(QString::fromLocal8Bit(e.what()));
    }
    return false;
}

void PictureMetadata::setChecksDecoding(bool checks) {
    s_checksDecoding = checks;
}

}  // namespace photoapp
