// Byte comparison of two equal large files with helpers::compareFiles, beside
// cmp on the same (cached) files.
//
//   compare_files_bench [folder] [MiB]     defaults: the temporary folder, 1024
#include "bench/BenchFiles.h"
#include "library/helpers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

int main(int argc, char** argv) {
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath();
    const qint64 mib = argc > 2 ? QByteArray(argv[2]).toLongLong() : 1024;
    QTemporaryDir dir(folder + QStringLiteral("/compare-bench-XXXXXX"));
    const QString a = dir.filePath(QStringLiteral("a.bin"));
    const QString b = dir.filePath(QStringLiteral("b.bin"));
    // Rates use decimal megabytes: 1024 MiB is 1073741824 bytes, or about 1073.7 MB.
    const double megabytes = static_cast<double>(mib) * 1024 * 1024 / 1e6;

    std::printf("writing two equal files of %lld MiB to %s\n", static_cast<long long>(mib),
                qPrintable(dir.path()));
    // Both files use the default variant, so their bytes are the same and compareFiles is expected
    // to find them equal.
    zul::bench::writeRandomFile(a, mib * 1024 * 1024);
    zul::bench::writeRandomFile(b, mib * 1024 * 1024);
    // Reading both files first means the timed runs measure comparison rather than disk reads.
    zul::bench::warmCache(a);
    zul::bench::warmCache(b);

    bool equal = false;
    const double seconds =
        zul::bench::bestSeconds(3, [&] { equal = zul::helpers::compareFiles(a, b); });
    // A failing cmp gives negative seconds, and so a negative rate and ratio.
    const double cmpSeconds =
        zul::bench::bestCommandSeconds(3, QStringLiteral("cmp '%1' '%2'").arg(a, b));
    const double rate = megabytes / seconds;
    const double cmpRate = megabytes / cmpSeconds;
    std::printf("compareFiles: %s, %.1f MB/s (each file)\n", equal ? "equal" : "NOT EQUAL", rate);
    std::printf("cmp:          %.1f MB/s\n", cmpRate);
    std::printf("ratio:        %.2f\n", rate / cmpRate);
    QFile::remove(a);
    QFile::remove(b);
    // Exit status 1 tells a calling script that compareFiles reported a difference.
    return equal ? 0 : 1;
}
