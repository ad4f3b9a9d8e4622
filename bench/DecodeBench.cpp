// Decodes pictures into the visual hash's thumbnails, one after another on
// this thread, and prints for each what came out, its note, and the time it
// took; then the peak memory of the process. With --write-hostile DIR it
// first writes the table of hostile pictures the tests use into DIR.
//
//   decode_bench --write-hostile /tmp/hostile
//   for f in /tmp/hostile/*; do /usr/bin/time -v decode_bench "$f"; done
#include "platform/PictureDecoder.h"
#include "tests/support/HostilePictures.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <fstream>
#include <string>

#include <time.h>

namespace {

double cpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

std::string peakMemory() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return line;
        }
    }
    return "VmHWM: unknown";
}

void writeHostile(const QString& dir) {
    QDir().mkpath(dir);
    for (const auto& picture : zul::test::HostilePictures::all()) {
        QFile file(QDir(dir).filePath(picture.name));
        if (!file.open(QIODevice::WriteOnly) || file.write(picture.bytes) != picture.bytes.size()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    int first = 1;
    if (argc > 2 && std::string(argv[1]) == "--write-hostile") {
        writeHostile(QString::fromLocal8Bit(argv[2]));
        first = 3;
    }
    for (int i = first; i < argc; ++i) {
        const QString path = QString::fromLocal8Bit(argv[i]);
        QString note;
        QElapsedTimer wall;
        wall.start();
        const double cpu = cpuSeconds();
        const auto thumbnails = platform::PictureDecoder::thumbnails(path, {8, 32}, nullptr, note);
        std::printf(
            "%-40s %-8s %7.3f s wall %7.3f s cpu  %s\n", qPrintable(QFileInfo(path).fileName()),
            thumbnails.empty() ? "refused" : "decoded",
            static_cast<double>(wall.nsecsElapsed()) / 1e9, cpuSeconds() - cpu, qPrintable(note));
    }
    std::printf("%s\n", peakMemory().c_str());
    return 0;
}
