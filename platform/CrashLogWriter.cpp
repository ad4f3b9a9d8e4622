#include "platform/CrashLogWriter.h"

#include "platform/Bundle.h"
#include "platform/Log.h"
#include "platform/SearchPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <execinfo.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>

// Everything the handler touches is prepared by install() in the static
// storage below; the handler only formats numbers into a buffer on its stack
// and hands bytes to the kernel.

namespace platform {
namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int kMaxFrames = 128;
constexpr size_t kNameSize = 256;
constexpr size_t kHeaderSize = 4096;
constexpr size_t kLineSize = 1024;
constexpr size_t kAltStackSize = 64 * 1024;

// How long a second crashing thread waits for the first one's log: writing
// a log takes a moment, unless the folder hangs (a home folder on a network
// that has gone away), and then the process must end all the same.
constexpr unsigned kSecondCrashWaitSeconds = 10;

struct Prepared {
    int folderFd = -1;
    char folderPath[PATH_MAX] = {};  // absolute, to make the folder again
    unsigned secondCrashWaitSeconds = kSecondCrashWaitSeconds;
    char bundleName[kNameSize] = {};
    char host[kNameSize] = {};
    char header[kHeaderSize] = {};  // the lines that are the same in every log
    size_t headerLength = 0;
    long utcOffset = 0;  // seconds east of UTC when the handler was installed
};

Prepared g_prepared;
std::atomic<pid_t> g_handlingThread{0};
alignas(16) char g_altStack[kAltStackSize];

struct CivilTime {
    long year;
    unsigned month, day, hour, minute, second;
};

// A text built on the stack without allocating.
class Line {
public:
    void add(const char* text) {
        while (*text != '\0' && m_length < sizeof(m_buffer)) {
            m_buffer[m_length++] = *text++;
        }
    }
    void add(char c) {
        if (m_length < sizeof(m_buffer)) {
            m_buffer[m_length++] = c;
        }
    }
    void addNumber(unsigned long value, int minDigits = 1, unsigned base = 10) {
        char digits[32];
        int n = 0;
        do {
            digits[n++] = "0123456789abcdef"[value % base];
            value /= base;
        } while (value != 0 && n < 32);
        while (n < minDigits && n < 32) {
            digits[n++] = '0';
        }
        while (n > 0) {
            add(digits[--n]);
        }
    }
    void addSigned(long value) {
        if (value < 0) {
            add('-');
            addNumber(0ul - static_cast<unsigned long>(value));
        } else {
            addNumber(static_cast<unsigned long>(value));
        }
    }
    // "yyyy-MM-dd<between>HH<timeSeparator>mm<timeSeparator>ss".
    void addMoment(const CivilTime& t, char between, const char* timeSeparator);
    // The text so far, NUL-terminated (cut short if it ran full).
    const char* text() {
        m_buffer[m_length < sizeof(m_buffer) ? m_length : sizeof(m_buffer) - 1] = '\0';
        return m_buffer;
    }
    size_t length() const { return m_length; }
    void writeTo(int fd) const {
        size_t done = 0;
        while (done < m_length) {
            const ssize_t n = ::write(fd, m_buffer + done, m_length - done);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                return;
            }
            done += static_cast<size_t>(n);
        }
    }

private:
    char m_buffer[kLineSize] = {};
    size_t m_length = 0;
};

// Local time of a moment, by the offset from UTC found at installation
// (localtime_r may take locks, so it cannot run here).
CivilTime civilTime(time_t utcSeconds) {
    const long local = static_cast<long>(utcSeconds) + g_prepared.utcOffset;
    long days = local / 86400;
    long rest = local % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    // Days since 1970-01-01 to a date of the proleptic Gregorian calendar.
    days += 719468;
    const long era = (days >= 0 ? days : days - 146096) / 146097;
    const long dayOfEra = days - era * 146097;
    const long yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const long mp = (5 * dayOfYear + 2) / 153;
    const unsigned day = static_cast<unsigned>(dayOfYear - (153 * mp + 2) / 5 + 1);
    const unsigned month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
    const long year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    return {year,
            month,
            day,
            static_cast<unsigned>(rest / 3600),
            static_cast<unsigned>(rest / 60 % 60),
            static_cast<unsigned>(rest % 60)};
}

void Line::addMoment(const CivilTime& t, char between, const char* timeSeparator) {
    addNumber(static_cast<unsigned long>(t.year), 4);
    add('-');
    addNumber(t.month, 2);
    add('-');
    addNumber(t.day, 2);
    add(between);
    addNumber(t.hour, 2);
    add(timeSeparator);
    addNumber(t.minute, 2);
    add(timeSeparator);
    addNumber(t.second, 2);
}

const char* signalName(int sig) {
    switch (sig) {
        case SIGSEGV:
            return "SIGSEGV";
        case SIGBUS:
            return "SIGBUS";
        case SIGFPE:
            return "SIGFPE";
        case SIGILL:
            return "SIGILL";
        case SIGABRT:
            return "SIGABRT";
        default:
            return "signal";
    }
}

// Makes the log folder again, with every folder above it that is gone, and
// opens it in place of the one installed: someone removed it after start.
// mkdir and open are safe in the handler.
bool remakeFolder() {
    char path[PATH_MAX];
    std::size_t length = 0;
    for (const char* c = g_prepared.folderPath; *c != '\0' && length + 1 < sizeof(path); ++c) {
        if (*c == '/' && length > 0) {
            path[length] = '\0';
            ::mkdir(path, 0777);
        }
        path[length++] = *c;
    }
    path[length] = '\0';
    ::mkdir(path, 0777);
    const int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    ::close(g_prepared.folderFd);
    g_prepared.folderFd = fd;
    return true;
}

// Opens a new log "<name>_<stamp>_<host>.crash"; should a log of that name
// exist already, "-2" to "-9" follow the host.
int openLogInFolder(const CivilTime& t) {
    for (int attempt = 1; attempt <= 9; ++attempt) {
        Line name;
        name.add(g_prepared.bundleName);
        name.add('_');
        name.addMoment(t, '-', "");
        name.add('_');
        name.add(g_prepared.host);
        if (attempt > 1) {
            name.add('-');
            name.addNumber(static_cast<unsigned long>(attempt));
        }
        name.add(".crash");
        const int fd = ::openat(g_prepared.folderFd, name.text(),
                                O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    return -1;
}

int openLog(const CivilTime& t) {
    const int fd = openLogInFolder(t);
    if (fd < 0 && errno == ENOENT && remakeFolder()) {
        return openLogInFolder(t);
    }
    return fd;
}

void writeLog(int sig, const siginfo_t* info) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const CivilTime t = civilTime(now.tv_sec);
    const int fd = openLog(t);
    if (fd < 0) {
        return;
    }

    Line head;
    head.add("Process: ");
    head.addNumber(static_cast<unsigned long>(getpid()));
    head.add("\nTime: ");
    head.addMoment(t, ' ', ":");
    head.add(g_prepared.utcOffset < 0 ? " -" : " +");
    const unsigned long offset = static_cast<unsigned long>(
        g_prepared.utcOffset < 0 ? -g_prepared.utcOffset : g_prepared.utcOffset);
    head.addNumber(offset / 3600, 2);
    head.addNumber(offset / 60 % 60, 2);
    head.add('\n');
    head.writeTo(fd);
    ::write(fd, g_prepared.header, g_prepared.headerLength);

    Line what;
    what.add("Signal: ");
    what.add(signalName(sig));
    what.add(" (");
    what.addNumber(static_cast<unsigned long>(sig));
    what.add("), code ");
    what.addSigned(info != nullptr ? info->si_code : 0);
    if (info != nullptr && info->si_code <= 0) {
        // Sent by a process (kill, sigqueue, tkill, raise, abort): there is
        // no faulting address then, and si_addr would show the sender's id.
        what.add(", sent by process ");
        what.addNumber(static_cast<unsigned long>(info->si_pid));
        what.add(" of user ");
        what.addNumber(static_cast<unsigned long>(info->si_uid));
    } else if (info != nullptr && sig != SIGABRT) {
        what.add(", address 0x");
        what.addNumber(reinterpret_cast<unsigned long>(info->si_addr), 1, 16);
    }
    const pid_t tid = gettid();
    what.add("\nThread: ");
    what.addNumber(static_cast<unsigned long>(tid));
    char threadName[17] = {};
    if (prctl(PR_GET_NAME, threadName) == 0) {
        what.add(" \"");
        what.add(threadName);
        what.add('"');
    }
    if (tid == getpid()) {
        what.add(" (main thread)");
    }
    what.add("\n\nBacktrace:\n");
    what.writeTo(fd);

    void* frames[kMaxFrames];
    const int count = backtrace(frames, kMaxFrames);
    backtrace_symbols_fd(frames, count, fd);
    ::close(fd);

    Line told;
    told.add(g_prepared.bundleName);
    told.add(": ");
    told.add(signalName(sig));
    told.add(", crash log written to Logs/DiagnosticReports\n");
    told.writeTo(STDERR_FILENO);
}

void endWithDefaultAction(int sig) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
    // Blocked while the handler runs: delivered, with its default action, as
    // soon as the handler returns.
    raise(sig);
}

// Sleeps while another thread writes its log: the process normally ends
// when that log is written, and this returns only when the writing hangs.
void waitForTheOtherLog() {
    timespec until{};
    clock_gettime(CLOCK_MONOTONIC, &until);
    until.tv_sec += static_cast<time_t>(g_prepared.secondCrashWaitSeconds);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

void handleFatalSignal(int sig, siginfo_t* info, void* /*context*/) {
    const int savedErrno = errno;
    const pid_t self = gettid();
    pid_t expected = 0;
    if (!g_handlingThread.compare_exchange_strong(expected, self)) {
        if (expected != self) {
            waitForTheOtherLog();
        }
        endWithDefaultAction(sig);
        return;
    }
    writeLog(sig, info);
    endWithDefaultAction(sig);
    errno = savedErrno;
}

void copyName(char* into, const QByteArray& text) {
    std::strncpy(into, text.constData(), kNameSize - 1);
    into[kNameSize - 1] = '\0';
}

QByteArray shortHostName() {
    char host[kNameSize] = {};
    if (gethostname(host, sizeof(host) - 1) != 0 || host[0] == '\0') {
        return "localhost";
    }
    QByteArray name(host);
    const qsizetype dot = name.indexOf('.');
    return dot > 0 ? name.left(dot) : name;
}

QByteArray bundleName() {
    QString name =
        Bundle::main().objectForInfoDictionaryKey(QStringLiteral("CFBundleName")).toString();
    if (name.isEmpty()) {
        name = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget().section(u'/', -1);
    }
    return name.replace(u'/', u'_').toUtf8();
}

QByteArray headerLines() {
    const Bundle& bundle = Bundle::main();
    auto info = [&bundle](const char* key) {
        return bundle.objectForInfoDictionaryKey(QString::fromLatin1(key)).toString();
    };
    QString version = info("CFBundleShortVersionString");
    const QString build = info("CFBundleVersion");
    if (!build.isEmpty()) {
        version += QStringLiteral(" (%1)").arg(build);
    }
    QString text;
    text += QStringLiteral("Application: %1\n").arg(QString::fromUtf8(bundleName()));
    text += QStringLiteral("Identifier: %1\n").arg(bundle.bundleIdentifier());
    text += QStringLiteral("Version: %1\n").arg(version.trimmed());
    text += QStringLiteral("Path: %1\n")
                .arg(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget());
    return text.toUtf8().left(kHeaderSize);
}

long currentUtcOffset() {
    const time_t now = std::time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    return local.tm_gmtoff;
}

}  // namespace

void CrashLogWriter::setSecondCrashWait(std::chrono::seconds wait) {
    g_prepared.secondCrashWaitSeconds = static_cast<unsigned>(wait.count());
}

QString CrashLogWriter::logFolder() {
    const QStringList libraries = SearchPaths::forDirectoryInDomains(
        SearchPaths::Directory::Library, SearchPaths::UserDomain);
    return libraries.value(0) + QStringLiteral("/Logs/DiagnosticReports");
}

bool CrashLogWriter::install() {
    const QString folder = logFolder();
    if (!QDir().mkpath(folder)) {
        log(QStringLiteral("Crash logs cannot be written: the folder %1 cannot be made")
                .arg(folder));
        return false;
    }
    const int fd =
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        log(QStringLiteral("Crash logs cannot be written: the folder %1 cannot be opened (%2)")
                .arg(folder, QString::fromLocal8Bit(std::strerror(errno))));
        return false;
    }
    if (g_prepared.folderFd >= 0) {
        ::close(g_prepared.folderFd);
    }
    g_prepared.folderFd = fd;
    const QByteArray folderPath = QFile::encodeName(QFileInfo(folder).absoluteFilePath());
    std::strncpy(g_prepared.folderPath, folderPath.constData(), sizeof(g_prepared.folderPath) - 1);
    copyName(g_prepared.bundleName, bundleName());
    copyName(g_prepared.host, shortHostName());
    const QByteArray header = headerLines();
    std::memcpy(g_prepared.header, header.constData(), static_cast<size_t>(header.size()));
    g_prepared.headerLength = static_cast<size_t>(header.size());
    g_prepared.utcOffset = currentUtcOffset();

    // The first backtrace loads the unwinder; later ones only walk the stack.
    void* frames[2];
    backtrace(frames, 2);

    // A stack of its own for the installing (main) thread, so that a stack
    // overflow there can still be written up. Every other thread makes its
    // own (SignalStack).
    stack_t altStack{};
    altStack.ss_sp = g_altStack;
    altStack.ss_size = sizeof(g_altStack);
    sigaltstack(&altStack, nullptr);

    struct sigaction action {};
    action.sa_sigaction = handleFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (const int sig : kFatalSignals) {
        sigaddset(&action.sa_mask, sig);
    }
    for (const int sig : kFatalSignals) {
        sigaction(sig, &action, nullptr);
    }
    return true;
}

}  // namespace platform
