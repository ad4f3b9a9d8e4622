/*
 * Runs one of two readers on a file and turns its result into an outcome string, timing each read
 * in wall time and in the calling thread's CPU time. Peak resident memory is read from /proc and
 * can be reset between reads. `kind` strips an outcome's varying details so that outcomes can be
 * counted.
 */
#include "bench/PictureReads.h"

#include "photoapp/PictureMetadata.h"
#include "platform/PictureDecoder.h"

#include <QString>

#include <cctype>
#include <chrono>
#include <exception>
#include <fstream>

#include <time.h>

namespace zul::bench {
namespace {

// Copied once at start-up, so every hash read asks for the same sides.
const std::vector<int> kHashSides(platform::PictureDecoder::kHashSides.begin(),
                                  platform::PictureDecoder::kHashSides.end());

std::string hashOutcome(const QString& path) {
    QString note;
    const auto thumbnails = platform::PictureDecoder::thumbnails(path, kHashSides, {}, note);
    // A read succeeds only when there is one thumbnail per requested side; fewer thumbnails with
    // an empty note counts as "no thumbnails".
    if (thumbnails.size() == kHashSides.size()) {
        return "thumbnails";
    }
    return note.isEmpty() ? "no thumbnails" : "refused: " + note.toStdString();
}

std::string importOutcome(const QString& path) {
    QString whyNot;
    return photoapp::PictureMetadata::read(path, &whyNot) ? "accepted"
                                                          : "refused: " + whyNot.toStdString();
}

// Counts only this thread's CPU, so other threads' work is left out; for example, 2 s and
// 500,000,000 ns give 2.5.
double threadCpuSeconds() {
    struct timespec now {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

}  // namespace

PictureReads::Read PictureReads::read(Reader reader, const std::string& path) {
    const QString file = QString::fromStdString(path);
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = threadCpuSeconds();
    Read read;
    // Catching here turns a throwing reader into an outcome, and the timing below is still
    // recorded.
    try {
        read.outcome = reader == Reader::Hash ? hashOutcome(file) : importOutcome(file);
    } catch (const std::exception& e) {
        read.outcome = std::string("exception: ") + e.what();
    } catch (...) {
        read.outcome = "exception: not a std::exception";
    }
    read.cpuSeconds = threadCpuSeconds() - cpuStart;
    read.wallSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return read;
}

const char* PictureReads::name(Reader reader) {
    return reader == Reader::Hash ? "hash" : "import";
}

long PictureReads::peakKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // `rfind` from position 0 tests for the prefix; from "VmHWM:   123456 kB", `stol` skips
        // the spaces and stops at " kB", giving 123456.
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return 0;
}

void PictureReads::resetPeak() {
    // Writing 5 to clear_refs resets the peak resident size (VmHWM).
    std::ofstream("/proc/self/clear_refs") << "5\n";
}

std::string PictureReads::kind(const std::string& outcome) {
    // For example, "refused: width 65535 (at 12)" becomes "refused: width N".
    const std::string text = outcome.substr(0, outcome.find(" ("));
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (std::isdigit(static_cast<unsigned char>(text[i]))) {
            if (i == 0 || !std::isdigit(static_cast<unsigned char>(text[i - 1]))) {
                out += 'N';
            }
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace zul::bench
