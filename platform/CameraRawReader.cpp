// Camera RAW through LibRaw (its thread-safe build: one LibRaw object per
// call, so several threads may read at once). Half-size decoding skips the
// interpolation of the sensor's colour mosaic and reads a quarter of the
// pixels, which is plenty for a thumbnail of at most 32 x 32 cells.
//
// What LibRaw holds is told by the header: the sensor data (2 bytes a sample,
// one sample a pixel behind a colour mosaic, up to four without one), the
// working picture (four 16-bit samples a pixel, at half size behind a mosaic)
// and the 8-bit picture it hands back. LibRaw asks `stop` between its stages.
#include "platform/CameraRawReader.h"

#include "platform/PictureLimits.h"

#include <QFile>

#include <libraw/libraw.h>

#include <memory>

namespace platform {

const QStringList& CameraRawReader::extensions() {
    static const QStringList list = {
        QStringLiteral("3fr"), QStringLiteral("ari"), QStringLiteral("arw"), QStringLiteral("bay"),
        QStringLiteral("cap"), QStringLiteral("cr2"), QStringLiteral("cr3"), QStringLiteral("crw"),
        QStringLiteral("dcr"), QStringLiteral("dcs"), QStringLiteral("dng"), QStringLiteral("drf"),
        QStringLiteral("eip"), QStringLiteral("erf"), QStringLiteral("fff"), QStringLiteral("iiq"),
        QStringLiteral("k25"), QStringLiteral("kdc"), QStringLiteral("mdc"), QStringLiteral("mef"),
        QStringLiteral("mos"), QStringLiteral("mrw"), QStringLiteral("nef"), QStringLiteral("nrw"),
        QStringLiteral("orf"), QStringLiteral("pef"), QStringLiteral("ptx"), QStringLiteral("pxn"),
        QStringLiteral("raf"), QStringLiteral("raw"), QStringLiteral("rw2"), QStringLiteral("rwl"),
        QStringLiteral("rwz"), QStringLiteral("sr2"), QStringLiteral("srf"), QStringLiteral("srw"),
        QStringLiteral("x3f"),
    };
    return list;
}

bool CameraRawReader::isCameraRaw(const QString& extension) {
    return extensions().contains(extension.toLower());
}

namespace {

std::int64_t need(const libraw_data_t& data) {
    const libraw_image_sizes_t& sizes = data.sizes;
    const bool mosaic = data.idata.filters != 0;
    const std::int64_t sensor = std::int64_t{sizes.raw_width} * sizes.raw_height;
    const std::int64_t working =
        mosaic ? std::int64_t{(sizes.width + 1) / 2} * ((sizes.height + 1) / 2)
               : std::int64_t{sizes.width} * sizes.height;
    return sensor * 2 * (mosaic ? 1 : 4) + working * (8 + 3);
}

// LibRaw would write a line to stderr for each damaged stretch of a file; a
// damaged file simply fails or decodes as far as it goes.
void quiet(void* /*data*/, const char* /*file*/, const int /*offset*/) {}

// Non-zero stops LibRaw's processing.
int askStop(void* data, LibRaw_progress /*stage*/, int /*iteration*/, int /*expected*/) {
    return static_cast<const PictureRows*>(data)->stop() ? 1 : 0;
}

}  // namespace

bool CameraRawReader::read(const QString& path, std::int64_t fileBytes, const PictureRows& out) {
    const auto raw = std::make_unique<LibRaw>(0);
    libraw_output_params_t& params = raw->imgdata.params;
    params.half_size = 1;
    params.use_camera_wb = 1;
    params.output_bps = 8;
    raw->set_dataerror_handler(quiet, nullptr);
    raw->set_progress_handler(askStop, const_cast<PictureRows*>(&out));
    if (raw->open_file(QFile::encodeName(path).constData()) != LIBRAW_SUCCESS) {
        return false;
    }
    const libraw_image_sizes_t& sizes = raw->imgdata.sizes;
    const QString refusal = PictureLimits::refusal(sizes.raw_width, sizes.raw_height, fileBytes, 0);
    if (!refusal.isEmpty()) {
        out.note(refusal);
        return false;
    }
    // Decoded at half size behind a mosaic: the sensor's size bounds it.
    if (!out.admit({sizes.raw_width, sizes.raw_height, sizes.raw_width, sizes.raw_height,
                    need(raw->imgdata)}) ||
        out.stop() || raw->unpack() != LIBRAW_SUCCESS || out.stop() ||
        raw->dcraw_process() != LIBRAW_SUCCESS) {
        return false;
    }
    int error = LIBRAW_SUCCESS;
    const std::unique_ptr<libraw_processed_image_t, void (*)(libraw_processed_image_t*)> image(
        raw->dcraw_make_mem_image(&error), LibRaw::dcraw_clear_mem);
    if (image == nullptr || error != LIBRAW_SUCCESS || image->type != LIBRAW_IMAGE_BITMAP ||
        image->bits != 8 || (image->colors != 3 && image->colors != 1) || image->width == 0 ||
        image->height == 0) {
        return false;
    }
    // The picture as made by dcraw_make_mem_image, already turned upright.
    out.begin(AreaAverage::plainEdges(image->width), AreaAverage::plainEdges(image->height));
    const std::size_t rowBytes = static_cast<std::size_t>(image->width) * image->colors;
    for (int y = 0; y < image->height; ++y) {
        out.row(y, image->data + rowBytes * static_cast<std::size_t>(y), image->colors);
    }
    return true;
}

}  // namespace platform
