#include "photoapp/PictureMetadata.h"

#include "photoapp/BmpCheck.h"
#include "photoapp/FileNameBytes.h"

#include <QStringDecoder>

#include <libraw/libraw.h>
#include <vips/vips.h>
#include <exiv2/exiv2.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <tuple>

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
        vipsReady = VIPS_INIT("photolibrary") == 0;
        // Each picture is decoded once: nothing is worth keeping.
        vips_cache_set_max(0);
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
    vips_error_freeze();
    const bool loads = vips_foreign_find_load(path.constData()) != nullptr;
    vips_error_thaw();
    return loads;
}

// The picture's size as its decoder reads it from the header; 0 x 0 when it
// cannot.
std::pair<std::int64_t, std::int64_t> decoderSize(const QByteArray& path) {
    vips_error_freeze();
    VipsPtr image(vips_image_new_from_file(path.constData(), nullptr));
    vips_error_thaw();
    if (!image) {
        return {0, 0};
    }
    return {vips_image_get_width(image.get()), vips_image_get_height(image.get())};
}

// Whether every pixel of `image` can be computed, strip by strip on this
// thread (the import runs many of these side by side; libvips' own threads
// would only contend with them).
bool computes(VipsImage* image) {
    constexpr int kStripRows = 64;
    VipsRegion* region = vips_region_new(image);
    if (region == nullptr) {
        return false;
    }
    bool computed = true;
    for (int top = 0; top < image->Ysize && computed; top += kStripRows) {
        VipsRect strip = {0, top, image->Xsize, std::min(kStripRows, image->Ysize - top)};
        computed = vips_region_prepare(region, &strip) == 0;
    }
    g_object_unref(region);
    return computed;
}

// Whether the picture decodes: a JPEG at an eighth of its size (the least
// its decoder works out), any other type whole.
bool decodesWithVips(const QByteArray& path) {
    vips_error_freeze();
    VipsPtr image(
        vips_image_new_from_file(path.constData(), "access", VIPS_ACCESS_SEQUENTIAL, nullptr));
    const char* loader = nullptr;
    if (image && vips_image_get_string(image.get(), VIPS_META_LOADER, &loader) == 0 &&
        std::strcmp(loader, "jpegload") == 0) {
        image.reset(vips_image_new_from_file(path.constData(), "access", VIPS_ACCESS_SEQUENTIAL,
                                             "shrink", 8, nullptr));
    }
    const bool decodes = image && computes(image.get());
    vips_error_thaw();
    return decodes;
}

// Whether a camera RAW file's sensor data can be read.
bool decodesAsCameraRaw(const QByteArray& path) {
    auto raw = std::make_unique<LibRaw>();
    return raw->open_file(path.constData()) == LIBRAW_SUCCESS && raw->unpack() == LIBRAW_SUCCESS;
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

// Whether exiv2 knows the file's type by its content. Some of its type tests
// read past the end of a short file and throw: such a file is no picture
// either.
bool isPictureType(const QByteArray& path) {
    try {
        return Exiv2::ImageFactory::getType(path.toStdString()) != Exiv2::ImageType::none;
    } catch (const std::exception&) {
        return false;
    }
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

void addKeyword(QStringList& keywords, const QString& text) {
    const QString keyword = text.trimmed();
    if (!keyword.isEmpty() && !keywords.contains(keyword)) {
        keywords.append(keyword);
    }
}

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

QStringList embeddedKeywords(Exiv2::Image& image) {
    QStringList keywords;
    for (const Exiv2::Iptcdatum& datum : image.iptcData()) {
        if (datum.key() == "Iptc.Application2.Keywords") {
            addKeyword(keywords, iptcText(datum.toString()));
        }
    }
    const Exiv2::XmpData& xmp = image.xmpData();
    const auto subject = xmp.findKey(Exiv2::XmpKey("Xmp.dc.subject"));
    if (subject != xmp.end()) {
        for (long i = 0; i < subject->count(); ++i) {
            addKeyword(keywords, QString::fromStdString(subject->toString(i)));
        }
    }
    return keywords;
}

}  // namespace

std::optional<PictureMetadata> PictureMetadata::read(const QString& path, QString* whyNot,
                                                     BmpDecodeCheck bmpCheck) {
    const bool vipsReady = initialize();
    const QByteArray file = FileNameBytes::encode(path);
    const std::optional<FileStart> start = readStart(file, whyNot);
    if (!start) {
        return std::nullopt;
    }
    if (bmpCheck == BmpDecodeCheck::HeadersFirst) {
        if (const std::optional<BmpCheck::Size> size =
                BmpCheck::wholePicture(start->view(), start->size, kMaxPixels)) {
            PictureMetadata metadata;
            metadata.width = size->width;
            metadata.height = size->height;
            return metadata;
        }
    }
    const bool exiv2Knows = isPictureType(file);
    const bool vipsKnows = vipsReady && vipsLoads(file);
    if (!exiv2Knows && !vipsKnows) {
        *whyNot = QStringLiteral("not a picture");
        return std::nullopt;
    }
    PictureMetadata metadata;
    if (exiv2Knows && !readEmbedded(file, metadata, whyNot)) {
        return std::nullopt;
    }
    if ((metadata.width <= 0 || metadata.height <= 0) && vipsKnows) {
        std::tie(metadata.width, metadata.height) = decoderSize(file);
    }
    if (metadata.width <= 0 || metadata.height <= 0) {
        *whyNot = QStringLiteral("not a picture (it has no pixel size)");
        return std::nullopt;
    }
    if (metadata.width * metadata.height > kMaxPixels) {
        *whyNot = QStringLiteral("not a photo (it claims %1 x %2 pixels)")
                      .arg(metadata.width)
                      .arg(metadata.height);
        return std::nullopt;
    }
    if (s_checksDecoding && !(vipsKnows ? decodesWithVips(file) : decodesAsCameraRaw(file))) {
        *whyNot = QStringLiteral("not a picture that can be decoded");
        return std::nullopt;
    }
    return metadata;
}

bool PictureMetadata::readEmbedded(const QByteArray& file, PictureMetadata& metadata,
                                   QString* whyNot) {
    try {
        auto image = Exiv2::ImageFactory::open(file.toStdString());
        if (image.get() == nullptr) {
            *whyNot = QStringLiteral("not a picture");
            return false;
        }
        image->readMetadata();
        metadata.width = image->pixelWidth();
        metadata.height = image->pixelHeight();
        metadata.dateTaken = exifDateTaken(image->exifData());
        metadata.keywords = embeddedKeywords(*image);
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
