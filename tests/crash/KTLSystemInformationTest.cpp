/*
 * Tests KTLSystemInformation in three ways: how it parses 32- and 64-bit words from text, what it
 * reports about the running machine compared with what Linux offers (files under /proc and /sys,
 * uname, getconf, sysconf, QSysInfo), and what it reads from fake root folders. The helpers decide
 * from files or commands whether each fact should be present. FakeRoot builds a temporary tree
 * that the constructor taking a path reads instead of the real root. Facts from uname and sysconf
 * are expected even when the root is empty.
 */
#include "Shared Code/KTLSystemInformation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>
#include <climits>

namespace {

using zul::KTLSystemInformation;

// True only when the file opens and holds more than whitespace, so a blank file counts as absent.
bool readable(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && !file.readAll().trimmed().isEmpty();
}

QString commandOutput(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    // Waits up to 60 s; if the program fails or times out, whatever output was read, possibly
    // none, is returned.
    process.waitForFinished(60000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// The first processor's block of /proc/cpuinfo.
QString firstProcessor() {
    QFile file(QStringLiteral("/proc/cpuinfo"));
    file.open(QIODevice::ReadOnly);
    // Processor blocks are separated by blank lines, so section 0 is everything before the first
    // one; an unreadable file gives empty text, and every hasField check on it is false.
    return QString::fromUtf8(file.readAll()).section(QStringLiteral("\n\n"), 0, 0);
}

bool hasField(const QString& block, const QString& key) {
    for (const QString& line : block.split(QLatin1Char('\n'))) {
        // The key is the trimmed text before the first colon, so "cpu MHz\t\t: 2899.998" gives
        // "cpu MHz"; the match is exact, so "model" does not match "model name".
        if (line.section(QLatin1Char(':'), 0, 0).trimmed() == key) {
            return true;
        }
    }
    return false;
}

// Unsigned values up to 2^32−1 wrap into negatives, so 2147483648 gives INT_MIN and 4294967295
// gives -1. A 0x prefix and surrounding whitespace are accepted. Values above 2^32−1 or below
// INT_MIN, a bare prefix, words and empty text give nullopt.
TEST(KTLSystemInformationTest, AWordIsReadAsSignedSoTheTopBitMakesItNegative) {
    const struct {
        const char* text;
        std::optional<qint32> value;
    } words[] = {
        {"0", 0},
        {"6", 6},
        {" 17\n", 17},
        {"-5", -5},
        {"2147483647", INT_MAX},
        {"2147483648", INT_MIN},
        {"4294967295", -1},
        {"0x80000000", INT_MIN},
        {"0x573b5eec", 0x573b5eec},
        {"0xd0c", 0xd0c},
        {"4294967296", std::nullopt},
        {"-2147483649", std::nullopt},
        {"0x", std::nullopt},
        {"twelve", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& w : words) {
        SCOPED_TRACE(w.text);
        EXPECT_EQ(KTLSystemInformation::int32ForText(QString::fromLatin1(w.text)), w.value);
    }

    // The same rule at 64 bits: 2^64−1 reads as -1 in decimal and in hex, and 2^64 is rejected.
    const struct {
        const char* text;
        std::optional<qint64> value;
    } wideWords[] = {
        {"16318480", 16318480},
        {"9223372036854775807", LLONG_MAX},
        {"18446744073709551615", -1},
        {"0xffffffffffffffff", -1},
        {"18446744073709551616", std::nullopt},
    };
    for (const auto& w : wideWords) {
        SCOPED_TRACE(w.text);
        EXPECT_EQ(KTLSystemInformation::int64ForText(QString::fromLatin1(w.text)), w.value);
    }
}

TEST(KTLSystemInformationTest, EachFactOfThisMachineIsThereExactlyWhenLinuxOffersIt) {
    const KTLSystemInformation& facts = KTLSystemInformation::instance();
    const QString cpu = firstProcessor();

    EXPECT_EQ(facts.machine(), commandOutput(QStringLiteral("uname"), {QStringLiteral("-m")}));
    // A model is expected exactly when either the DMI product name or the devicetree model has
    // text.
    EXPECT_EQ(facts.model().has_value(),
              readable(QStringLiteral("/sys/devices/virtual/dmi/id/product_name")) ||
                  readable(QStringLiteral("/sys/firmware/devicetree/base/model")));
    // Computed in qint64 so that pages times page size cannot overflow int.
    EXPECT_EQ(facts.physicalMemory(),
              qint64(sysconf(_SC_PHYS_PAGES)) * qint64(sysconf(_SC_PAGESIZE)));
    EXPECT_FALSE(facts.busFrequency().has_value());
    // Present when either the cpufreq maximum or the x86 "cpu MHz" field exists.
    EXPECT_EQ(facts.CPUFrequency().has_value(),
              readable(QStringLiteral("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq")) ||
                  hasField(cpu, QStringLiteral("cpu MHz")));
    if (facts.CPUFrequency()) {
        EXPECT_GT(*facts.CPUFrequency(), 1000000);  // in Hz, not in kHz or MHz
    }
    // Family, type and subtype each accept the x86 field name or the ARM one.
    EXPECT_EQ(facts.CPUFamily().has_value(), hasField(cpu, QStringLiteral("cpu family")) ||
                                                 hasField(cpu, QStringLiteral("CPU architecture")));
    EXPECT_EQ(facts.CPUType().has_value(),
              hasField(cpu, QStringLiteral("model")) || hasField(cpu, QStringLiteral("CPU part")));
    EXPECT_EQ(facts.CPUSubtype().has_value(), hasField(cpu, QStringLiteral("stepping")) ||
                                                  hasField(cpu, QStringLiteral("CPU revision")));

    const QString online =
        commandOutput(QStringLiteral("getconf"), {QStringLiteral("_NPROCESSORS_ONLN")});
    const QString configured =
        commandOutput(QStringLiteral("getconf"), {QStringLiteral("_NPROCESSORS_CONF")});
    EXPECT_EQ(facts.logicalCPUs(), online.toInt());
    EXPECT_EQ(facts.numberOfCPUs(), configured.toInt());
    // Present exactly when cpu0 has a core_id. It is then bounded by 1 and the logical count.
    EXPECT_EQ(facts.physicalCPUs().has_value(),
              QFileInfo::exists(QStringLiteral("/sys/devices/system/cpu/cpu0/topology/core_id")));
    if (facts.physicalCPUs()) {
        EXPECT_GE(*facts.physicalCPUs(), 1);
        EXPECT_LE(*facts.physicalCPUs(), *facts.logicalCPUs());
    }

    // Qt reads VERSION_ID of os-release too.
    const QString version = QSysInfo::productVersion();
    EXPECT_EQ(facts.systemVersion(),
              version == QLatin1String("unknown") ? std::nullopt : std::optional<QString>(version));
    EXPECT_TRUE(facts.systemBuildVersion().has_value());
}

// The temporary folder is removed with the object. write creates missing parent folders first;
// results of mkpath and open are not checked.
class FakeRoot {
public:
    void write(const QString& relative, const QByteArray& content) {
        const QString path = m_dir.filePath(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(content);
    }
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
};

TEST(KTLSystemInformationTest, FactsComeFromTheirFilesAndAreNoneWithoutThem) {
    // Two processor blocks with different values. The expected family 6, model 85 and stepping 7
    // show that only the first block is used.
    FakeRoot x86;
    x86.write(QStringLiteral("proc/cpuinfo"),
              "processor\t: 0\nvendor_id\t: GenuineIntel\ncpu family\t: 6\nmodel\t\t: 85\n"
              "model name\t: A processor\nstepping\t: 7\ncpu MHz\t\t: 2899.998\n\n"
              "processor\t: 1\ncpu family\t: 15\nmodel\t\t: 1\nstepping\t: 1\n");
    x86.write(QStringLiteral("proc/meminfo"),
              "MemTotal:       16318480 kB\nMemFree:          123456 kB\n");
    x86.write(QStringLiteral("sys/devices/virtual/dmi/id/product_name"), "Standard PC (Q35)\n");
    // Four logical CPUs on package 0 with cores 0, 0, 1, 1 form two distinct (package, core)
    // pairs, hence the expected physicalCPUs of 2.
    for (const auto& [cpu, package, core] :
         {std::tuple{0, "0", "0"}, {1, "0", "0"}, {2, "0", "1"}, {3, "0", "1"}}) {
        const QString folder = QStringLiteral("sys/devices/system/cpu/cpu%1/").arg(cpu);
        x86.write(folder + QStringLiteral("topology/physical_package_id"), package);
        x86.write(folder + QStringLiteral("topology/core_id"), core);
    }
    // cpu3 is marked offline, but cpu2 shares its core, so the expected 2 holds whether or not
    // cpu3 is counted.
    x86.write(QStringLiteral("sys/devices/system/cpu/cpu3/online"), "0\n");
    x86.write(QStringLiteral("etc/os-release"),
              "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nVERSION_ID=\"12\"\n"
              "BUILD_ID='2024-05-01 \\\"nightly\\\"'\n");

    FakeRoot arm;
    // ARM fields only: architecture 8, hex part 0xd0c, revision 1, and no "cpu MHz".
    arm.write(QStringLiteral("proc/cpuinfo"),
              "processor\t: 0\nBogoMIPS\t: 48.00\nCPU implementer\t: 0x41\n"
              "CPU architecture: 8\nCPU variant\t: 0x3\nCPU part\t: 0xd0c\nCPU revision\t: 1\n");
    arm.write(QStringLiteral("sys/firmware/devicetree/base/model"),
              QByteArray("Raspberry Pi 4 Model B Rev 1.4\0", 31));
    arm.write(QStringLiteral("sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq"), "1800000\n");

    FakeRoot empty;
    // The build version falls back to the kernel version when os-release has no BUILD_ID, as in
    // the ARM and empty roots.
    const QString kernel = QSysInfo::kernelVersion();

    const KTLSystemInformation x86Facts(x86.path());
    EXPECT_EQ(x86Facts.model(), QStringLiteral("Standard PC (Q35)"));
    // MemTotal is given in kB: 16318480 × 1024 bytes.
    EXPECT_EQ(x86Facts.physicalMemory(), qint64(16318480) * 1024);
    // 2899.998 MHz × 1,000,000 gives 2899998000 Hz.
    EXPECT_EQ(x86Facts.CPUFrequency(), qint64(2899998000));
    EXPECT_EQ(x86Facts.CPUFamily(), 6);
    EXPECT_EQ(x86Facts.CPUType(), 85);
    EXPECT_EQ(x86Facts.CPUSubtype(), 7);
    EXPECT_EQ(x86Facts.physicalCPUs(), 2);
    EXPECT_EQ(x86Facts.systemVersion(), QStringLiteral("12"));
    EXPECT_EQ(x86Facts.systemBuildVersion(), QStringLiteral("2024-05-01 \"nightly\""));

    const KTLSystemInformation armFacts(arm.path());
    EXPECT_EQ(armFacts.model(), QStringLiteral("Raspberry Pi 4 Model B Rev 1.4"));
    EXPECT_EQ(armFacts.CPUFrequency(), qint64(1800000000));
    EXPECT_EQ(armFacts.CPUFamily(), 8);
    EXPECT_EQ(armFacts.CPUType(), 0xd0c);
    EXPECT_EQ(armFacts.CPUSubtype(), 1);
    // The ARM root has no os-release.
    EXPECT_EQ(armFacts.systemVersion(), std::nullopt);
    EXPECT_EQ(armFacts.systemBuildVersion(), kernel);

    const KTLSystemInformation none(empty.path());
    EXPECT_EQ(none.model(), std::nullopt);
    EXPECT_EQ(none.physicalMemory(), std::nullopt);
    EXPECT_EQ(none.CPUFrequency(), std::nullopt);
    EXPECT_EQ(none.CPUFamily(), std::nullopt);
    EXPECT_EQ(none.CPUType(), std::nullopt);
    EXPECT_EQ(none.CPUSubtype(), std::nullopt);
    EXPECT_EQ(none.physicalCPUs(), std::nullopt);
    EXPECT_EQ(none.systemVersion(), std::nullopt);
    EXPECT_EQ(none.systemBuildVersion(), kernel);
    // What uname and sysconf tell does not live in files.
    EXPECT_TRUE(none.machine().has_value());
    EXPECT_TRUE(none.logicalCPUs().has_value());
}

}  // namespace
