// Picture decoding for the visual hash.
//
// A file goes to one of four readers: camera RAW types (by extension) to
// LibRaw, plain BMP files (by content) to BmpReader, JPEG files (by content,
// as libvips recognises them) to libjpeg's scaled decoding, everything else
// to libvips, whose pipeline is evaluated strip by strip on the calling
// thread, its loader reading the file through a GuardedSource where it can
// read a source. Each reader hands its rows to one exact area average per
// thumbnail side; the small thumbnails are turned upright last, which gives
// the same cells as turning the picture first.
//
// libvips starts once per process; its operation cache is off, so that
// decoding on several threads shares nothing but libvips' own thread-safe
// state, and a picture gets one worker thread (see initVips).
//
// The file is opened once, as a regular file only (a FIFO would block its
// reader), and the readers open it again through its descriptor's path
// (where /proc is mounted), so they read the file that was checked. A header that claims an absurd
// size, or a file of the PPM family too short for the pixels its header claims, is refused before
// any pixel is decoded. The messages that libvips and LibRaw write while they decode a picture are
// dropped, and so are the lines that the decoding libraries write on standard error themselves
// (libjxl writes several for a damaged file), so that a damaged picture gives its caller one
// outcome to log, not a line for every row.
#include <vips/vips.h>

#include "platform/PictureDecoder.h"

#include "platform/AreaAverage.h"
#include "platform/BmpReader.h"
#include "platform/CameraRawReader.h"
#include "platform/CheckedSize.h"
#include "platform/GuardedSource.h"
#include "platform/LoaderNeed.h"
#include "platform/Log.h"
#include "platform/PictureLimits.h"
#include "platform/PictureRows.h"
#include "platform/PngLayout.h"
#include "platform/PnmHeader.h"
#include "platform/PnmReader.h"
#include "platform/RegularFile.h"
#include "platform/ScaledJpegReader.h"

#include <QFile>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

#include <unistd.h>

namespace platform {
namespace {

constexpr int kStripRows = 64;

// Whether this thread is decoding a picture, or reading one otherwise
// within a QuietScope.
thread_local bool t_quiet = false;

// libvips' messages while this thread decodes a picture, and those of
// libvips' own worker threads (which work only for such reads), are dropped: a
// damaged picture can give one for every row, and the picture's outcome is
// its one log line. Other threads' messages go where GLib sends them.
bool dropsMessages() {
    return t_quiet || vips_thread_isvips();
}

void dropWhileDecoding(const gchar* domain, GLogLevelFlags level, const gchar* message,
                       gpointer data) {
    if (!dropsMessages()) {
        g_log_default_handler(domain, level, message, data);
    }
}

// Standard error as the process's FILE, in place of the C library's own:
// what a decoding library writes there while a thread decodes is dropped,
// and so are libjxl's diagnostics, which its own worker threads write too
// (each starts with the path of the library's source file); everything else
// goes to descriptor 2 at once, unbuffered as before.
ssize_t writeUnlessDecoding(void*, const char* bytes, size_t size) {
    static constexpr std::string_view kJxlSource = "./lib/jxl/";
    if (dropsMessages() || std::string_view(bytes, size).starts_with(kJxlSource)) {
        return static_cast<ssize_t>(size);
    }
    size_t written = 0;
    while (written < size) {
        const ssize_t done = ::write(2, bytes + written, size - written);
        if (done < 0) {
            return written > 0 ? static_cast<ssize_t>(written) : -1;
        }
        written += static_cast<size_t>(done);
    }
    return static_cast<ssize_t>(written);
}

void filterStandardError() {
    cookie_io_functions_t functions{};
    functions.write = writeUnlessDecoding;
    if (FILE* filtered = ::fopencookie(nullptr, "w", functions)) {
        std::setvbuf(filtered, nullptr, _IONBF, 0);
        std::fflush(stderr);
        stderr = filtered;
    }
}

bool initVips() {
    static const bool started = [] {
        if (VIPS_INIT("ZUL") != 0) {
            platform::log(QStringLiteral("libvips cannot start: %1")
                              .arg(QString::fromUtf8(vips_error_buffer())));
            vips_error_clear();
            return false;
        }
        vips_cache_set_max(0);
        // One worker thread for a picture: with several, a loader that fails
        // on one of them (a damaged lossless WebP) can lose its error to
        // another, and the same file decodes one time and is refused the
        // next. The pools decode a picture a thread, so nothing is lost.
        vips_concurrency_set(1);
        g_log_set_handler("VIPS",
                          static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE |
                                                      G_LOG_LEVEL_INFO),
                          dropWhileDecoding, nullptr);
        filterStandardError();
        return true;
    }();
    return started;
}

void addSpellings(QStringList& list, const QString& extension) {
    for (const QString& spelling : {extension.toLower(), extension.toUpper()}) {
        if (!list.contains(spelling)) {
            list.append(spelling);
        }
    }
}

void* addLoaderSuffixes(void* loaderClass, void* types, void*) {
    const auto* foreignClass = static_cast<VipsForeignClass*>(loaderClass);
    auto* list = static_cast<QStringList*>(types);
    if (foreignClass->suffs == nullptr) {
        return nullptr;
    }
    for (const char* const* suffix = foreignClass->suffs; *suffix != nullptr; ++suffix) {
        QString extension = QString::fromUtf8(*suffix);
        if (extension.startsWith(QLatin1Char('.'))) {
            extension.remove(0, 1);
        }
        if (!extension.isEmpty()) {
            addSpellings(*list, extension);
        }
    }
    return nullptr;
}

bool hasLoader(const char* nickname) {
    return vips_type_find("VipsOperation", nickname) != 0;
}

// Drops a reference to a vips object when it goes out of scope.
struct ImageRef {
    VipsImage* image = nullptr;
    ImageRef() = default;
    ImageRef(const ImageRef&) = delete;
    ImageRef& operator=(const ImageRef&) = delete;
    ~ImageRef() { reset(nullptr); }
    // Replaces the held image by `next` (which may be the result of a step on it).
    void reset(VipsImage* next) {
        if (image != nullptr) {
            g_object_unref(image);
        }
        image = next;
    }
};

// What keeps one decode within bounds: the caller's stop, the processor time
// the claimed size allows, and the share of the memory budget that the reader
// takes once it knows from the header what it will hold.
class DecodeGuard {
public:
    // What every decode holds beside what its reader states: the libraries'
    // own state, the thumbnails.
    static constexpr std::int64_t kBaseBytes = std::int64_t{4} << 20;

    DecodeGuard(const PictureDecoder::Stop& stop, const PictureDecoder::Guards& guards,
                QString& note)
        : m_stop(stop),
          m_budget(guards.budget != nullptr ? *guards.budget : DecodeBudget::shared()),
          m_cpu(guards.clock ? guards.clock : CpuAllowance::threadNanoseconds,
                guards.allowanceTimes),
          m_note(note) {}

    bool cancelled() const { return m_stop && m_stop(); }
    // Whether the picture was refused (its note told why).
    bool refused() const { return !m_note.isEmpty(); }

    // The processor time counts from the start, and is weighed once the
    // header has told the picture's size: reading a header is work in
    // proportion to the file.
    bool stop() {
        if (m_stopped) {
            return true;
        }
        if (cancelled()) {
            m_stopped = true;
        } else if (m_claimed && m_cpu.spent()) {
            tell(m_cpu.note());
            m_stopped = true;
        }
        return m_stopped;
    }

    // Whether stop() said so: a reader that goes on after a refused read
    // (libvips' PNG loader takes it for the end of the file) has not read
    // the picture.
    bool stopped() const { return m_stopped; }

    void tell(const QString& text) {
        if (m_note.isEmpty()) {
            m_note = text;
        }
    }

    // `bytes`: -1 when they cannot be counted.
    bool admit(std::int64_t width, std::int64_t height, std::int64_t bytes) {
        m_cpu.claim(width, height);
        m_claimed = true;
        const CheckedSize need = CheckedSize(bytes) + kBaseBytes;
        switch (m_budget.take(need.value(), m_stop, m_share)) {
            case DecodeBudget::Outcome::Taken:
                return true;
            case DecodeBudget::Outcome::Stopped:
                return false;
            case DecodeBudget::Outcome::TooLarge:
                break;
        }
        const QString needs = need.countable()
                                  ? QStringLiteral("%1 MiB, more than").arg(need.value() >> 20)
                                  : QStringLiteral("more than");
        tell(QStringLiteral("the picture claims %1 x %2 pixels, whose decode needs %3 the %4 MiB "
                            "that decodes may hold")
                 .arg(width)
                 .arg(height)
                 .arg(needs)
                 .arg(m_budget.total() >> 20));
        return false;
    }

private:
    PictureDecoder::Stop m_stop;
    DecodeBudget& m_budget;
    DecodeBudget::Share m_share;
    CpuAllowance m_cpu;
    bool m_claimed = false;
    bool m_stopped = false;
    QString& m_note;
};

// One exact area average per thumbnail side, made when the reader tells the
// decoded picture's edges.
class Thumbnails {
public:
    explicit Thumbnails(const std::vector<int>& sides) : m_sides(sides) {}

    PictureRows rows(DecodeGuard& guard) {
        return {
            [this](const AreaAverage::Edges& x, const AreaAverage::Edges& y) {
                m_averages.clear();
                for (int side : m_sides) {
                    m_averages.push_back(std::make_unique<AreaAverage>(side, x, y));
                }
            },
            [this](int y, const unsigned char* row, int bands) {
                for (const auto& average : m_averages) {
                    average->addRow(y, row, bands);
                }
            },
            [&guard] { return guard.stop(); }, [&guard](const QString& text) { guard.tell(text); },
            [this, &guard](const PictureRows::Claim& claim) {
                const CheckedSize averages = averagesBytes(claim.decodedWidth, claim.decodedHeight);
                return guard.admit(claim.width, claim.height,
                                   (CheckedSize(claim.bytes) + averages).value());
            }};
    }

    std::vector<std::vector<unsigned char>> take(int orientation) const {
        std::vector<std::vector<unsigned char>> out;
        if (m_averages.size() != m_sides.size()) {
            return out;
        }
        for (std::size_t i = 0; i < m_sides.size(); ++i) {
            out.push_back(
                PictureDecoder::oriented(m_averages[i]->pixels(), m_sides[i], orientation));
        }
        return out;
    }

private:
    // What the averages hold for a picture decoded at width x height pixels.
    CheckedSize averagesBytes(std::int64_t width, std::int64_t height) const {
        CheckedSize bytes;
        for (int side : m_sides) {
            bytes += AreaAverage::heldBytes(side, width, height);
        }
        return bytes;
    }

    std::vector<int> m_sides;
    std::vector<std::unique_ptr<AreaAverage>> m_averages;
};

// 8-bit red, green and blue (or grey) samples of `image`, on which the
// thumbnail's colours are based.
bool toEightBitColour(ImageRef& image) {
    VipsImage* next = nullptr;
    const VipsInterpretation type = image.image->Type;
    const bool plainGrey =
        type == VIPS_INTERPRETATION_B_W && image.image->BandFmt == VIPS_FORMAT_UCHAR;
    if (type != VIPS_INTERPRETATION_sRGB && !plainGrey) {
        if (vips_colourspace(image.image, &next, VIPS_INTERPRETATION_sRGB, nullptr) != 0) {
            return false;
        }
        image.reset(next);
    }
    if (image.image->BandFmt != VIPS_FORMAT_UCHAR) {
        if (vips_cast_uchar(image.image, &next, nullptr) != 0) {
            return false;
        }
        image.reset(next);
    }
    return true;
}

// Evaluates `image` strip by strip on this thread and hands its rows on.
bool readStrips(VipsImage* image, const PictureRows& out) {
    const int width = image->Xsize;
    const int height = image->Ysize;
    out.begin(AreaAverage::plainEdges(width), AreaAverage::plainEdges(height));
    VipsRegion* region = vips_region_new(image);
    if (region == nullptr) {
        return false;
    }
    bool read = true;
    for (int top = 0; top < height && read; top += kStripRows) {
        if (out.stop()) {
            vips_image_set_kill(image, TRUE);
            read = false;
            break;
        }
        VipsRect strip = {0, top, width, std::min(kStripRows, height - top)};
        if (vips_region_prepare(region, &strip) != 0) {
            read = false;
            break;
        }
        for (int y = top; y < top + strip.height; ++y) {
            out.row(y, reinterpret_cast<const unsigned char*>(VIPS_REGION_ADDR(region, 0, y)),
                    image->Bands);
        }
    }
    g_object_unref(region);
    return read;
}

bool isLoader(VipsImage* image, const char* name) {
    return LoaderNeed::loaderOf(image) == name;
}

// Why the claim of `need` is not decoded (PictureLimits); empty when it may
// be. A JPEG's pixels are weighed against its file, a PNG's against its image
// data (by the bits a pixel is stored in): the chunks beside it count as the
// bytes they are, holding no pixels.
QString claimRefusal(VipsImage* image, RegularFile& file, const LoaderNeed& need) {
    if (isLoader(image, "pngload")) {
        const PngLayout png = PngLayout::read(file);
        const std::int64_t perByte = PictureLimits::pngPixelsPerByte(png.bitsPerPixel);
        const CheckedSize pixels = CheckedSize(need.width) * need.height;
        const CheckedSize least = pixels.countable()
                                      ? CheckedSize(file.size() - png.imageDataBytes) +
                                            (pixels.value() + perByte - 1) / perByte
                                      : pixels;
        return PictureLimits::refusal(need.width, need.height, file.size(), least);
    }
    const std::int64_t perByte = isLoader(image, "jpegload") ? PictureLimits::kMaxPixelsPerByte : 0;
    return PictureLimits::refusal(need.width, need.height, file.size(), perByte);
}

// The file at `path` for libvips: through a GuardedSource when a loader
// reads sources of its type, else by its path (ImageMagick's loader reads
// only files).
class VipsInput {
public:
    VipsInput(const QByteArray& path, DecodeGuard& guard)
        : m_path(path), m_source(path, [&guard] { return guard.stop(); }) {
        vips_error_freeze();
        m_throughSource = m_source.source() != nullptr &&
                          vips_foreign_find_load_source(m_source.source()) != nullptr;
        vips_error_thaw();
    }

    VipsImage* open() const {
        if (m_throughSource) {
            return vips_image_new_from_source(m_source.source(), "", "access",
                                              VIPS_ACCESS_SEQUENTIAL, nullptr);
        }
        return vips_image_new_from_file(m_path.constData(), "access", VIPS_ACCESS_SEQUENTIAL,
                                        nullptr);
    }

    VipsImage* openWebpScaled(double scale) const {
        VipsImage* image = nullptr;
        const int failed =
            m_throughSource ? vips_webpload_source(m_source.source(), &image, "access",
                                                   VIPS_ACCESS_SEQUENTIAL, "scale", scale, nullptr)
                            : vips_webpload(m_path.constData(), &image, "access",
                                            VIPS_ACCESS_SEQUENTIAL, "scale", scale, nullptr);
        return failed == 0 ? image : nullptr;
    }

private:
    QByteArray m_path;
    GuardedSource m_source;
    bool m_throughSource = false;
};

bool readWithVips(RegularFile& file, const QByteArray& path, DecodeGuard& guard,
                  const PictureRows& out, int& orientation) {
    const VipsInput input(path, guard);
    ImageRef image;
    image.reset(input.open());
    if (image.image == nullptr) {
        return false;
    }
    const bool jpeg = isLoader(image.image, "jpegload");
    const LoaderNeed need = LoaderNeed::of(image.image, file, path, kStripRows);
    const QString refusal = claimRefusal(image.image, file, need);
    if (!refusal.isEmpty()) {
        out.note(refusal);
        return false;
    }
    orientation = vips_image_get_orientation(image.image);
    if (jpeg) {
        image.reset(nullptr);  // the header was all that was needed from libvips
        if (ScaledJpegReader::read(QFile::decodeName(path), PictureDecoder::kMinDecodedSide, out)) {
            return true;
        }
        if (guard.cancelled() || guard.refused()) {
            return false;
        }
        image.reset(input.open());
        if (image.image == nullptr) {
            return false;
        }
    } else if (need.scale < 1.0) {
        image.reset(input.openWebpScaled(need.scale));
        if (image.image == nullptr) {
            return false;
        }
    }
    return out.admit(
               {need.width, need.height, image.image->Xsize, image.image->Ysize, need.bytes}) &&
           toEightBitColour(image) && readStrips(image.image, out);
}

// A file of the PPM family whose bytes cannot hold the pixels its header
// claims is refused before any pixel is read, and the text forms go to
// PnmReader; a plain BMP goes to BmpReader; every other file to libvips.
bool readByContent(RegularFile& file, const QByteArray& path, DecodeGuard& guard,
                   const PictureRows& out, int& orientation) {
    if (const std::optional<PnmHeader> pnm = PnmHeader::read(file)) {
        const QString refusal =
            PictureLimits::refusal(pnm->width, pnm->height, file.size(), pnm->leastFileBytes);
        if (!refusal.isEmpty()) {
            out.note(refusal);
            return false;
        }
        if (pnm->isText()) {
            return PnmReader::read(file, *pnm, out);
        }
    } else if (PnmHeader::startsTextForm(file)) {
        return false;  // never to libvips' reader of these forms
    }
    if (const std::optional<BmpLayout> bmp = BmpReader::layoutOf(file)) {
        return BmpReader::read(file, *bmp, out);
    }
    return readWithVips(file, path, guard, out, orientation);
}

}  // namespace

bool PictureDecoder::start() {
    return initVips();
}

PictureDecoder::QuietScope::QuietScope() : m_wasQuiet(t_quiet) {
    // The handler that drops the messages comes with libvips' start.
    start();
    t_quiet = true;
}

PictureDecoder::QuietScope::~QuietScope() {
    t_quiet = m_wasQuiet;
}

QString PictureDecoder::extension(const QString& path) {
    const QString fileName = path.section(QLatin1Char('/'), -1);
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot <= 0 ? QString() : fileName.mid(dot + 1);
}

QStringList PictureDecoder::readableExtensions() {
    QStringList types;
    if (start()) {
        vips_foreign_map("VipsForeignLoad", addLoaderSuffixes, &types, nullptr);
        if (hasLoader("magickload")) {
            addSpellings(types, QStringLiteral("bmp"));
            addSpellings(types, QStringLiteral("pam"));
        }
    }
    for (const QString& raw : CameraRawReader::extensions()) {
        addSpellings(types, raw);
    }
    return types;
}

std::vector<std::vector<unsigned char>> PictureDecoder::thumbnails(const QString& path,
                                                                   const std::vector<int>& sides,
                                                                   const Stop& stop,
                                                                   QString& note) {
    return thumbnails(path, sides, stop, note, Guards());
}

std::vector<std::vector<unsigned char>> PictureDecoder::thumbnails(const QString& path,
                                                                   const std::vector<int>& sides,
                                                                   const Stop& stop, QString& note,
                                                                   const Guards& guards) {
    note.clear();
    RegularFile file(path);
    if (!file.isOpen()) {
        return {};
    }
    // The readers open the file again by this path.
    const QByteArray opened = file.descriptorPath();
    const QByteArray readerPath =
        ::access(opened.constData(), R_OK) == 0 ? opened : QFile::encodeName(path);
    DecodeGuard guard(stop, guards, note);
    Thumbnails thumbnails(sides);
    const PictureRows rows = thumbnails.rows(guard);
    int orientation = 1;
    bool read = false;
    if (CameraRawReader::isCameraRaw(extension(path))) {
        read = CameraRawReader::read(QFile::decodeName(readerPath), file.size(), rows);
    } else if (start()) {
        {
            const QuietScope decoding;
            read = readByContent(file, readerPath, guard, rows, orientation);
        }
        vips_error_clear();
    }
    return read && !guard.stopped() ? thumbnails.take(orientation)
                                    : std::vector<std::vector<unsigned char>>();
}

std::vector<unsigned char> PictureDecoder::oriented(const std::vector<unsigned char>& pixels,
                                                    int side, int orientation) {
    if (orientation < 2 || orientation > 8) {
        return pixels;
    }
    const int last = side - 1;
    std::vector<unsigned char> out(pixels.size());
    for (int r = 0; r < side; ++r) {
        for (int c = 0; c < side; ++c) {
            // The stored pixel that shows at row r, column c.
            int sr = r, sc = c;
            switch (orientation) {
                case 2:
                    sc = last - c;
                    break;  // mirrored left to right
                case 3:
                    sr = last - r;
                    sc = last - c;
                    break;  // half turn
                case 4:
                    sr = last - r;
                    break;  // mirrored top to bottom
                case 5:
                    sr = c;
                    sc = r;
                    break;  // mirrored on the main diagonal
                case 6:
                    sr = last - c;
                    sc = r;
                    break;  // quarter turn clockwise
                case 7:
                    sr = last - c;
                    sc = last - r;
                    break;  // mirrored on the other diagonal
                case 8:
                    sr = c;
                    sc = last - r;
                    break;  // quarter turn anticlockwise
                default:
                    break;
            }
            std::memcpy(&out[static_cast<std::size_t>(r * side + c) * 4],
                        &pixels[static_cast<std::size_t>(sr * side + sc) * 4], 4);
        }
    }
    return out;
}

}  // namespace platform
