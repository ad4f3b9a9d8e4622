// JPEG reading with libjpeg's scaled decoding: at 1/8 each decoded pixel is
// the mean of its 8 x 8 block (the block's zero-frequency term), at 1/2 and
// 1/4 a close approximation of the block means, for a fraction of the cost of
// a full decode. libjpeg rounds the decoded size up, so the last decoded
// column and row stand for the partial blocks at the right and bottom edges;
// their edges say how many picture pixels they cover.
//
// libjpeg reports fatal errors through a jump back to readRows; the jump
// leaves only libjpeg's own frames and plain locals behind, so whatever owns
// memory lives in the caller's Scratch.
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

struct Scratch {
    std::vector<unsigned char> row;
    AreaAverage::Edges xEdges;
    AreaAverage::Edges yEdges;
};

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
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    if (info.jpeg_color_space == JCS_GRAYSCALE) {
        info.out_color_space = JCS_GRAYSCALE;
    } else if (info.jpeg_color_space == JCS_YCbCr || info.jpeg_color_space == JCS_RGB) {
        info.out_color_space = JCS_RGB;
    } else {
        jpeg_destroy_decompress(&info);
        return false;
    }
    const int scale = ScaledJpegReader::scaleFor(info.image_width, info.image_height, minSide);
    info.scale_num = 1;
    info.scale_denom = static_cast<unsigned>(scale);
    info.do_fancy_upsampling = FALSE;
    jpeg_start_decompress(&info);
    scratch.xEdges = AreaAverage::scaledEdges(info.image_width, scale);
    scratch.yEdges = AreaAverage::scaledEdges(info.image_height, scale);
    if (scratch.xEdges.size() != info.output_width + 1 ||
        scratch.yEdges.size() != info.output_height + 1) {
        jpeg_destroy_decompress(&info);  // not the rounding this reader relies on
        return false;
    }
    out.begin(scratch.xEdges, scratch.yEdges);
    const int bands = info.output_components;
    std::vector<unsigned char>& row = scratch.row;
    row.resize(static_cast<std::size_t>(info.output_width) * bands);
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
        out.row(y, row.data(), bands);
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
