/*
 * Starts a program with fork and execve, waits for it with wait4, and collects its wall time, how
 * it ended, its peak resident size and its logged output. The constructor builds the child's
 * environment once, from this process's environ with the replaced variables swapped in. run()
 * turns the arguments and that environment into null-ended pointer arrays and blocks the stop
 * signals around fork, so the handler installed by passOnStopSignals() knows the child's id before
 * any such signal reaches it. The handler and run() share the file's two globals: the child being
 * waited for, and the last stop signal that arrived.
 */
#include "bench/ChildRun.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace zul::bench {
namespace {

// Written by the handler and read by stopSignal(); holds the most recent stop signal, or 0 when
// none came.
volatile std::sig_atomic_t g_stopSignal = 0;
// The child run() is waiting for, or 0; the handler forwards a signal only while this is positive.
volatile pid_t g_child = 0;

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Runs as the signal handler: it records the signal, then forwards it with kill, which is
// async-signal-safe.
void passOn(int signal) {
    g_stopSignal = signal;
    if (g_child > 0) {
        ::kill(g_child, signal);
    }
}

sigset_t stopSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : kStopSignals) {
        sigaddset(&set, signal);
    }
    return set;
}

bool contains(const std::string& text, const char* what) {
    return text.find(what) != std::string::npos;
}

// The pointers borrow from `strings`, so `strings` must outlive the list; the trailing null ends
// the list as execve requires.
std::vector<char*> pointers(const std::vector<std::string>& strings) {
    std::vector<char*> list;
    for (const std::string& s : strings) {
        list.push_back(const_cast<char*>(s.c_str()));
    }
    list.push_back(nullptr);
    return list;
}

// In the child, between fork and exec: only async-signal-safe calls.
[[noreturn]] void becomeChild(char* const* arguments, char* const* environment, const char* log,
                              std::uint64_t addressSpaceBytes, const sigset_t& unblock) {
    // Zero means no limit, and the child keeps the address-space limit it inherits.
    if (addressSpaceBytes != 0) {
        const struct rlimit limit = {addressSpaceBytes, addressSpaceBytes};
        ::setrlimit(RLIMIT_AS, &limit);
    }
    const int out = ::open(log, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int in = ::open("/dev/null", O_RDONLY);
    // Standard input reads /dev/null, and output and error both go to the log; a failed open or
    // dup2 ends the child with status 126. After this, the stop signals that run() blocked are
    // unblocked for the program.
    if (out < 0 || in < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(out, 2) < 0) {
        ::_exit(126);
    }
    ::sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
    ::execve(arguments[0], arguments, environment);
    // Reached only when execve returns; the message goes into the log and the status is 127.
    const char message[] = "cannot start the program\n";
    [[maybe_unused]] const ssize_t written = ::write(2, message, sizeof message - 1);
    ::_exit(127);
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

std::string ChildRun::Outcome::failure() const {
    std::string text = signal != 0 ? "killed by signal " + std::to_string(signal) + " (" +
                                         ::strsignal(signal) + ")"
                                   : "exit status " + std::to_string(exitStatus);
    // SIGKILL, or an allocation message in the output, adds a hint: exit status 1 with bad_alloc
    // in the log reads "exit status 1: out of memory?".
    if (signal == SIGKILL || contains(output, "bad_alloc") ||
        contains(output, "Cannot allocate memory") || contains(output, "out of memory")) {
        text += ": out of memory?";
    }
    return text;
}

std::string ChildRun::Outcome::shortFailure() const {
    return signal != 0 ? "signal " + std::to_string(signal) : "exit " + std::to_string(exitStatus);
}

std::string ChildRun::Outcome::lastLines(int count) const {
    std::size_t end = output.size();
    // Trailing newlines are dropped first, so a final empty line is not counted.
    while (end > 0 && output[end - 1] == '\n') {
        --end;
    }
    std::size_t begin = end;
    // Walks back to the count-th newline before the end and starts just after it. With "a\nb\nc\n"
    // and count 2, end stops before the last newline and begin stops after the first, giving
    // "b\nc". Fewer lines than count, or a count of 0 or less, gives the whole trimmed output.
    for (int lines = 0; begin > 0; --begin) {
        if (output[begin - 1] == '\n' && ++lines == count) {
            break;
        }
    }
    return output.substr(begin, end - begin);
}

ChildRun::ChildRun(const std::map<std::string, std::string>& replaced,
                   std::uint64_t addressSpaceBytes)
    : m_addressSpaceBytes(addressSpaceBytes) {
    // An inherited variable named in `replaced` is dropped here and added back below with its new
    // value, so each name appears once. An entry without '=' is compared whole.
    for (char** variable = environ; *variable != nullptr; ++variable) {
        const std::string entry(*variable);
        if (replaced.count(entry.substr(0, entry.find('='))) == 0) {
            m_environment.push_back(entry);
        }
    }
    for (const auto& [name, value] : replaced) {
        m_environment.push_back(name + "=" + value);
    }
}

ChildRun::Outcome ChildRun::run(const std::vector<std::string>& arguments,
                                const std::filesystem::path& log) const {
    const std::vector<char*> argv = pointers(arguments);
    const std::vector<char*> envp = pointers(m_environment);
    const sigset_t stop = stopSignals();
    sigset_t before;
    // Until the child's id is known, a stop signal waits.
    ::sigprocmask(SIG_BLOCK, &stop, &before);
    // The clock starts before fork, so the seconds include starting the process.
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        becomeChild(argv.data(), envp.data(), log.c_str(), m_addressSpaceBytes, stop);
    }
    // errno is saved before sigprocmask can change it.
    const int forkError = errno;
    // Set while the stop signals are still blocked, so a handler that runs once they are unblocked
    // finds the id.
    g_child = pid > 0 ? pid : 0;
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    if (pid < 0) {
        throw std::runtime_error("cannot start " + arguments[0] + ": " + std::strerror(forkError));
    }
    int status = 0;
    struct rusage usage {};
    // A handled stop signal makes wait4 fail with EINTR, and the loop then waits again; any other
    // error throws. The rusage gives this child's maximum resident size.
    while (::wait4(pid, &status, 0, &usage) < 0) {
        if (errno != EINTR) {
            throw std::runtime_error("cannot wait for " + arguments[0] + ": " +
                                     std::strerror(errno));
        }
    }
    g_child = 0;
    Outcome outcome;
    outcome.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // A child ended by a signal keeps exitStatus -1 and records the signal; a child that exited
    // has signal 0.
    outcome.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    outcome.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    // On Linux, ru_maxrss is in kilobytes.
    outcome.peakKiB = usage.ru_maxrss;
    outcome.output = readFile(log);
    return outcome;
}

void ChildRun::passOnStopSignals() {
    struct sigaction action {};
    // No SA_RESTART is set, so the handler interrupts a blocking wait4 with EINTR, and run()
    // retries it.
    action.sa_handler = passOn;
    sigemptyset(&action.sa_mask);
    for (const int signal : kStopSignals) {
        ::sigaction(signal, &action, nullptr);
    }
}

int ChildRun::stopSignal() {
    return g_stopSignal;
}

}  // namespace zul::bench
