// Installs the crash log writer and then crashes as its argument says:
//   segfault         writes through a null pointer
//   abort            calls abort()
//   throw            lets an exception escape main (std::terminate)
//   thread-segfault  writes through a null pointer on a second thread
// It leaves no core dump behind. Used by CrashLogWriterTest.

#include "platform/Bundle.h"
#include "platform/CrashLogWriter.h"

#include <sys/resource.h>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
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

extern "C" __attribute__((noinline)) void crashByThrow() {
    throw std::runtime_error("nobody catches this");
}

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
    }
    return 1;
}
