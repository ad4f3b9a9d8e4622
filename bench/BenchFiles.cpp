/*
 * Helpers for benchmarks: writing files of pseudo-random bytes, reading files once to warm the
 * cache, pointing the XDG settings folders at a chosen folder, and timing. bestSeconds keeps the
 * fastest of several runs. bestCommandSeconds times a shell command under the same rule and
 * returns -1 if any run failed.
 */
#include "bench/BenchFiles.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <stdexcept>
#include <vector>

namespace zul::bench {

void writeRandomFile(const QString& path, std::int64_t bytes, std::uint64_t variant) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        throw std::runtime_error("cannot write " + path.toStdString());
    }
    // 131072 words of 8 bytes each make one 1 MiB block.
    std::vector<std::uint64_t> block(1 << 17);  // 1 MiB
    // The seed depends on variant, so each variant gives different bytes; variant 0 gets seed 1
    // rather than 0, a state xorshift never leaves.
    std::uint64_t state = 0x9e3779b97f4a7c15ULL * variant + 1;
    for (std::int64_t written = 0; written < bytes;) {
        for (std::uint64_t& word : block) {
            // One xorshift step for each word of the block.
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            word = state;
        }
        // The last chunk is cut short: for 2,500,000 bytes the chunks are 1,048,576, 1,048,576 and
        // 402,848.
        const auto chunk = std::min<std::int64_t>(bytes - written, block.size() * 8);
        if (file.write(reinterpret_cast<const char*>(block.data()), chunk) != chunk) {
            throw std::runtime_error("cannot write " + path.toStdString());
        }
        written += chunk;
    }
}

void warmCache(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return;
    }
    std::vector<char> buffer(1 << 20);
    // Reads and discards the data, stopping at end of file (0) or on an error (-1).
    while (file.read(buffer.data(), static_cast<qint64>(buffer.size())) > 0) {
    }
}

void useSettingsIn(const QString& folder) {
    for (const char* sub : {"config", "data"}) {
        QDir().mkpath(QDir(folder).filePath(QString::fromLatin1(sub)));
    }
    // Sets the variables for this process and the programs it starts, so settings and data found
    // through them afterwards land in the folder.
    qputenv("XDG_CONFIG_HOME", QDir(folder).filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_DATA_HOME", QDir(folder).filePath(QStringLiteral("data")).toUtf8());
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    // For example, {3,1,2} gives 2 and {4,1,3,2} gives (2+3)/2 = 2.5; an empty list gives 0.
    return n == 0 ? 0.0 : n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double bestSeconds(int runs, const std::function<void()>& work) {
    // With runs at 0 or below, no run happens and the largest double is returned.
    double best = std::numeric_limits<double>::max();
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
    }
    return best;
}

double bestCommandSeconds(int runs, const QString& command) {
    // The shell discards the command's output, so the terminal does not fill with it.
    const QByteArray line = (command + QStringLiteral(" >/dev/null 2>&1")).toLocal8Bit();
    bool failed = false;
    // A nonzero exit status in any run marks the whole measurement as failed, although every run
    // is still timed.
    const double seconds = bestSeconds(runs, [&] { failed |= std::system(line.constData()) != 0; });
    return failed ? -1.0 : seconds;
}

}  // namespace zul::bench
