/*
 * Builds, as raw strings, the metadata bytes that carry keywords. These are an XMP packet listing
 * them in dc:subject, wrapped as PNG iTXt data or a JPEG APP1 segment, and IPTC Keywords datasets
 * inside a Photoshop resource spread across JPEG APP13 segments. segment() frames each JPEG
 * segment and appendBigEndian() writes the lengths.
 */
#include "tests/support/EmbeddedKeywords.h"

#include <algorithm>
#include <cstdint>

namespace zul::test {
namespace {

// A JPEG segment's data: at most 65535 bytes with its length.
constexpr std::size_t kMostSegmentData = 65533;

void appendBigEndian(std::string& out, std::uint32_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) {
        out.push_back(static_cast<char>(value >> (8 * i) & 0xff));
    }
}

// The length field counts itself but not the marker, so 10 bytes of data give 12. Both callers cut
// data to kMostSegmentData so the length fits in 16 bits.
std::string segment(char marker, const std::string& data) {
    std::string bytes{'\xff', marker};
    appendBigEndian(bytes, static_cast<std::uint32_t>(data.size() + 2), 2);
    return bytes + data;
}

}  // namespace

std::string EmbeddedKeywords::xmpPacket(const std::vector<std::string>& keywords) {
    std::string items;
    for (const std::string& keyword : keywords) {
        items += "<rdf:li>" + keyword + "</rdf:li>";
    }
    return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
           "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
           "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
           "rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:subject><rdf:Bag>" +
           items +
           "</rdf:Bag></dc:subject></rdf:Description></rdf:RDF></x:xmpmeta>"
           "<?xpacket end=\"w\"?>";
}

// The explicit length 22 keeps the five zeros after the 17-character keyword, where a literal
// alone would stop at the first.
std::string EmbeddedKeywords::pngXmpText(const std::string& packet) {
    // The keyword, then no compression, no language and no translated keyword.
    return std::string("XML:com.adobe.xmp\0\0\0\0\0", 22) + packet;
}

std::string EmbeddedKeywords::jpegXmpSegment(const std::string& packet) {
    const std::string name("http://ns.adobe.com/xap/1.0/\0", 29);
    return segment('\xe1', name + packet.substr(0, kMostSegmentData - name.size()));
}

std::string EmbeddedKeywords::jpegIptcSegments(const std::vector<std::string>& keywords) {
    std::string iptc;
    for (const std::string& keyword : keywords) {
        // Cut to 32767 bytes so the two-byte length keeps its top bit clear; "k0" becomes 1C 02 19
        // 00 02 followed by its two bytes.
        const std::string text = keyword.substr(0, 0x7fff);
        iptc += std::string("\x1c\x02\x19", 3);  // record 2, dataset 25: Keywords
        appendBigEndian(iptc, static_cast<std::uint32_t>(text.size()), 2);
        iptc += text;
    }
    // The resource data is padded to an even size, and the size field written below includes the
    // pad.
    if (iptc.size() % 2 != 0) {
        iptc += '\0';
    }
    // An image resource block: its type, an empty name, its size, its data.
    std::string resource = "8BIM";
    appendBigEndian(resource, 0x0404, 2);
    resource += std::string(2, '\0');
    appendBigEndian(resource, static_cast<std::uint32_t>(iptc.size()), 4);
    resource += iptc;
    // Each segment repeats the 14-byte signature, leaving 65519 bytes of resource apiece: a
    // 150000-byte resource takes three segments of 65519, 65519 and 18962.
    const std::string signature("Photoshop 3.0\0", 14);
    const std::size_t mostData = kMostSegmentData - signature.size();
    std::string segments;
    for (std::size_t at = 0; at < resource.size(); at += mostData) {
        segments += segment('\xed', signature + resource.substr(at, mostData));
    }
    return segments;
}

}  // namespace zul::test
