// JPEG reading with libjpeg's scaled decoding: at 1/8 each decoded pixel is
// the mean of its 8 x 8 block (the block's zero-frequency term), at 1/2 and
// 1/4 a close approximation of the block means, for a fraction of the cost of
// a full decode. libjpeg rounds the decoded size up, so the last decoded
// column and row stand for the partial blocks at the right and bottom edges;
// their edges say how many picture pixels they cover.
//
// CMYK and YCCK pictures are decoded at the same scales (libjpeg turns YCCK
// into CMYK) and turned into red, green and blue here: each colour is the
// light its ink and the black leave, (255 - C) (255 - K) / 255 for red. The
// files that carry an Adobe marker store their inks inverted (0 for full
// ink), as the programs that write CMYK JPEG files do.
//
// What the decode holds is known from the header: a picture of one scan is
// decoded an iMCU row at a time, one of several scans (progressive) keeps the
// coefficients of the whole picture, 128 bytes a block of each component,
// whatever the scale. The reader states that before libjpeg allocates it, and
// asks `stop` through libjpeg's progress monitor while the scans are read as
// well as between rows; the monitor also counts the scans.
//
// libjpeg reports fatal errors through a jump back to readRows; the jump
// leaves only libjpeg's own frames and plain locals behind, so whatever owns
// memory lives in the caller's Scratch. A stop in the progress monitor
// leaves the same way.
#include "platform/ScaledJpegReader.h"

#include <QFile>

#include <csetjmp>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

namespace platform {
namespace {

struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

void failJump(j_common_ptr info) {
    std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
}

void silent(j_common_ptr, int) {}

// libjpeg's progress monitor, which asks the reader's `stop`.
struct Progress {
    jpeg_progress_mgr base;
    const PictureRows* out;
};

void askStop(j_common_ptr info) {
    const auto* progress = reinterpret_cast<Progress*>(info->progress);
    if (reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > ScaledJpegReader::kMaxScans) {
        progress->out->note(
            QStringLiteral("the picture has more than %1 scans").arg(ScaledJpegReader::kMaxScans));
        failJump(info);
    }
    if (progress->out->stop()) {
        failJump(info);
    }
}

struct Scratch {
    std::vector<unsigned char> row;
    std::vector<unsigned char> rgb;
    AreaAverage::Edges xEdges;
    AreaAverage::Edges yEdges;
};

// The bytes libjpeg holds to decode `info` (its header read, its output
// size computed) and the reader's rows beside them.
std::int64_t need(j_decompress_ptr info) {
    std::int64_t bytes = 0;
    const bool wholePicture = jpeg_has_multiple_scans(info) != 0;
    for (int c = 0; c < info->num_components; ++c) {
        const jpeg_component_info& component = info->comp_info[c];
        const auto roundUp = [](std::int64_t value, std::int64_t step) {
            return (value + step - 1) / step * step;
        };
        const std::int64_t across = roundUp(component.width_in_blocks, component.h_samp_factor);
        const std::int64_t down = wholePicture
                                      ? roundUp(component.height_in_blocks, component.v_samp_factor)
                                      : component.v_samp_factor;
        // Coefficients (128 bytes a block) and the samples of an iMCU row.
        bytes += across * down * 128 + across * component.v_samp_factor * 64;
    }
    return bytes + static_cast<std::int64_t>(info->output_width) * 8;
}

// Colours from inks: `cmyk` holds four bytes a pixel, stored inverted when
// `inverted`; `rgb` gets three.
void inksToColours(const unsigned char* cmyk, unsigned char* rgb, std::size_t pixels,
                   bool inverted) {
    for (std::size_t i = 0; i < pixels; ++i, cmyk += 4, rgb += 3) {
        const unsigned black = inverted ? cmyk[3] : 255u - cmyk[3];
        for (int c = 0; c < 3; ++c) {
            const unsigned light = inverted ? cmyk[c] : 255u - cmyk[c];
            rgb[c] = static_cast<unsigned char>((light * black + 127) / 255);
        }
    }
}

bool readRows(std::FILE* file, int minSide, const PictureRows& out, Scratch& scratch) {
    jpeg_decompress_struct info{};
    ErrorManager errors{};
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = failJump;
    errors.base.emit_message = silent;  // a damaged file decodes as far as it goes
    if (setjmp(errors.jump) != 0) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    Progress progress{{askStop, 0, 0, 0, 0}, &out};
    info.progress = &progress.base;
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    bool inks = false;
    if (info.jpeg_color_space == JCS_GRAYSCALE) {
        info.out_color_space = JCS_GRAYSCALE;
    } else if (info.jpeg_color_space == JCS_YCbCr || info.jpeg_color_space == JCS_RGB) {
        info.out_color_space = JCS_RGB;
    } else if (info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK) {
        info.out_color_space = JCS_CMYK;
        inks = true;
    } else {
        jpeg_destroy_decompress(&info);
        return false;
    }
    const int scale = ScaledJpegReader::scaleFor(info.image_width, info.image_height, minSide);
    info.scale_num = 1;
    info.scale_denom = static_cast<unsigned>(scale);
    info.do_fancy_upsampling = FALSE;
    jpeg_calc_output_dimensions(&info);
    if (!out.admit({info.image_width, info.image_height, info.output_width, info.output_height,
                    need(&info)})) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_start_decompress(&info);
    scratch.xEdges = AreaAverage::scaledEdges(info.image_width, scale);
    scratch.yEdges = AreaAverage::scaledEdges(info.image_height, scale);
    if (scratch.xEdges.size() != info.output_width + 1 ||
        scratch.yEdges.size() != info.output_height + 1) {
        jpeg_destroy_decompress(&info);  // not the rounding this reader relies on
        return false;
    }
    out.begin(scratch.xEdges, scratch.yEdges);
    const bool inverted = info.saw_Adobe_marker != 0;
    const int bands = inks ? 3 : info.output_components;
    std::vector<unsigned char>& row = scratch.row;
    row.resize(static_cast<std::size_t>(info.output_width) * info.output_components);
    scratch.rgb.resize(inks ? static_cast<std::size_t>(info.output_width) * 3 : 0);
    JSAMPROW rows[1] = {row.data()};
    while (info.output_scanline < info.output_height) {
        if (out.stop()) {
            jpeg_destroy_decompress(&info);
            return false;
        }
        const int y = static_cast<int>(info.output_scanline);
        if (jpeg_read_scanlines(&info, rows, 1) != 1) {
            break;
        }
        if (inks) {
            inksToColours(row.data(), scratch.rgb.data(), info.output_width, inverted);
        }
        out.row(y, inks ? scratch.rgb.data() : row.data(), bands);
    }
    // Every row is what counts: what follows the last one (a damaged end
    // marker, trailing bytes) is not read.
    const bool complete = info.output_scanline == info.output_height;
    jpeg_destroy_decompress(&info);
    return complete;
}

}  // namespace

int ScaledJpegReader::scaleFor(std::int64_t width, std::int64_t height, int minSide) {
    for (int scale : {8, 4, 2}) {
        if ((width + scale - 1) / scale >= minSide && (height + scale - 1) / scale >= minSide) {
            return scale;
        }
    }
    return 1;
}

bool ScaledJpegReader::read(const QString& path, int minSide, const PictureRows& out) {
    std::FILE* file = std::fopen(QFile::encodeName(path).constData(), "rb");
    if (file == nullptr) {
        return false;
    }
    Scratch scratch;
    const bool read = readRows(file, minSide, out, scratch);
    std::fclose(file);
    return read;
}

}  // namespace platform
