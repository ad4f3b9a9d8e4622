/*
 * Makes damaged copies of valid pictures for the fuzz run. typeOf tells the format from its first
 * bytes, and layout hands the bytes to that format's walker, which records whole structural pieces
 * as chunks, fields that hold a size, offset or count as SizeFields, or both, depending on which
 * list pointer is non-null. mutate applies one to four damage steps drawn from a seeded Random, so
 * the same start and stream give the same bytes. lie, splice and fixPngChecksums use the layout to
 * aim at real headers, while the byte-level steps favour the first 512 bytes. Each result carries
 * a description naming every step taken.
 */
#include "bench/PictureMutator.h"

#include "tests/support/EmbeddedKeywords.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace zul::bench {
namespace {

using Chunks = std::vector<std::pair<std::size_t, std::size_t>>;
using SizeField = PictureMutator::SizeField;
using Kind = SizeField::Kind;

// Casting through unsigned char keeps bytes of 0x80 and above from being sign-extended. There is
// no bounds check here, so each caller tests the size before reading.
unsigned byteAt(const std::string& b, std::size_t at) {
    return static_cast<unsigned char>(b[at]);
}
// The bytes 01 02 read as 0x0102 (258) here and as 0x0201 (513) in le16 below. The 32-bit readers
// are built from two 16-bit halves.
std::uint32_t be16(const std::string& b, std::size_t at) {
    return byteAt(b, at) << 8 | byteAt(b, at + 1);
}
std::uint32_t le16(const std::string& b, std::size_t at) {
    return byteAt(b, at) | byteAt(b, at + 1) << 8;
}
std::uint32_t be32(const std::string& b, std::size_t at) {
    return be16(b, at) << 16 | be16(b, at + 2);
}
std::uint32_t le32(const std::string& b, std::size_t at) {
    return le16(b, at) | le16(b, at + 2) << 16;
}
// The compare runs only when the whole text fits, so a file that ends partway through a signature
// does not match. Because strlen stops at a zero byte, a signature with a zero in it cannot be
// tested whole by this function.
bool hasAt(const std::string& b, std::size_t at, const char* text) {
    const std::size_t length = std::strlen(text);
    return at + length <= b.size() && b.compare(at, length, text) == 0;
}

// Sizes at the edges of what readers expect: zero, one, under a JPEG block,
// 8- 14- 15- 16- and 31-bit limits, and the large sizes of known bombs.
constexpr std::uint64_t kSizes[] = {0,     1,        7,          8,          255,       256,
                                    16383, 16384,    22000,      32767,      32768,     65535,
                                    65536, 1u << 20, 0x7fffffff, 0x80000000, 0xffffffff};
// These are the four one-byte edge values that setInteresting and insertRun write.
constexpr std::uint64_t kBytes[] = {0x00, 0xff, 0x7f, 0x80};

// The two-byte start marker is the first chunk. After it, the walk goes through marker segments
// for as long as each one begins with 0xff. Repeated 0xff fill bytes are stepped over one at a
// time, and markers that carry no length become two-byte chunks. Every other segment has a 16-bit
// length that counts itself but not the marker, and the walk stops at a length under 2 or one that
// runs past the end.
void jpegLayout(const std::string& b, Chunks* chunks, std::vector<SizeField>* fields) {
    std::size_t pos = 2;
    if (chunks)
        chunks->push_back({0, 2});
    while (pos + 4 <= b.size() && byteAt(b, pos) == 0xff) {
        const unsigned marker = byteAt(b, pos + 1);
        if (marker == 0xff) {
            ++pos;
            continue;
        }
        if (marker == 0xd9 || marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7)) {
            if (chunks)
                chunks->push_back({pos, 2});
            pos += 2;
            continue;
        }
        const std::size_t length = be16(b, pos + 2);
        if (length < 2 || pos + 2 + length > b.size()) {
            break;
        }
        // These are the frame headers C0 to CF, without C4, C8 and CC. In a frame header,
        // precision follows the length, then height at pos+5 and width at pos+7. A length of at
        // least 7 means both fields lie inside the segment.
        const bool frame =
            marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
        if (frame && fields && length >= 7) {
            fields->push_back({pos + 5, Kind::Be16, "jpeg height"});
            fields->push_back({pos + 7, Kind::Be16, "jpeg width"});
        }
        std::size_t end = pos + 2 + length;
        // After a start-of-scan segment, the coded data runs on until a 0xff that is followed by
        // neither a zero byte nor a restart marker. Stuffed bytes and restart markers therefore
        // stay inside the scan's chunk.
        if (marker == 0xda) {
            while (end + 1 < b.size() &&
                   !(byteAt(b, end) == 0xff && byteAt(b, end + 1) != 0 &&
                     !(byteAt(b, end + 1) >= 0xd0 && byteAt(b, end + 1) <= 0xd7))) {
                ++end;
            }
        }
        if (chunks)
            chunks->push_back({pos, end - pos});
        pos = end;
    }
}

// The 8-byte signature is not a chunk. Each chunk is length, type, data and CRC, which is length +
// 12 bytes. The size test is written as a subtraction because pos + 12 <= size has already been
// checked, so it cannot wrap the way pos + 12 + length could with a huge length.
void pngLayout(const std::string& b, Chunks* chunks, std::vector<SizeField>* fields) {
    std::size_t pos = 8;
    while (pos + 12 <= b.size()) {
        const std::size_t length = be32(b, pos);
        if (length > b.size() - pos - 12) {
            break;
        }
        if (fields && hasAt(b, pos + 4, "IHDR") && length >= 8) {
            fields->push_back({pos + 8, Kind::Be32, "png width"});
            fields->push_back({pos + 12, Kind::Be32, "png height"});
        }
        if (chunks)
            chunks->push_back({pos, length + 12});
        pos += length + 12;
    }
}

// Skips GIF data sub-blocks from `pos`; the offset after their terminator.
std::size_t gifSubBlocks(const std::string& b, std::size_t pos) {
    while (pos < b.size() && byteAt(b, pos) != 0) {
        pos += 1 + byteAt(b, pos);
    }
    return std::min(pos + 1, b.size());
}

// A GIF starts with a 6-byte signature and a 7-byte screen descriptor, which is where 13 comes
// from. When bit 0x80 of byte 10 is set, a global colour table of 3 << (n + 1) bytes follows,
// where n is the low 3 bits; n = 7 gives 768 bytes. The header and the table together form one
// chunk.
void gifLayout(const std::string& b, Chunks* chunks, std::vector<SizeField>* fields) {
    if (b.size() < 13) {
        return;
    }
    if (fields) {
        fields->push_back({6, Kind::Le16, "gif screen width"});
        fields->push_back({8, Kind::Le16, "gif screen height"});
    }
    std::size_t pos = 13;
    if (byteAt(b, 10) & 0x80) {
        pos += 3u << ((byteAt(b, 10) & 7) + 1);
    }
    if (chunks)
        chunks->push_back({0, std::min(pos, b.size())});
    while (pos < b.size()) {
        const std::size_t start = pos;
        const unsigned introducer = byteAt(b, pos);
        // An extension skips its label byte before its sub-blocks. An image descriptor is 10
        // bytes, may have a local table, and then has one code-size byte before its data, which is
        // why the walk resumes at pos + 1. Anything else, the trailer included, ends the walk as
        // one final chunk.
        if (introducer == 0x21 && pos + 2 <= b.size()) {
            pos = gifSubBlocks(b, pos + 2);
        } else if (introducer == 0x2c && pos + 10 <= b.size()) {
            if (fields) {
                fields->push_back({pos + 1, Kind::Le16, "gif frame left"});
                fields->push_back({pos + 3, Kind::Le16, "gif frame top"});
                fields->push_back({pos + 5, Kind::Le16, "gif frame width"});
                fields->push_back({pos + 7, Kind::Le16, "gif frame height"});
            }
            const unsigned packed = byteAt(b, pos + 9);
            pos += 10;
            if (packed & 0x80) {
                pos += 3u << ((packed & 7) + 1);
            }
            pos = gifSubBlocks(b, pos + 1);
        } else {
            if (chunks)
                chunks->push_back({pos, b.size() - pos});
            break;
        }
        if (chunks)
            chunks->push_back({start, pos - start});
    }
}

// The pixel offset is at byte 10 and the DIB header size at byte 14. A 12-byte header stores
// 16-bit sides; longer headers store 32-bit sides. Chunks are listed only when 14 + header <=
// pixels <= size. With a 40-byte header and pixels at 54, the gap chunk has length 0 and chunks()
// drops it.
void bmpLayout(const std::string& b, Chunks* chunks, std::vector<SizeField>* fields) {
    if (b.size() < 30) {
        return;
    }
    const std::size_t header = le32(b, 14);
    const std::size_t pixels = le32(b, 10);
    if (fields) {
        fields->push_back({10, Kind::Le32, "bmp pixel offset"});
        if (header == 12) {
            fields->push_back({18, Kind::Le16, "bmp width"});
            fields->push_back({20, Kind::Le16, "bmp height"});
            fields->push_back({24, Kind::Le16, "bmp bits"});
        } else {
            fields->push_back({18, Kind::Le32, "bmp width"});
            fields->push_back({22, Kind::Le32, "bmp height"});
            fields->push_back({28, Kind::Le16, "bmp bits"});
            if (b.size() >= 50) {
                fields->push_back({30, Kind::Le32, "bmp compression"});
                fields->push_back({34, Kind::Le32, "bmp data size"});
                fields->push_back({46, Kind::Le32, "bmp colours"});
            }
        }
    }
    if (chunks && 14 + header <= pixels && pixels <= b.size()) {
        chunks->push_back({0, 14});
        chunks->push_back({14, header});
        chunks->push_back({14 + header, pixels - 14 - header});
        chunks->push_back({pixels, b.size() - pixels});
    }
}

// The size fields of one WebP image chunk (VP8, VP8L) whose data starts at `data`.
void webpImageFields(const std::string& b, std::size_t pos, std::vector<SizeField>& fields) {
    // In VP8L data, a signature byte comes first, then width-1 and height-1 as two 14-bit values
    // sharing one little-endian word at data+1. VP8 data has a 3-byte frame tag and a 3-byte start
    // code before the 16-bit sides at data+6 and data+8.
    const std::size_t data = pos + 8;
    if (hasAt(b, pos, "VP8L") && data + 5 <= b.size()) {
        fields.push_back({data + 1, Kind::Vp8l14Width, "vp8l width"});
        fields.push_back({data + 1, Kind::Vp8l14Height, "vp8l height"});
    } else if (hasAt(b, pos, "VP8 ") && data + 10 <= b.size()) {
        fields.push_back({data + 6, Kind::Le16, "vp8 width"});
        fields.push_back({data + 8, Kind::Le16, "vp8 height"});
    }
}

// The 12-byte RIFF header is the first chunk. Each chunk is a four-letter type, a 32-bit length
// and data padded to an even size, so a length of 5 ends at pos + 14. The end is clamped to the
// file so a truncated chunk still moves the walk forward.
void webpLayout(const std::string& b, Chunks* chunks, std::vector<SizeField>* fields) {
    if (fields)
        fields->push_back({4, Kind::Le32, "riff size"});
    if (chunks)
        chunks->push_back({0, std::min<std::size_t>(12, b.size())});
    std::size_t pos = 12;
    while (pos + 8 <= b.size()) {
        const std::size_t length = le32(b, pos + 4);
        const std::size_t end = std::min(b.size(), pos + 8 + length + (length & 1));
        const std::size_t data = pos + 8;
        if (fields) {
            // VP8X stores the canvas width-1 and height-1 as 24-bit values after 4 bytes of flags
            // and reserved bits. In ANMF, the frame's x and y come first, then width-1 and
            // height-1, a duration and flags, and its own image chunks start at data+16.
            if (hasAt(b, pos, "VP8X") && data + 10 <= b.size()) {
                fields->push_back({data + 4, Kind::Le24Minus1, "webp canvas width"});
                fields->push_back({data + 7, Kind::Le24Minus1, "webp canvas height"});
            } else if (hasAt(b, pos, "ANMF") && data + 16 <= b.size()) {
                fields->push_back({data + 6, Kind::Le24Minus1, "webp frame width"});
                fields->push_back({data + 9, Kind::Le24Minus1, "webp frame height"});
                for (std::size_t sub = data + 16; sub + 8 <= end;
                     sub += 8 + le32(b, sub + 4) + (le32(b, sub + 4) & 1)) {
                    webpImageFields(b, sub, *fields);
                }
            } else {
                webpImageFields(b, pos, *fields);
            }
        }
        if (chunks)
            chunks->push_back({pos, end - pos});
        pos = end;
    }
}

// The byte order comes from the first byte. Only the first directory is walked, using its 2-byte
// count followed by 12-byte entries, and each entry becomes a chunk. For SHORT (3) and LONG (4)
// entries, the value sits at entry+8 in the file's byte order, and that is where a known tag's
// field is placed.
void tiffLayout(const std::string& b, Chunks* chunks, std::vector<SizeField>* fields) {
    if (b.size() < 8) {
        return;
    }
    const bool little = b[0] == 'I';
    const auto u16 = [&](std::size_t at) { return little ? le16(b, at) : be16(b, at); };
    const auto u32 = [&](std::size_t at) { return little ? le32(b, at) : be32(b, at); };
    const std::size_t ifd = u32(4);
    if (ifd + 2 > b.size()) {
        return;
    }
    const std::size_t entries = u16(ifd);
    for (std::size_t i = 0; i < entries && ifd + 2 + 12 * (i + 1) <= b.size(); ++i) {
        const std::size_t entry = ifd + 2 + 12 * i;
        if (chunks)
            chunks->push_back({entry, 12});
        const unsigned tag = u16(entry);
        const unsigned type = u16(entry + 2);
        static const std::pair<unsigned, const char*> kTags[] = {
            {256, "tiff width"},        {257, "tiff height"},     {258, "tiff bits"},
            {273, "tiff strip offset"}, {277, "tiff samples"},    {278, "tiff rows per strip"},
            {279, "tiff strip bytes"},  {322, "tiff tile width"}, {323, "tiff tile height"},
            {324, "tiff tile offset"},  {325, "tiff tile bytes"}};
        for (const auto& [known, name] : kTags) {
            if (fields && tag == known && (type == 3 || type == 4)) {
                const Kind kind = type == 3 ? (little ? Kind::Le16 : Kind::Be16)
                                            : (little ? Kind::Le32 : Kind::Be32);
                fields->push_back({entry + 8, kind, name});
            }
        }
    }
}

// Each box has a 32-bit size that includes its 8-byte header. A size of 0 means the box runs to
// the end of its parent. A size of 1 fails the under-8 test, so the walk stops there. An ispe box
// holds version and flags before its width and height, so it needs 20 bytes. Nesting is followed
// at most 4 levels deep.
void boxLayout(const std::string& b, std::size_t pos, std::size_t end, int depth, Chunks* chunks,
               std::vector<SizeField>* fields) {
    while (pos + 8 <= end) {
        std::size_t size = be32(b, pos);
        if (size == 0) {
            size = end - pos;
        }
        if (size < 8 || size > end - pos) {
            break;
        }
        if (chunks)
            chunks->push_back({pos, size});
        if (fields)
            fields->push_back({pos, Kind::Be32, "box size"});
        if (fields && hasAt(b, pos + 4, "ispe") && size >= 20) {
            fields->push_back({pos + 12, Kind::Be32, "heif width"});
            fields->push_back({pos + 16, Kind::Be32, "heif height"});
        }
        static const char* const kContainers[] = {"iprp", "ipco", "dinf", "moov",
                                                  "trak", "mdia", "minf", "stbl"};
        // meta is the only container listed here that has 4 bytes of version and flags before its
        // child boxes, so its children are walked from pos + 12.
        const bool full = hasAt(b, pos + 4, "meta");
        const bool container =
            full || std::any_of(std::begin(kContainers), std::end(kContainers),
                                [&](const char* type) { return hasAt(b, pos + 4, type); });
        if (container && depth < 4) {
            boxLayout(b, pos + 8 + (full ? 4 : 0), pos + size, depth + 1, chunks, fields);
        }
        pos += size;
    }
}

bool isPnmSpace(char c) {
    // This accepts a space and the characters tab through carriage return: tab, newline, vertical
    // tab, form feed and return.
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// The fields of a PPM family header: its numbers (width, height, the largest
// sample, and for PAM the depth) as decimal fields; the header and the
// pixels as chunks.
void pnmLayout(const std::string& b, Chunks* chunks, std::vector<SizeField>* fields) {
    const bool pam = hasAt(b, 0, "P7");
    const bool bitmap = hasAt(b, 0, "P1") || hasAt(b, 0, "P4");
    static const char* const kClassic[] = {"pnm width", "pnm height", "pnm largest sample"};
    static const char* const kPam[] = {"WIDTH", "HEIGHT", "DEPTH", "MAXVAL"};
    std::size_t pos = 2;
    std::size_t numbers = 0;
    // P1 and P4 headers have no largest-sample number, so they stop after 2 numbers; the other
    // classic forms stop after 3. PAM headers stop at ENDHDR instead. For "P5 4 3 255\n…", fields
    // are made at 3, 5 and 7, and the header chunk is 11 bytes: the byte after the last number is
    // the single separator before the pixels.
    const std::size_t wanted = pam ? 0 : bitmap ? 2 : 3;
    while (pos < b.size()) {
        if (b[pos] == '#') {
            while (pos < b.size() && b[pos] != '\n') {
                ++pos;
            }
        } else if (isPnmSpace(b[pos])) {
            ++pos;
        } else {
            const std::size_t start = pos;
            while (pos < b.size() && !isPnmSpace(b[pos]) && b[pos] != '#') {
                ++pos;
            }
            const std::string token = b.substr(start, pos - start);
            if (pam && token == "ENDHDR") {
                pos = std::min(pos + 1, b.size());
                break;
            }
            const char* name = nullptr;
            if (pam) {
                for (const char* key : kPam) {
                    if (token == key) {
                        name = key;
                    }
                }
                if (name != nullptr) {
                    while (pos < b.size() && (b[pos] == ' ' || b[pos] == '\t')) {
                        ++pos;
                    }
                    const std::size_t digits = pos;
                    while (pos < b.size() && b[pos] >= '0' && b[pos] <= '9') {
                        ++pos;
                    }
                    if (fields && pos > digits) {
                        // Only the digits after a known key become a field. Their length is
                        // recorded so that writeField can replace them with a number of a
                        // different length.
                        fields->push_back({digits, Kind::Decimal, name, pos - digits});
                    }
                }
            } else {
                if (fields) {
                    fields->push_back({start, Kind::Decimal, kClassic[numbers], pos - start});
                }
                if (++numbers == wanted) {
                    pos = std::min(pos + 1, b.size());
                    break;
                }
            }
        }
    }
    if (chunks && pos > 0) {
        chunks->push_back({0, pos});
        chunks->push_back({pos, b.size() - pos});
    }
}

// An Unknown type adds nothing to either list, so lie falls back to setInteresting and splice
// falls back to inserting a raw run.
void layout(const std::string& b, Chunks* chunks, std::vector<SizeField>* fields) {
    switch (PictureMutator::typeOf(b)) {
        case PictureMutator::Type::Jpeg:
            return jpegLayout(b, chunks, fields);
        case PictureMutator::Type::Png:
            return pngLayout(b, chunks, fields);
        case PictureMutator::Type::Gif:
            return gifLayout(b, chunks, fields);
        case PictureMutator::Type::Bmp:
            return bmpLayout(b, chunks, fields);
        case PictureMutator::Type::WebP:
            return webpLayout(b, chunks, fields);
        case PictureMutator::Type::Tiff:
            return tiffLayout(b, chunks, fields);
        case PictureMutator::Type::Heif:
            return boxLayout(b, 0, b.size(), 0, chunks, fields);
        case PictureMutator::Type::Pnm:
            return pnmLayout(b, chunks, fields);
        case PictureMutator::Type::Unknown:
            return;
    }
}

// This is the reflected CRC-32 used for PNG chunks. The table is built once, on the first call, as
// a static local.
std::uint32_t crc32(const char* data, std::size_t length) {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) {
                c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
            }
            t[n] = c;
        }
        return t;
    }();
    std::uint32_t c = 0xffffffffu;
    for (std::size_t i = 0; i < length; ++i) {
        c = table[(c ^ static_cast<unsigned char>(data[i])) & 0xff] ^ (c >> 8);
    }
    return c ^ 0xffffffffu;
}

// Most damage lands in the first bytes, where the headers are.
std::size_t someOffset(const std::string& bytes, PictureMutator::Random& random) {
    if (bytes.empty()) {
        return 0;
    }
    // When the file is shorter than 512 bytes, both branches pick from the whole file.
    return random.chance(50) ? random.below(std::min<std::size_t>(bytes.size(), 512))
                             : random.below(bytes.size());
}

std::string number(std::uint64_t value) {
    return std::to_string(value);
}

std::string flipBits(std::string& bytes, PictureMutator::Random& random) {
    // Between 1 and 8 single-bit flips are made. Two flips can land on the same bit and cancel
    // each other.
    const int flips = 1 + static_cast<int>(random.below(8));
    for (int i = 0; i < flips && !bytes.empty(); ++i) {
        bytes[someOffset(bytes, random)] ^= static_cast<char>(1u << random.below(8));
    }
    return "flip " + number(flips) + " bits";
}

std::string setInteresting(std::string& bytes, PictureMutator::Random& random) {
    const int places = 1 + static_cast<int>(random.below(4));
    for (int i = 0; i < places && !bytes.empty(); ++i) {
        const std::size_t at = someOffset(bytes, random);
        // The width is 1, 2 or 4 bytes, cut short at the end of the file. The edge value 0x7f
        // widens to 7f ff ff ff, 0x80 to 80 00 00 00, and 00 and ff repeat themselves.
        const std::size_t width = std::min<std::size_t>(bytes.size() - at, 1u << random.below(3));
        const auto value = static_cast<char>(kBytes[random.below(4)]);
        // A wide value: its first byte is the edge value, the rest all 0 or all 0xff.
        const char rest = value == 0x7f ? char(0xff) : value == char(0x80) ? 0 : value;
        bytes[at] = value;
        std::fill_n(bytes.begin() + at + 1, width - 1, rest);
    }
    return "set " + number(places) + " places";
}

// This is the reverse of writeField: the stored width-1 values come back with 1 added, so 3f 01 00
// reads as 320. It can read 4 bytes at the offset because sizeFields keeps only fields with at
// least 4 bytes after their start.
std::uint64_t fieldValue(const std::string& bytes, const SizeField& field) {
    switch (field.kind) {
        case Kind::Be16:
            return be16(bytes, field.offset);
        case Kind::Le16:
            return le16(bytes, field.offset);
        case Kind::Be32:
            return be32(bytes, field.offset);
        case Kind::Le32:
            return le32(bytes, field.offset);
        case Kind::Le24Minus1:
            return (le32(bytes, field.offset) & 0xffffff) + 1;
        case Kind::Vp8l14Width:
            return (le32(bytes, field.offset) & 0x3fff) + 1;
        case Kind::Vp8l14Height:
            return (le32(bytes, field.offset) >> 14 & 0x3fff) + 1;
        case Kind::Decimal: {
            std::uint64_t value = 0;
            for (std::size_t i = 0; i < field.length; ++i) {
                value = value * 10 + static_cast<unsigned>(bytes[field.offset + i] - '0');
            }
            return value;
        }
    }
    return 0;
}

std::string lie(std::string& bytes, PictureMutator::Random& random) {
    const std::vector<SizeField> fields = PictureMutator::sizeFields(bytes);
    if (fields.empty()) {
        return setInteresting(bytes, random);
    }
    // Usually the new value is an edge size. Sometimes it is near the current one, computed in
    // unsigned arithmetic: a current 0 minus 1 wraps to 2^64 - 1, and writeField keeps only its
    // low bytes, so a 16-bit field becomes ffff. A Decimal lie can change the file's length.
    const SizeField& field = fields[random.below(fields.size())];
    std::uint64_t value = kSizes[random.below(std::size(kSizes))];
    if (random.chance(25)) {
        const std::uint64_t was = fieldValue(bytes, field);
        const std::uint64_t near[] = {was + 1, was - 1, was * 2, was * 256, was / 2};
        value = near[random.below(std::size(near))];
    }
    PictureMutator::writeField(bytes, field, value);
    return std::string("lie ") + field.name + "=" + number(value);
}

std::string splice(std::string& bytes, const std::string& donor, PictureMutator::Random& random) {
    const Chunks own = PictureMutator::chunks(bytes);
    const Chunks given = PictureMutator::chunks(donor);
    // When the donor is empty, from and length are both 0 and nothing is inserted.
    if (own.empty() || given.empty()) {
        // No chunks known: a run of the donor's bytes goes in somewhere.
        const std::size_t from = random.below(donor.size());
        const std::size_t length =
            std::min<std::size_t>(donor.size() - from, 1 + random.below(512));
        const std::size_t at = someOffset(bytes, random);
        bytes.insert(at, donor, from, length);
        return "splice run " + number(length) + "@" + number(at);
    }
    // A chunk to act on and a boundary are drawn from the picture's own chunks. The boundary is
    // another chunk's start. In a move, the boundary is clamped because erasing the chunk has
    // already shortened the bytes.
    const auto [at, length] = own[random.below(own.size())];
    const std::size_t boundary = own[random.below(own.size())].first;
    switch (random.below(4)) {
        case 0:
            bytes.erase(at, length);
            return "splice remove chunk@" + number(at);
        case 1:
            bytes.insert(boundary, bytes.substr(at, length));
            return "splice double chunk@" + number(at);
        case 2: {
            const std::string chunk = bytes.substr(at, length);
            bytes.erase(at, length);
            bytes.insert(std::min(boundary, bytes.size()), chunk);
            return "splice move chunk@" + number(at);
        }
        default: {
            const auto [from, size] = given[random.below(given.size())];
            if (random.chance(50)) {
                bytes.replace(at, length, donor, from, size);
                return "splice replace chunk@" + number(at);
            }
            bytes.insert(boundary, donor, from, size);
            return "splice insert chunk@" + number(boundary);
        }
    }
}

// There are three cuts: keep fewer than 64 bytes, cut anywhere, or drop at most the last 64 bytes.
// With a 1000-byte file and a draw of 10, the last cut keeps 989 bytes.
std::string truncate(std::string& bytes, PictureMutator::Random& random) {
    const std::size_t size = bytes.size();
    const std::size_t tail = std::min<std::size_t>(size, 64);
    std::size_t keep = 0;
    switch (random.below(3)) {
        case 0:
            keep = random.below(tail);
            break;
        case 1:
            keep = random.below(size);
            break;
        default:
            keep = size - 1 - std::min(size - 1, random.below(tail));
            break;
    }
    bytes.resize(std::min(keep, size));
    return "truncate " + number(bytes.size());
}

std::string insertRun(std::string& bytes, PictureMutator::Random& random) {
    const std::size_t at = someOffset(bytes, random);
    const std::size_t length = 1 + random.below(256);
    // The run is 1 to 256 bytes long, filled with one edge value, or, when chance(50) holds, with
    // random bytes.
    std::string run(length, static_cast<char>(kBytes[random.below(4)]));
    if (random.chance(50)) {
        for (char& c : run) {
            c = static_cast<char>(random.below(256));
        }
    }
    bytes.insert(std::min(at, bytes.size()), run);
    return "insert " + number(length) + "@" + number(at);
}

std::string deleteRun(std::string& bytes, PictureMutator::Random& random) {
    const std::size_t at = someOffset(bytes, random);
    // The length is clipped at the end of the file. someOffset returns an offset below the size,
    // or 0 for an empty file, so the subtraction does not wrap.
    const std::size_t length = std::min<std::size_t>(bytes.size() - at, 1 + random.below(256));
    bytes.erase(at, length);
    return "delete " + number(length) + "@" + number(at);
}

// appendBe(out, 0x0102, 2) appends 01 02, and appendLe appends 02 01. Bits above the given byte
// count are dropped.
void appendBe(std::string& out, std::uint32_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) {
        out.push_back(static_cast<char>(value >> (8 * i) & 0xff));
    }
}

void appendLe(std::string& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<char>(value >> (8 * i) & 0xff));
    }
}

// The CRC covers the type and the data but not the length, which is how pngLayout's chunks are
// checked and how fixPngChecksums rewrites them.
std::string pngChunk(const std::string& type, const std::string& data) {
    std::string chunk;
    appendBe(chunk, static_cast<std::uint32_t>(data.size()), 4);
    chunk += type + data;
    const std::string checked = type + data;
    appendBe(chunk, crc32(checked.data(), checked.size()), 4);
    return chunk;
}

// The keywords of a flood: `count` of them, some repeated, and now and then
// a few longer than a photo takes.
std::vector<std::string> floodKeywords(std::uint64_t count, PictureMutator::Random& random) {
    std::vector<std::string> keywords;
    // The long keywords are 300 to 2299 repeats of 'a', 'b' and 'c'. below(i + 1) is at most i, so
    // a drawn repeat always names a keyword already given.
    if (random.chance(30)) {
        for (int i = 0; i < 3; ++i) {
            keywords.push_back(std::string(300 + random.below(2000), static_cast<char>('a' + i)));
        }
    }
    for (std::uint64_t i = 0; i < count; ++i) {
        keywords.push_back("k" + std::to_string(random.chance(10) ? random.below(i + 1) : i));
    }
    return keywords;
}

// A flood of keywords: in the XMP of a PNG (an iTXt chunk after its
// header), or of a JPEG (one APP1 segment, so at most some thousands), or in
// the IPTC of a JPEG.
std::string flood(std::string& bytes, PictureMutator::Random& random) {
    static const std::uint64_t kCounts[] = {1000, 1001, 4000, 20000, 200000};
    std::uint64_t count = kCounts[random.below(std::size(kCounts))];
    const bool png = PictureMutator::typeOf(bytes) == PictureMutator::Type::Png;
    const bool iptc = !png && random.chance(50);
    if (!png && !iptc) {
        count = std::min<std::uint64_t>(count, 2500);  // an APP1 segment holds 64 KB
    }
    const std::vector<std::string> keywords = floodKeywords(count, random);
    const std::string packet = test::EmbeddedKeywords::xmpPacket(keywords);
    if (png) {
        // After the signature (8 bytes) and a complete IHDR chunk (4 + 4 + 13 + 4 bytes), offset
        // 33 is the first chunk boundary after the header. Without IHDR, the chunk goes right
        // after the signature. JPEG segments go after the two-byte start marker.
        const std::size_t at =
            hasAt(bytes, 12, "IHDR") ? 33 : std::min<std::size_t>(8, bytes.size());
        bytes.insert(at, pngChunk("iTXt", test::EmbeddedKeywords::pngXmpText(packet)));
        return "flood xmp " + std::to_string(keywords.size());
    }
    const std::size_t at = std::min<std::size_t>(2, bytes.size());
    if (iptc) {
        bytes.insert(at, test::EmbeddedKeywords::jpegIptcSegments(keywords));
        return "flood iptc " + std::to_string(keywords.size());
    }
    bytes.insert(at, test::EmbeddedKeywords::jpegXmpSegment(packet));
    return "flood xmp " + std::to_string(keywords.size());
}

// A whole BMP of an extreme shape in place of the picture: a side of up to
// 100,000 pixels, the other of a few, in 1, 4, 8, 16, 24 or 32 bits, top
// down or bottom up, masked or not; now and then a 1-bit scan of 10000 x
// 10000. Its pixels are random.
std::string bmpShape(std::string& bytes, PictureMutator::Random& random) {
    static const std::int64_t kLong[] = {1,     2,     3,     255,   16383, 16384,
                                         16385, 20000, 32768, 65536, 100000};
    static const std::int64_t kShort[] = {1, 2, 3, 4, 7, 64};
    static const int kBits[] = {1, 4, 8, 16, 24, 32};
    std::int64_t width = kLong[random.below(std::size(kLong))];
    std::int64_t height = kShort[random.below(std::size(kShort))];
    int bits = kBits[random.below(std::size(kBits))];
    if (random.chance(50)) {
        std::swap(width, height);
    }
    if (random.chance(3)) {
        width = height = 10000;
        bits = 1;
    }
    const bool masked = (bits == 16 || bits == 32) && random.chance(50);
    const bool topDown = random.chance(30);
    // Each row is padded to 4 bytes. For example, width 3 at 24 bits gives (72 + 31) / 32 * 4 = 12
    // bytes. An 8-bit image has a 256-colour palette, so its pixels start at 14 + 40 + 1024 =
    // 1078.
    const std::uint32_t colours = bits <= 8 ? 1u << bits : 0;
    const std::int64_t stride = (width * bits + 31) / 32 * 4;
    const std::uint32_t pixelsAt = 14 + 40 + (masked ? 12 : 0) + colours * 4;
    std::string out = "BM";
    appendLe(out, static_cast<std::uint32_t>(pixelsAt + stride * height), 4);
    appendLe(out, 0, 4);
    appendLe(out, pixelsAt, 4);
    appendLe(out, 40, 4);
    appendLe(out, static_cast<std::uint32_t>(width), 4);
    // A negative height marks top-down rows. The 10000 x 10000 1-bit case has 1252-byte rows,
    // which is 12,520,000 bytes of pixels.
    appendLe(out, static_cast<std::uint32_t>(topDown ? -height : height), 4);
    appendLe(out, 1, 2);
    appendLe(out, static_cast<std::uint32_t>(bits), 2);
    // A compression value of 3 tells the reader to use the three masks that follow the header.
    // These are 5-6-5 masks for 16 bits and 8-8-8 masks for 32 bits.
    appendLe(out, masked ? 3 : 0, 4);
    appendLe(out, static_cast<std::uint32_t>(stride * height), 4);
    appendLe(out, 2835, 4);
    appendLe(out, 2835, 4);
    appendLe(out, 0, 4);
    appendLe(out, 0, 4);
    if (masked) {
        const bool wide = bits == 32;
        for (const std::uint32_t mask :
             {wide ? 0xff0000u : 0xf800u, wide ? 0xff00u : 0x07e0u, wide ? 0xffu : 0x001fu}) {
            appendLe(out, mask, 4);
        }
    }
    std::string data(static_cast<std::size_t>(colours * 4 + stride * height), '\0');
    // The pixel bytes are filled in 8-byte random words, and the last word is cut to fit.
    for (std::size_t i = 0; i < data.size(); i += 8) {
        const std::uint64_t word = random.next();
        std::memcpy(&data[i], &word, std::min<std::size_t>(8, data.size() - i));
    }
    bytes = out + data;
    return "bmp shape " + std::to_string(width) + "x" + std::to_string(height) + "x" +
           std::to_string(bits) + (masked ? " masked" : "") + (topDown ? " top down" : "");
}

// What costs an import or a hash most, for the types that have it: a flood
// of keywords, a BMP of an extreme shape; a header lie for the others.
std::string costly(std::string& bytes, PictureMutator::Random& random) {
    switch (PictureMutator::typeOf(bytes)) {
        case PictureMutator::Type::Jpeg:
        case PictureMutator::Type::Png:
            return flood(bytes, random);
        case PictureMutator::Type::Bmp:
            return bmpShape(bytes, random);
        default:
            return lie(bytes, random);
    }
}

}  // namespace

// The stream number is multiplied and XORed in, so runs with the same start but different streams
// begin from different states. The first output is thrown away.
PictureMutator::Random::Random(std::uint64_t randomStart, std::uint64_t stream)
    : m_state(randomStart ^ (stream * 0xd1b54a32d192ed03ull)) {
    next();
}

std::uint64_t PictureMutator::Random::next() {
    // The state moves forward by a fixed constant on each call, and the output is that state mixed
    // by xor-shifts and multiplies, so a value depends only on the start, the stream and the call
    // count.
    std::uint64_t z = (m_state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

std::uint64_t PictureMutator::Random::below(std::uint64_t n) {
    // For n = 0, the result is 0 without a call to next, so the state does not advance.
    return n == 0 ? 0 : next() % n;
}

PictureMutator::Type PictureMutator::typeOf(const std::string& b) {
    if (hasAt(b, 0, "\xff\xd8\xff"))
        return Type::Jpeg;
    if (hasAt(b, 0, "\x89PNG"))
        return Type::Png;
    if (hasAt(b, 0, "GIF8"))
        return Type::Gif;
    if (hasAt(b, 0, "BM"))
        return Type::Bmp;
    if (hasAt(b, 0, "RIFF") && hasAt(b, 8, "WEBP"))
        return Type::WebP;
    // A big-endian TIFF has a zero byte before '*', which hasAt cannot match, so byte 3 is tested
    // separately. Any ISO box file with ftyp at offset 4 counts as Heif.
    if (hasAt(b, 0, "II*") || (hasAt(b, 0, "MM") && b.size() > 3 && b[3] == '*'))
        return Type::Tiff;
    if (hasAt(b, 4, "ftyp"))
        return Type::Heif;
    if (b.size() > 2 && b[0] == 'P' && b[1] >= '1' && b[1] <= '7' && isPnmSpace(b[2]))
        return Type::Pnm;
    return Type::Unknown;
}

// A field is kept only if it has at least 4 bytes, or its own length, after its start, because
// fieldValue reads 4 bytes for several kinds. A Be16 field 3 bytes from the end is dropped even
// though its 2 bytes would fit.
std::vector<SizeField> PictureMutator::sizeFields(const std::string& bytes) {
    std::vector<SizeField> fields;
    layout(bytes, nullptr, &fields);
    // A field that runs past the end (a truncated file) cannot be written.
    std::erase_if(fields, [&](const SizeField& f) {
        return f.offset + std::max<std::size_t>(f.length, 4) > bytes.size();
    });
    return fields;
}

std::vector<std::pair<std::size_t, std::size_t>> PictureMutator::chunks(const std::string& bytes) {
    Chunks list;
    layout(bytes, &list, nullptr);
    // Empty chunks are dropped, such as the BMP gap when the pixels follow the header directly, so
    // splice never works on a zero-length piece.
    std::erase_if(list, [](const auto& chunk) { return chunk.second == 0; });
    return list;
}

// Only the low bytes are written: 65536 into a Be16 field becomes 00 00. The width-1 kinds store
// value - 1, so a value of 0 becomes ffffff, or 3fff for VP8L, which then reads back as 16384. A
// Decimal field replaces its digits, which can change the file's length. VP8L keeps the other bits
// of its word.
void PictureMutator::writeField(std::string& bytes, const SizeField& field, std::uint64_t value) {
    const auto put = [&](std::size_t i, std::uint64_t byte) {
        bytes[field.offset + i] = static_cast<char>(byte & 0xff);
    };
    switch (field.kind) {
        case Kind::Be16:
            put(0, value >> 8), put(1, value);
            break;
        case Kind::Le16:
            put(0, value), put(1, value >> 8);
            break;
        case Kind::Be32:
            for (int i = 0; i < 4; ++i)
                put(i, value >> (24 - 8 * i));
            break;
        case Kind::Le32:
            for (int i = 0; i < 4; ++i)
                put(i, value >> (8 * i));
            break;
        case Kind::Le24Minus1:
            for (int i = 0; i < 3; ++i)
                put(i, (value - 1) >> (8 * i));
            break;
        case Kind::Decimal:
            bytes.replace(field.offset, field.length, std::to_string(value));
            break;
        case Kind::Vp8l14Width:
        case Kind::Vp8l14Height: {
            const int shift = field.kind == Kind::Vp8l14Width ? 0 : 14;
            std::uint32_t word = le32(bytes, field.offset);
            word = (word & ~(0x3fffu << shift)) | (((value - 1) & 0x3fff) << shift);
            for (int i = 0; i < 4; ++i)
                put(i, word >> (8 * i));
            break;
        }
    }
}

void PictureMutator::fixPngChecksums(std::string& bytes) {
    Chunks list;
    pngLayout(bytes, &list, nullptr);
    for (const auto& [at, length] : list) {
        // The CRC covers the type and the data, from at + 4 for length - 8 bytes, and is written
        // big-endian into the chunk's last 4 bytes. Only chunks that pngLayout still finds are
        // fixed, since its walk stops at the first length that runs past the end.
        const std::uint32_t crc = crc32(bytes.data() + at + 4, length - 8);
        for (int i = 0; i < 4; ++i) {
            bytes[at + length - 4 + i] = static_cast<char>(crc >> (24 - 8 * i));
        }
    }
}

PictureMutator::Mutated PictureMutator::mutate(const std::string& picture, const std::string& donor,
                                               Random& random) {
    Mutated out{picture, {}};
    const std::uint64_t roll = random.below(10);
    // Rolls 0–3 give one step, 4–6 give two, 7–8 give three, and 9 gives four.
    const int count = roll < 4 ? 1 : roll < 7 ? 2 : roll < 9 ? 3 : 4;
    for (int i = 0; i < count; ++i) {
        std::string done;
        // From below(100), lie takes 22, flipping 18, setting 15, splice 15, and truncate, insert
        // and delete 10 each. An empty file always gets an insert, and the costly step can only be
        // the first one.
        const std::uint64_t kind = random.below(100);
        if (out.bytes.empty()) {
            done = insertRun(out.bytes, random);
        } else if (i == 0 && random.chance(12)) {
            done = costly(out.bytes, random);
        } else if (kind < 22) {
            done = lie(out.bytes, random);
        } else if (kind < 40) {
            done = flipBits(out.bytes, random);
        } else if (kind < 55) {
            done = setInteresting(out.bytes, random);
        } else if (kind < 70) {
            done = splice(out.bytes, donor.empty() ? picture : donor, random);
        } else if (kind < 80) {
            done = truncate(out.bytes, random);
        } else if (kind < 90) {
            done = insertRun(out.bytes, random);
        } else {
            done = deleteRun(out.bytes, random);
        }
        out.description += (out.description.empty() ? "" : "; ") + done;
    }
    // This runs after every step, so the checksums match the final bytes. Files where chance(70)
    // fails keep whatever CRCs the damage left them.
    if (typeOf(out.bytes) == Type::Png && random.chance(70)) {
        fixPngChecksums(out.bytes);
        out.description += "; png checksums made right";
    }
    return out;
}

}  // namespace zul::bench
