#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

namespace zul::test {

// Pictures that try a decoder: valid pictures of awkward sizes, headers that
// lie about the size, bombs (a few bytes that claim or decode to hundreds of
// millions of pixels), files cut short and floods of keywords, in every type
// a photo library holds. Each is made in memory by the test (libvips,
// libjpeg, libtiff, or byte by byte), small but for the floods and the 1-bit
// scan, and says whether a sound decoder turns it into a picture or refuses
// it.
struct HostilePicture {
    QString name;  // a file name, its extension the picture's type
    QByteArray bytes;
    bool decodes = false;
    // Of the keywords it brings, how many an import drops (it keeps
    // PictureMetadata::kMaxKeywords).
    int droppedKeywords = 0;
};

class HostilePictures {
public:
    // The whole table; made once per process.
    static const std::vector<HostilePicture>& all();

    // A CMYK (or, with `ycck`, YCCK) JPEG of width x height, its inks stored
    // inverted with an Adobe marker as the programs that write them do; its
    // colours those of a pattern (see TestPictures::writePattern's variant 1,
    // whose red, green and blue are in `rgb`).
    static QByteArray inkJpeg(const std::vector<unsigned char>& rgb, int width, int height,
                              bool ycck);
    // A lossless WebP of one colour of any size up to 16383 x 16383, in a few
    // dozen bytes: every pixel is coded in no bits at all.
    static QByteArray flatLosslessWebp(int width, int height);
};

}  // namespace zul::test
