/*
 * Reads anonymous machine and operating-system facts for a crash report from text files under the
 * chosen root (proc, sys, etc) and from uname and sysconf, reading the source again on every call.
 * Small helpers turn a file that cannot be opened, an empty text or a failed call into none.
 * cpuInfoField and osReleaseField parse the two key/value formats, and int32ForText and
 * int64ForText turn their numbers into signed words. A fact with two sources tries the first and
 * falls back to the second only when the first gives none.
 */
#include "Shared Code/KTLSystemInformation.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>

#include <sys/utsname.h>
#include <unistd.h>
#include <cmath>
#include <set>
#include <utility>

// Where each fact comes from on Linux. The kernel offers no bus frequency.
// The processor's identity comes from the first processor of /proc/cpuinfo:
// x86 names it by family, model and stepping, Arm by architecture, part and
// revision.

namespace zul {
namespace {

// The whole file, or none when it cannot be opened; an empty file gives empty bytes, not none.
std::optional<QByteArray> readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    return file.readAll();
}

// Keeps every fact from ever being an empty string: "" becomes none.
std::optional<QString> nonEmpty(const QString& text) {
    if (text.isEmpty()) {
        return std::nullopt;
    }
    return text;
}

// A one-line text of /sys, without its line end (and, for the device tree,
// its terminating NUL).
std::optional<QString> readLine(const QString& path) {
    const std::optional<QByteArray> data = readFile(path);
    if (!data) {
        return std::nullopt;
    }
    QByteArray text = *data;
    // Drops any run of trailing NULs and line ends, so a device-tree model "Board X\0" and a /sys
    // line "Board X\n" both give "Board X"; what is left is trimmed and becomes none if empty.
    while (!text.isEmpty() && (text.back() == '\0' || text.back() == '\n')) {
        text.chop(1);
    }
    return nonEmpty(QString::fromUtf8(text).trimmed());
}

std::optional<utsname> systemName() {
    utsname name{};
    if (uname(&name) != 0) {
        return std::nullopt;
    }
    return name;
}

std::optional<qint32> sysconfCount(int name) {
    // sysconf gives -1 when it fails or does not know the count; anything below 1 is none, so a
    // count of zero is never returned.
    const long count = sysconf(name);
    if (count < 1) {
        return std::nullopt;
    }
    return static_cast<qint32>(count);
}

// The first field `key` among "key : value" lines up to the first empty line.
std::optional<QString> firstBlockField(const QString& text, const QString& key) {
    // In /proc/cpuinfo an empty line ends each processor's block, so only the first processor is
    // searched. A line starting with ':' is skipped (colon > 0), and the key is trimmed, so "cpu
    // family\t: 6" gives "6".
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        if (line.trimmed().isEmpty()) {
            break;
        }
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon > 0 && line.left(colon).trimmed() == key) {
            return nonEmpty(line.mid(colon + 1).trimmed());
        }
    }
    return std::nullopt;
}

// An os-release value: quotes removed, backslash escapes resolved.
QString osReleaseValue(QString value) {
    // Quotes come off only as a matching pair at both ends: "\"22.04\"" gives 22.04, while
    // "\"22.04" keeps its quote.
    value = value.trimmed();
    if (value.size() >= 2 &&
        (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\'')) &&
        value.back() == value.front()) {
        value = value.mid(1, value.size() - 2);
    }
    QString plain;
    for (qsizetype i = 0; i < value.size(); ++i) {
        // A backslash is dropped and the next character kept as it is, so \" gives "; a lone
        // backslash at the end is kept.
        if (value[i] == QLatin1Char('\\') && i + 1 < value.size()) {
            ++i;
        }
        plain += value[i];
    }
    return plain;
}

bool isHex(const QString& text) {
    return text.startsWith(QLatin1String("0x")) || text.startsWith(QLatin1String("0X"));
}

}  // namespace

KTLSystemInformation::KTLSystemInformation(QString root) : m_root(std::move(root)) {}

const KTLSystemInformation& KTLSystemInformation::instance() {
    static const KTLSystemInformation shared;
    return shared;
}

QString KTLSystemInformation::path(const char* relative) const {
    // Joins the relative path to the root: with root "/", "proc/meminfo" gives "/proc/meminfo".
    return QDir(m_root).filePath(QString::fromLatin1(relative));
}

std::optional<qint32> KTLSystemInformation::int32ForText(const QString& text) {
    const std::optional<qint64> wide = int64ForText(text);
    // Accepts -2^31 through 2^32-1, so both signed and unsigned 32-bit words pass; "0xFFFFFFFF" is
    // 4294967295, which through quint32 becomes -1.
    if (!wide || *wide < -0x80000000LL || *wide > 0xFFFFFFFFLL) {
        return std::nullopt;
    }
    return static_cast<qint32>(static_cast<quint32>(*wide));
}

std::optional<qint64> KTLSystemInformation::int64ForText(const QString& text) {
    const QString number = text.trimmed();
    bool ok = false;
    if (isHex(number)) {
        // Hex is read as an unsigned 64-bit word and reinterpreted, so "0xFFFFFFFFFFFFFFFF" gives
        // -1; a minus sign before 0x is no number.
        const quint64 word = number.mid(2).toULongLong(&ok, 16);
        return ok ? std::optional<qint64>(static_cast<qint64>(word)) : std::nullopt;
    }
    // Signed decimal first; text too large for qint64 but within quint64 falls through and comes
    // back negative.
    const qint64 value = number.toLongLong(&ok, 10);
    if (ok) {
        return value;
    }
    const quint64 word = number.toULongLong(&ok, 10);
    return ok ? std::optional<qint64>(static_cast<qint64>(word)) : std::nullopt;
}

std::optional<QString> KTLSystemInformation::cpuInfoField(const char* x86Key,
                                                          const char* armKey) const {
    const std::optional<QByteArray> cpuInfo = readFile(path("proc/cpuinfo"));
    if (!cpuInfo) {
        return std::nullopt;
    }
    const QString text = QString::fromUtf8(*cpuInfo);
    // The x86 key is tried first; the Arm key is looked up only when the first block lacks it.
    if (auto value = firstBlockField(text, QString::fromLatin1(x86Key))) {
        return value;
    }
    return firstBlockField(text, QString::fromLatin1(armKey));
}

std::optional<QString> KTLSystemInformation::osReleaseField(const char* key) const {
    const std::optional<QByteArray> data = readFile(path("etc/os-release"));
    if (!data) {
        return std::nullopt;
    }
    // The '=' in the prefix keeps "VERSION" from matching "VERSION_ID=..."; the first matching
    // line wins, and an indented line never matches.
    const QString prefix = QString::fromLatin1(key) + QLatin1Char('=');
    for (const QString& line : QString::fromUtf8(*data).split(QLatin1Char('\n'))) {
        if (line.startsWith(prefix)) {
            return nonEmpty(osReleaseValue(line.mid(prefix.size())));
        }
    }
    return std::nullopt;
}

std::optional<QString> KTLSystemInformation::machine() const {
    const std::optional<utsname> name = systemName();
    return name ? nonEmpty(QString::fromUtf8(name->machine)) : std::nullopt;
}

std::optional<QString> KTLSystemInformation::model() const {
    if (auto product = readLine(path("sys/devices/virtual/dmi/id/product_name"))) {
        return product;
    }
    return readLine(path("sys/firmware/devicetree/base/model"));
}

std::optional<qint64> KTLSystemInformation::physicalMemory() const {
    const std::optional<QByteArray> memInfo = readFile(path("proc/meminfo"));
    if (!memInfo) {
        return std::nullopt;
    }
    // MultilineOption makes ^ and $ match at each line, so the MemTotal line is found anywhere;
    // "MemTotal: 16384 kB" gives 16384 × 1024 = 16777216 bytes.
    static const QRegularExpression total(QStringLiteral(R"(^MemTotal:\s*(\d+)\s*kB\s*$)"),
                                          QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = total.match(QString::fromUtf8(*memInfo));
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    const std::optional<qint64> kibibytes = int64ForText(match.captured(1));
    return kibibytes ? std::optional<qint64>(*kibibytes * 1024) : std::nullopt;
}

std::optional<qint64> KTLSystemInformation::busFrequency() const {
    return std::nullopt;
}

std::optional<qint64> KTLSystemInformation::CPUFrequency() const {
    // cpufreq gives kHz: 3600000 becomes 3600000000 Hz. A missing file, no number or a value of 0
    // or less falls back to /proc/cpuinfo.
    if (auto khz = readLine(path("sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq"))) {
        if (const std::optional<qint64> value = int64ForText(*khz); value && *value > 0) {
            return *value * 1000;
        }
    }
    // "cpu MHz : 2400.000" gives 2400000000 Hz; !(value > 0.0) also turns away NaN, and llround
    // rounds a fractional MHz to the nearest Hz.
    const std::optional<QString> mhz = cpuInfoField("cpu MHz", "cpu MHz");
    bool ok = false;
    const double value = mhz ? mhz->toDouble(&ok) : 0.0;
    if (!ok || !(value > 0.0)) {
        return std::nullopt;
    }
    return std::llround(value * 1e6);
}

std::optional<qint32> KTLSystemInformation::CPUFamily() const {
    const std::optional<QString> text = cpuInfoField("cpu family", "CPU architecture");
    return text ? int32ForText(*text) : std::nullopt;
}

std::optional<qint32> KTLSystemInformation::CPUType() const {
    const std::optional<QString> text = cpuInfoField("model", "CPU part");
    return text ? int32ForText(*text) : std::nullopt;
}

std::optional<qint32> KTLSystemInformation::CPUSubtype() const {
    const std::optional<QString> text = cpuInfoField("stepping", "CPU revision");
    return text ? int32ForText(*text) : std::nullopt;
}

std::optional<qint32> KTLSystemInformation::numberOfCPUs() const {
    return sysconfCount(_SC_NPROCESSORS_CONF);
}

std::optional<qint32> KTLSystemInformation::physicalCPUs() const {
    const QDir cpus(path("sys/devices/system/cpu"));
    static const QRegularExpression cpuName(QStringLiteral(R"(^cpu\d+$)"));
    // Hyperthread siblings share a (package, core) pair, so the set counts each core once: 8
    // online CPUs as 4 cores of 2 threads give 4.
    std::set<std::pair<QString, QString>> cores;
    for (const QString& cpu : cpus.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        // Leaves out the other entries of the folder, such as cpufreq and cpuidle.
        if (!cpuName.match(cpu).hasMatch()) {
            continue;
        }
        const QString folder = cpus.filePath(cpu);
        // cpu0 often has no "online" file: it cannot be taken off line.
        if (readLine(folder + QStringLiteral("/online")).value_or(QStringLiteral("1")) ==
            QLatin1String("0")) {
            continue;
        }
        // A CPU lacking either topology file is left out; none comes back when no online CPU gives
        // both.
        const auto package = readLine(folder + QStringLiteral("/topology/physical_package_id"));
        const auto core = readLine(folder + QStringLiteral("/topology/core_id"));
        if (package && core) {
            cores.emplace(*package, *core);
        }
    }
    if (cores.empty()) {
        return std::nullopt;
    }
    return static_cast<qint32>(cores.size());
}

std::optional<qint32> KTLSystemInformation::logicalCPUs() const {
    return sysconfCount(_SC_NPROCESSORS_ONLN);
}

std::optional<QString> KTLSystemInformation::systemVersion() const {
    return osReleaseField("VERSION_ID");
}

std::optional<QString> KTLSystemInformation::systemBuildVersion() const {
    // Falls back to uname's kernel release when os-release has no BUILD_ID or it is empty.
    if (auto build = osReleaseField("BUILD_ID")) {
        return build;
    }
    const std::optional<utsname> name = systemName();
    return name ? nonEmpty(QString::fromUtf8(name->release)) : std::nullopt;
}

}  // namespace zul
