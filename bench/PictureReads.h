#pragma once

#include <string>

namespace zul::bench {

// The two readers a picture from a library meets, each as its pool calls it:
// the visual hash's decoder (both thumbnail sides the hash asks for) and the
// import's check. Each read is timed on the calling thread; the process's
// peak resident memory is read from /proc.
class PictureReads {
public:
    enum class Reader { Hash, Import };

    struct Read {
        // "thumbnails", "refused: <note>", "no thumbnails"; "accepted",
        // "refused: <reason>"; "exception: <what>" when one escaped.
        std::string outcome;
        double wallSeconds = 0;
        double cpuSeconds = 0;  // of the calling thread
    };

    static Read read(Reader reader, const std::string& path);
    static const char* name(Reader reader);

    // VmHWM of this process in KiB (0 when /proc does not tell).
    static long peakKiB();
    // Sets the peak back to what the process holds now (Linux's clear_refs).
    static void resetPeak();
    // The outcome without its details, for counting: the text before " (",
    // every run of digits as "N".
    static std::string kind(const std::string& outcome);
};

}  // namespace zul::bench
