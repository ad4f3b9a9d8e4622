#pragma once

#include <string>
#include <vector>

namespace zul::test {

// Keywords embedded in a picture's metadata as the writers of XMP and IPTC
// put them, made by hand so that a test or the fuzzing can make a flood of
// them: an XMP packet's dc:subject, IPTC Keywords datasets. Plain bytes, for
// the tests and the benchmarks alike.
class EmbeddedKeywords {
public:
    // An XMP packet whose dc:subject holds `keywords`, in their order.
    static std::string xmpPacket(const std::vector<std::string>& keywords);
    // The data of a PNG's iTXt chunk that holds `packet` as its XMP.
    static std::string pngXmpText(const std::string& packet);
    // The APP1 segment that holds `packet` as a JPEG's XMP; a packet of more
    // than a segment holds is cut.
    static std::string jpegXmpSegment(const std::string& packet);
    // The APP13 segments of a JPEG that hold a Photoshop resource of IPTC
    // Keywords datasets, one for each of `keywords`, spread over as many
    // segments as it takes.
    static std::string jpegIptcSegments(const std::vector<std::string>& keywords);
};

}  // namespace zul::test
