#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace zul::test {

// Pictures made by the tests with libvips; the file type follows the suffix
// (.jpg, .png, .tif, ...). Throws std::runtime_error when a picture cannot be
// written.
class TestPictures {
public:
    // A picture with structure (gradients and blocks) chosen by `variant`:
    // different variants give pictures that are not visually similar.
    static void writePattern(const QString& path, int width, int height, int variant,
                             int quality = 90);
    static void writeUniform(const QString& path, int width, int height, int r, int g, int b);
    // `src` turned clockwise by quarterTurns quarter turns.
    static void writeRotated(const QString& src, const QString& dst, int quarterTurns);
    // `src` decoded and saved again (another size in bytes, same look).
    static void reencode(const QString& src, const QString& dst, int quality);
    // EXIF DateTimeOriginal, written in place with exiv2.
    static void setExifDate(const QString& path, const QDateTime& date);
    // IPTC Keywords (one entry per keyword), written in place with exiv2.
    static void setIptcKeywords(const QString& path, const QStringList& keywords);
    static void writeBytes(const QString& path, const QByteArray& bytes);
};

}  // namespace zul::test
