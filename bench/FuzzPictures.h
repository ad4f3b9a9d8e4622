#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace zul::bench {

// The valid pictures the fuzzing starts from, made with libvips (and BMPs
// and the PPM family written by hand): JPEG (baseline, progressive, tiny,
// CMYK, grey, turned by EXIF, with XMP keywords), PNG (8 and 16 bits, grey,
// alpha, palette, interlaced, with XMP keywords), GIF (still and animated),
// WebP (lossy, lossless, animated), TIFF (strips, tiles, deflate, LZW, 16
// bits, and one named as a camera RAW file), HEIF and AVIF when libheif can
// encode them here, BMP of 1, 4, 8, 16, 24 and 32 bits, and the PPM family
// (P1 to P6, PAM). Small pictures of gradients and noise, so that a decode
// is quick and its pixels are not all alike.
class FuzzPictures {
public:
    struct Made {
        std::string name;
        std::string why;  // empty when made; else why it could not be
    };

    // Writes the pictures into `folder` (made when missing), the same files
    // every time with one libvips. Throws std::runtime_error when libvips
    // cannot start.
    static std::vector<Made> make(const std::filesystem::path& folder);

    // The regular files in `folder`, by name.
    static std::vector<std::filesystem::path> list(const std::filesystem::path& folder);
};

}  // namespace zul::bench
