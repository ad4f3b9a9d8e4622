#include "photoapp/PictureMetadata.h"

#include <QFile>
#include <QStringDecoder>

#include <exiv2/exiv2.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <mutex>

namespace photoapp {
namespace {

void initializeExiv2() {
    static std::once_flag once;
    std::call_once(once, [] {
        // The XMP toolkit must be set up once, before any thread parses XMP.
        Exiv2::XmpParser::initialize();
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    });
}

QString errnoText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// Whether the file can be opened for reading; `whyNot` says why not.
bool readable(const QByteArray& path, QString* whyNot) {
    struct stat st {};
    if (::stat(path.constData(), &st) != 0) {
        *whyNot = QStringLiteral("cannot be read (%1)").arg(errnoText(errno));
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        *whyNot = QStringLiteral("not a regular file");
        return false;
    }
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *whyNot = QStringLiteral("cannot be read (%1)").arg(errnoText(errno));
        return false;
    }
    ::close(fd);
    return true;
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

std::optional<PictureMetadata> PictureMetadata::read(const QString& path, QString* whyNot) {
    initializeExiv2();
    const QByteArray file = QFile::encodeName(path);
    if (!readable(file, whyNot)) {
        return std::nullopt;
    }
    if (!isPictureType(file)) {
        *whyNot = QStringLiteral("not a picture");
        return std::nullopt;
    }
    try {
        auto image = Exiv2::ImageFactory::open(file.toStdString());
        if (image.get() == nullptr) {
            *whyNot = QStringLiteral("not a picture");
            return std::nullopt;
        }
        image->readMetadata();
        PictureMetadata metadata;
        metadata.width = image->pixelWidth();
        metadata.height = image->pixelHeight();
        if (metadata.width <= 0 || metadata.height <= 0) {
            *whyNot = QStringLiteral("not a picture (it has no pixel size)");
            return std::nullopt;
        }
        metadata.dateTaken = exifDateTaken(image->exifData());
        metadata.keywords = embeddedKeywords(*image);
        return metadata;
    } catch (const std::exception& e) {
        *whyNot = QStringLiteral("cannot be read (%1)").arg(QString::fromLocal8Bit(e.what()));
    }
    return std::nullopt;
}

}  // namespace photoapp
