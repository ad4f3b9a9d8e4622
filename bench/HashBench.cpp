// Digest throughput of Hash::createFileHash for each type over one large file,
// beside coreutils' sha1sum and md5sum on the same (cached) file.
//
//   hash_bench [folder] [MiB]     defaults: the temporary folder, 1024
#include "bench/BenchFiles.h"
#include "library/Hash.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

// The file is written and read back through the cache before any timing, so every run hashes from
// memory; the temporary folder and its file both live under the chosen folder.
int main(int argc, char** argv) {
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath();
    const qint64 mib = argc > 2 ? QByteArray(argv[2]).toLongLong() : 1024;
    QTemporaryDir dir(folder + QStringLiteral("/hash-bench-XXXXXX"));
    const QString path = dir.filePath(QStringLiteral("big.bin"));
    // Rates are in decimal megabytes: the default 1024 MiB is 1,073,741,824 bytes, which gives
    // 1073.74 MB per pass.
    const double megabytes = static_cast<double>(mib) * 1024 * 1024 / 1e6;

    std::printf("writing %lld MiB to %s\n", static_cast<long long>(mib), qPrintable(path));
    zul::bench::writeRandomFile(path, mib * 1024 * 1024);
    zul::bench::warmCache(path);

    const char* names[] = {"SHA-1", "MD5", "MD4", "MD2"};
    // Types 2 (MD4) and 3 (MD2) have no tool to compare with, so their rows print dashes for the
    // tool columns.
    const char* tools[] = {"sha1sum", "md5sum", nullptr, nullptr};
    std::printf("%-6s %12s %12s %14s %8s\n", "type", "Hash MB/s", "tool MB/s", "tool", "ratio");
    for (int type = 0; type <= 3; ++type) {
        // Type 3 is timed once, and every other type takes the best of three runs.
        const int runs = type == 3 ? 1 : 3;
        const double seconds =
            zul::bench::bestSeconds(runs, [&] { zul::Hash::createFileHash(path, type); });
        const double rate = megabytes / seconds;
        if (tools[type] == nullptr) {
            std::printf("%-6s %12.1f %12s %14s %8s\n", names[type], rate, "-", "-", "-");
            continue;
        }
        // The path is wrapped in single quotes inside a shell command line.
        const double toolSeconds = zul::bench::bestCommandSeconds(
            3, QStringLiteral("%1 '%2'").arg(QLatin1String(tools[type]), path));
        const double toolRate = megabytes / toolSeconds;
        // A ratio above 1 means createFileHash digested faster than the tool.
        std::printf("%-6s %12.1f %12.1f %14s %8.2f\n", names[type], rate, toolRate, tools[type],
                    rate / toolRate);
    }
    QFile::remove(path);
    return 0;
}
