// Installs the crash log writer and then crashes as its argument says:
//   segfault         writes through a null pointer
//   abort            calls abort()
//   throw            lets an exception escape main (std::terminate)
//   thread-segfault  writes through a null pointer on a second thread
//   thread-overflow  overflows the stack of a pool thread (OrderedPrefetch)
//   folder-gone      removes the log folder, and the folder above it, then
//                    writes through a null pointer
//   wait             prints "ready" and waits for a signal from outside
//   hung-writer      a second thread aborts, and its log hangs once written
//                    (stderr is a pipe nobody reads, and full); then the main
//                    thread writes through a null pointer, and waits at most a
//                    second for the hung log
// It leaves no core dump behind. Should what it waits for not come within a
// minute (a crash that does not end it, a log that is never begun, a signal
// that is never sent), it says so on the standard error it started with and
// ends with status 3. Used by CrashLogWriterTest.

#include "platform/Bundle.h"
#include "platform/CrashLogWriter.h"
#include "platform/OrderedPrefetch.h"

#include <QDir>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

// Kept out of line and exported, so that the backtrace names them.
extern "C" __attribute__((noinline)) void crashBySegfault() {
    volatile int* nowhere = nullptr;
    *nowhere = 1;
}

// Called through a pointer, so that the compiler does not know that the
// call never returns: the return address stays inside crashByAbort.
void (*volatile g_abort)() = std::abort;

extern "C" __attribute__((noinline)) void crashByAbort() {
    g_abort();
}

// Each call takes a kilobyte of stack, until there is none left.
extern "C" __attribute__((noinline)) int overflowStack(int depth) {
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    if (depth < 0) {
        return 0;
    }
    return overflowStack(depth + 1) + frame[0];
}

extern "C" __attribute__((noinline)) void crashByThrow() {
    throw std::runtime_error("nobody catches this");
}

namespace {

constexpr int kWaitedInVain = 3;
constexpr int kWaitSeconds = 60;
// The standard error the program started with, kept when stderr is made to
// hang.
int g_stderr = STDERR_FILENO;

// Ends the program when `what` has not come within the wait.
[[noreturn]] void waitedInVain(const char* what) {
    const std::string line = std::string("CrashingProgram: waited in vain for ") + what + "\n";
    [[maybe_unused]] const ssize_t written = write(g_stderr, line.data(), line.size());
    std::_Exit(kWaitedInVain);
}

// Looks every 10 ms whether `condition` holds, for at most the wait.
template <typename Condition>
void waitFor(Condition condition, const char* what) {
    for (int waited = 0; !condition(); ++waited) {
        if (waited >= kWaitSeconds * 100) {
            waitedInVain(what);
        }
        const timespec step{0, 10'000'000};
        nanosleep(&step, nullptr);
    }
}

// Makes stderr a pipe that nobody reads and that is full: a write to it
// waits for ever.
void makeStderrHang() {
    g_stderr = dup(STDERR_FILENO);
    int ends[2];
    if (pipe2(ends, O_NONBLOCK) != 0) {
        std::abort();
    }
    char block[4096] = {};
    while (write(ends[1], block, sizeof(block)) > 0) {
    }
    fcntl(ends[1], F_SETFL, 0);
    dup2(ends[1], STDERR_FILENO);
    // ends[0] stays open and unread.
}

bool folderHasAnEntry(const std::string& folder) {
    DIR* dir = opendir(folder.c_str());
    bool found = false;
    while (dirent* entry = dir != nullptr ? readdir(dir) : nullptr) {
        found = found || entry->d_name[0] != '.';
    }
    if (dir != nullptr) {
        closedir(dir);
    }
    return found;
}

// The main thread crashes while another thread's log hangs: it waits until
// that log has been begun.
void crashWhileAnotherLogHangs() {
    makeStderrHang();
    const std::string folder = platform::CrashLogWriter::logFolder().toStdString();
    std::thread(crashByAbort).detach();
    waitFor([&folder] { return folderHasAnEntry(folder); }, "the other thread's log to begin");
    crashBySegfault();
}

}  // namespace

int main(int argc, char** argv) {
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    platform::Bundle::setMainBundlePath(QStringLiteral(ZUL_TEST_BUNDLE_PATH));
    if (!platform::CrashLogWriter::install()) {
        return 2;
    }
    const char* how = argc > 1 ? argv[1] : "";
    if (std::strcmp(how, "segfault") == 0) {
        crashBySegfault();
    } else if (std::strcmp(how, "abort") == 0) {
        crashByAbort();
    } else if (std::strcmp(how, "throw") == 0) {
        crashByThrow();
    } else if (std::strcmp(how, "thread-segfault") == 0) {
        std::thread(crashBySegfault).join();
    } else if (std::strcmp(how, "thread-overflow") == 0) {
        const platform::OrderedPrefetch<int> pool(
            1, [](std::size_t) { return overflowStack(0); }, 1, 1);
        waitFor([] { return false; }, "the overflow to end the program");
    } else if (std::strcmp(how, "folder-gone") == 0) {
        QDir(platform::CrashLogWriter::logFolder() + QStringLiteral("/..")).removeRecursively();
        crashBySegfault();
    } else if (std::strcmp(how, "wait") == 0) {
        std::puts("ready");
        std::fflush(stdout);
        waitFor([] { return false; }, "a signal");
    } else if (std::strcmp(how, "hung-writer") == 0) {
        platform::CrashLogWriter::setSecondCrashWait(std::chrono::seconds(1));
        crashWhileAnotherLogHangs();
    }
    return 1;
}
