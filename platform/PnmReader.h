#pragma once

#include "platform/PictureRows.h"
#include "platform/PnmHeader.h"
#include "platform/RegularFile.h"

namespace platform {

// Reads the text forms of the PPM family (P1, P2, P3) for the picture
// decoder, sample by sample through BlockRows, asking `stop` as it goes. A
// file that ends before its last sample, or holds anything but samples, is
// refused where that shows: libvips' reader of these forms takes each
// missing sample again from a file that has ended, tens of millions of times
// for a file that claims a wide picture and holds little.
//
// The samples are taken as libvips takes the binary forms, so that a picture
// hashes the same in either form: a bitmap's 1 is black; a grey or colour
// sample is its value up to a largest value of 255 (a larger one is cut to
// 255), its top 8 bits of 16 above that.
class PnmReader {
public:
    // False when the file is short or damaged or `out` says to stop.
    static bool read(RegularFile& file, const PnmHeader& header, const PictureRows& out);
};

}  // namespace platform
