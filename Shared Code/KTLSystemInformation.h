#pragma once

#include <QString>

#include <optional>

namespace zul {

// Anonymous facts about the machine and the operating system, for a crash
// report. Each fact is read afresh at every call from the Linux source named
// beside it; a fact the system does not offer is none (never 0 or ""). Holds
// nothing but where the files are read; callable from any thread.
class KTLSystemInformation {
public:
    // Reads the files under `root` ("/" on a running system; tests give a
    // folder holding their own proc/, sys/ and etc/). uname and sysconf
    // always describe the running system.
    explicit KTLSystemInformation(QString root = QStringLiteral("/"));

    // One process-wide instance, made once, also under concurrent first calls.
    static const KTLSystemInformation& instance();

    std::optional<QString> machine() const;        // uname(2): machine
    std::optional<QString> model() const;          // DMI product name, else device-tree model
    std::optional<qint64> physicalMemory() const;  // /proc/meminfo MemTotal, in bytes
    std::optional<qint64> busFrequency() const;    // not offered by Linux: always none
    std::optional<qint64> CPUFrequency() const;    // cpufreq's maximum, else /proc/cpuinfo, in Hz
    std::optional<qint32> CPUFamily() const;     // /proc/cpuinfo "cpu family" / "CPU architecture"
    std::optional<qint32> CPUType() const;       // /proc/cpuinfo "model" / "CPU part"
    std::optional<qint32> CPUSubtype() const;    // /proc/cpuinfo "stepping" / "CPU revision"
    std::optional<qint32> numberOfCPUs() const;  // sysconf(_SC_NPROCESSORS_CONF)
    std::optional<qint32> physicalCPUs() const;  // cores of the online CPUs, from /sys topology
    std::optional<qint32> logicalCPUs() const;   // sysconf(_SC_NPROCESSORS_ONLN)
    std::optional<QString> systemVersion() const;       // /etc/os-release VERSION_ID
    std::optional<QString> systemBuildVersion() const;  // os-release BUILD_ID, else uname release

    // A value that the system gives as a 32-bit word, written in decimal or
    // as 0x-hexadecimal: read as a signed 32-bit number, so a word with its
    // top bit set comes back negative. None when the text is no number or
    // does not fit in 32 bits.
    static std::optional<qint32> int32ForText(const QString& text);
    // The same for a 64-bit word.
    static std::optional<qint64> int64ForText(const QString& text);

private:
    QString path(const char* relative) const;
    std::optional<QString> cpuInfoField(const char* x86Key, const char* armKey) const;
    std::optional<QString> osReleaseField(const char* key) const;

    QString m_root;
};

}  // namespace zul
