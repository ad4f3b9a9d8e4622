#pragma once

#include "platform/CpuAllowance.h"
#include "platform/DecodeBudget.h"

#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <vector>

namespace platform {

// Turns a picture file into small square thumbnails, the picture drawn whole
// into each square (squeezed, neither cropped nor padded) with every picture
// pixel counted by its exact area share, as the user sees the picture (its
// stored orientation applied). JPEG files are decoded at a reduced scale,
// camera RAW files through LibRaw, plain BMP files by a reader of its own,
// every other type through libvips, row by row, so a large picture is never
// held whole. Safe to call from several threads at once.
class PictureDecoder {
public:
    // The smallest side that a picture decoded at a reduced scale keeps.
    static constexpr int kMinDecodedSide = 64;
    // The most the visual hash asks for: its 8 x 8 thumbnail and the 32 x 32
    // one of its DCT. Whoever checks that a picture can be hashed asks for
    // these, so that its decode needs as much memory as the hash's.
    static constexpr std::array<int, 2> kHashSides = {8, 32};

    // Starts the decoding libraries, once for the process, whichever thread
    // comes first; false when libvips cannot start. Everything in the process
    // that uses libvips starts it through here: two starts at once on two
    // threads crash it.
    static bool start();

    // The readable file-name extensions, each in lower and upper case: those
    // of the libvips loaders, BMP and PAM where libvips reads them through
    // ImageMagick, and the camera RAW types.
    static QStringList readableExtensions();
    // The extension of the file `path` names (after its last dot); empty
    // when it has none or its name only starts with a dot.
    static QString extension(const QString& path);

    // While one lives, libvips' messages on its thread are dropped, as they
    // are while the thread decodes: a damaged picture can give many, and
    // whoever reads a picture through libvips tells in its own words what
    // is wrong with it.
    class QuietScope {
    public:
        QuietScope();
        ~QuietScope();
        QuietScope(const QuietScope&) = delete;
        QuietScope& operator=(const QuietScope&) = delete;

    private:
        bool m_wasQuiet;
    };

    // Asked as a decode goes on: true stops it, and the decode fails.
    using Stop = std::function<bool()>;

    // One thumbnail for each of `sides`: side x side pixels of 4 bytes (red,
    // green, blue, 255), rows top first. Empty when the path names no regular
    // file, the file cannot be decoded as a picture, its header claims an
    // absurd size (PictureLimits) or more memory than the budget holds, its
    // decode goes past a bound of work, or `stop` said so. `note` is why a
    // picture was refused for its claimed size or its work, empty otherwise.
    static std::vector<std::vector<unsigned char>> thumbnails(const QString& path,
                                                              const std::vector<int>& sides,
                                                              const Stop& stop, QString& note);

    // What bounds a decode: the memory budget it takes its share of (the
    // process's shared one when null), the clock of its processor time and
    // the multiple of CpuAllowance's time it is given: the hash's by default;
    // a caller that decides whether a picture is to be hashed later (the
    // import check) gives 1.
    struct Guards {
        DecodeBudget* budget = nullptr;
        CpuAllowance::Clock clock;
        int allowanceTimes = CpuAllowance::kHashTimes;
    };
    // As above, within `guards`. `note` also tells why a decode was given up
    // for its processor time.
    static std::vector<std::vector<unsigned char>> thumbnails(const QString& path,
                                                              const std::vector<int>& sides,
                                                              const Stop& stop, QString& note,
                                                              const Guards& guards);

    // The pixels of a side x side thumbnail of the stored picture, turned and
    // mirrored as the EXIF orientation (1 to 8) says to show it.
    static std::vector<unsigned char> oriented(const std::vector<unsigned char>& pixels, int side,
                                               int orientation);
};

}  // namespace platform
