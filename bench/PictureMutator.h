#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zul::bench {

// Damages a valid picture file the way broken and forged files are damaged:
// bit flips, bytes set to values at the edges of their range, a header that
// lies about the picture's size, chunks removed, doubled, moved or taken from
// another picture of the same type, truncation, and runs of bytes inserted or
// deleted. It knows where JPEG, PNG, GIF, BMP, WebP, TIFF, HEIF/AVIF and PPM
// family files keep their sizes and how their chunks are laid out, so that
// most damage lands where a decoder trusts the file; a PNG's chunk checksums
// are often made right again afterwards, so that the damage reaches past them.
//
// It also makes the files that cost an import or a hash most: a flood of
// keywords (thousands to 200,000, some too long to keep) in the XMP of a
// JPEG or PNG or the IPTC of a JPEG, and whole BMPs of every bit depth with
// extreme widths and heights; the PPM family's header lies are written in
// decimal, so its headers and data disagree in every form.
//
// Everything comes from a Random made from a random start and the file's
// number: the same pair gives the same bytes.
class PictureMutator {
public:
    // A small deterministic generator (splitmix64), the same on every
    // machine and standard library.
    class Random {
    public:
        Random(std::uint64_t randomStart, std::uint64_t stream);
        std::uint64_t next();
        // 0 to n - 1; 0 when n is 0.
        std::uint64_t below(std::uint64_t n);
        bool chance(int percent) { return below(100) < static_cast<std::uint64_t>(percent); }

    private:
        std::uint64_t m_state;
    };

    enum class Type { Unknown, Jpeg, Png, Gif, Bmp, WebP, Tiff, Heif, Pnm };

    struct Mutated {
        std::string bytes;
        // What was done, e.g. "lie png width=65535; truncate 812".
        std::string description;
    };

    // The type by the file's first bytes.
    static Type typeOf(const std::string& bytes);

    // `picture` damaged by one to four mutations; `donor` (a picture of the
    // same type, maybe `picture` itself) gives the chunks spliced in.
    static Mutated mutate(const std::string& picture, const std::string& donor, Random& random);

    // The places that hold a picture's width or height (or a frame's
    // offset, a tile's side, ...), for the header lies.
    struct SizeField {
        std::size_t offset;
        enum class Kind {
            Be16,
            Le16,
            Be32,
            Le32,
            Le24Minus1,
            Vp8l14Width,
            Vp8l14Height,
            Decimal  // digits, `length` of them; writing another number resizes the file
        } kind;
        const char* name;
        std::size_t length = 0;
    };
    static std::vector<SizeField> sizeFields(const std::string& bytes);
    // Writes `value` into a field (cut to the field's width).
    static void writeField(std::string& bytes, const SizeField& field, std::uint64_t value);
    // The file's chunks, segments, boxes or blocks as (offset, length).
    static std::vector<std::pair<std::size_t, std::size_t>> chunks(const std::string& bytes);
    // Recomputes every PNG chunk's checksum.
    static void fixPngChecksums(std::string& bytes);
};

}  // namespace zul::bench
