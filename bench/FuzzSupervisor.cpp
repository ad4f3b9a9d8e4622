/*
 * Runs a batch of reads in a separate process and watches it from the parent. run writes the task
 * list, spawns the program with its output going to a log, and then polls every 20 ms.
 * ProgressReader turns new complete lines of the progress file into done and under-way tasks,
 * while VmRSS from /proc feeds the peak. A read under way past hangSeconds, a peak over
 * memoryLimitKiB or a stop signal gets the child killed. The list, progress and log files have
 * fixed names in the work folder, so two runs must not share one folder at once.
 */
#include "bench/FuzzSupervisor.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

namespace zul::bench {
namespace {

namespace fs = std::filesystem;

// Set only by the signal handler, hence volatile sig_atomic_t. Nothing resets it, so after one
// stop every later run reports stopped.
volatile std::sig_atomic_t g_stop = 0;

void rememberStop(int) {
    g_stop = 1;
}

// The hang check subtracts progress-line start times from this, so those times must come from the
// same monotonic clock.
std::int64_t monotonicNanoseconds() {
    struct timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// The pointers point into `strings`, which must outlive the list and stay unmodified. The trailing
// nullptr ends argv as posix_spawn requires.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> list;
    for (std::string& s : strings) {
        list.push_back(s.data());
    }
    list.push_back(nullptr);
    return list;
}

// The child gets /dev/null as stdin and the truncated log as stdout, with stderr duplicated onto
// it so both land in one file. posix_spawn does not search PATH, so arguments[0] must be a usable
// path.
pid_t spawn(std::vector<std::string> arguments, const fs::path& log) {
    std::vector<char*> argv = pointers(arguments);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    const int error = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        throw std::runtime_error("cannot start " + arguments[0] + ": " + std::strerror(error));
    }
    return pid;
}

// Takes the VmRSS value in kB, or 0 when the process or the line is gone. This is the current
// size, so a peak built from 20 ms samples can miss short spikes.
long residentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return 0;
}

// The stacks of every thread of the process, by gdb when it is there.
std::string stacks(pid_t pid) {
    // timeout caps gdb at 120 s. The 2>&1 makes gdb's errors, or the shell's when gdb is absent,
    // part of the text.
    const std::string command =
        "timeout 120 gdb -p " + std::to_string(pid) + " -batch -nx -ex 'thread apply all bt' 2>&1";
    std::string text = "\nstacks of the threads when the read was stopped:\n";
    if (FILE* gdb = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, gdb)) > 0;) {
            text.append(buffer, got);
        }
        ::pclose(gdb);
    }
    return text;
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Follows the progress file as the child writes it.
class ProgressReader {
public:
    ProgressReader(const fs::path& path, long heavyKiB) : m_path(path), m_heavyKiB(heavyKiB) {}

    // Reopens the file on each poll and reads from the saved offset, taking text only up to the
    // last newline, so a line the child is still writing waits for a later poll. A progress file
    // not yet made gives no text and changes nothing.
    void readNew(FuzzSupervisor::End& end) {
        std::ifstream in(m_path, std::ios::binary);
        in.seekg(static_cast<std::streamoff>(m_offset));
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::size_t complete = text.rfind('\n');
        if (complete == std::string::npos) {
            return;
        }
        m_offset += complete + 1;
        std::istringstream lines(text.substr(0, complete + 1));
        for (std::string line; std::getline(lines, line);) {
            take(FuzzBatch::parse(line), end);
        }
    }

    // The reads under way longer than `seconds`.
    std::vector<std::uint64_t> over(double seconds) const {
        std::vector<std::uint64_t> late;
        const std::int64_t now = monotonicNanoseconds();
        for (const auto& [task, start] : m_underWay) {
            if (static_cast<double>(now - start) / 1e9 > seconds) {
                late.push_back(task);
            }
        }
        return late;
    }

    std::vector<std::uint64_t> underWay() const {
        std::vector<std::uint64_t> tasks;
        for (const auto& [task, start] : m_underWay) {
            tasks.push_back(task);
        }
        return tasks;
    }

private:
    // 'S' records a start time, 'D' moves the task to done together with its peak, and other
    // events are ignored. When a finished read's peak passed heavyKiB, that read and every read
    // still under way are marked heavy, because the peak belongs to the whole process. A task can
    // appear in heavy more than once.
    void take(const FuzzBatch::Line& line, FuzzSupervisor::End& end) {
        if (line.event == 'S') {
            m_underWay[line.task] = line.startNanoseconds;
        } else if (line.event == 'D') {
            m_underWay.erase(line.task);
            end.done.push_back({line.task, line.read, line.peakKiB});
            if (line.peakKiB > m_heavyKiB) {
                end.heavy.push_back(line.task);
                for (const auto& [task, start] : m_underWay) {
                    end.heavy.push_back(task);
                }
            }
        }
    }

    fs::path m_path;
    long m_heavyKiB;
    std::size_t m_offset = 0;
    std::map<std::uint64_t, std::int64_t> m_underWay;
};

}  // namespace

// The order picks one cause. A hung child killed with SIGKILL reports "hang", not "signal 9"; exit
// status comes last.
std::string FuzzSupervisor::End::how() const {
    if (!hung.empty()) {
        return "hang";
    }
    if (overMemoryLimit) {
        return "memory limit";
    }
    if (stopped) {
        return "stopped";
    }
    if (signal != 0) {
        return "signal " + std::to_string(signal) + " (" + ::strsignal(signal) + ")";
    }
    return "exit " + std::to_string(exitStatus);
}

FuzzSupervisor::FuzzSupervisor(std::string program, fs::path work, Limits limits)
    : m_program(std::move(program)), m_work(std::move(work)), m_limits(limits) {}

FuzzSupervisor::End FuzzSupervisor::run(const std::vector<FuzzBatch::Task>& tasks, int threads,
                                        bool stacksOnHang) const {
    const fs::path list = m_work / "child.list";
    const fs::path progress = m_work / "child.progress";
    const fs::path log = m_work / "child.log";
    FuzzBatch::writeList(list, tasks);
    fs::remove(progress);
    const pid_t pid = spawn({m_program, "--batch", list.string(), "--progress", progress.string(),
                             "--threads", std::to_string(threads)},
                            log);
    End end;
    ProgressReader reader(progress, m_limits.heavyKiB);
    int status = 0;
    bool killed = false;
    std::string hangStacks;
    // WNOHANG makes waitpid return 0 while the child lives. After the kill the checks are skipped,
    // but polling and progress reading go on until the child is reaped.
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        reader.readNew(end);
        end.childPeakKiB = std::max(end.childPeakKiB, residentKiB(pid));
        if (killed) {
            continue;
        }
        end.hung = reader.over(m_limits.hangSeconds);
        end.overMemoryLimit = end.childPeakKiB > m_limits.memoryLimitKiB;
        end.stopped = g_stop != 0;
        if (!end.hung.empty() || end.overMemoryLimit || end.stopped) {
            if (!end.hung.empty() && stacksOnHang) {
                hangStacks = stacks(pid);
            }
            ::kill(pid, SIGKILL);
            killed = true;
        }
    }
    // Picks up lines the child wrote between the last poll and its exit.
    reader.readNew(end);
    // A stop signal from the terminal reaches the child too, and may end it first.
    end.stopped = end.stopped || g_stop != 0;
    end.underWay = reader.underWay();
    // exitStatus is -1 when the child did not exit normally, and signal is 0 unless a signal ended
    // it.
    end.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    end.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    end.output = readFile(log) + hangStacks;
    return end;
}

// The handlers only set the flag; batches and polls check it through stopRequested, so a stop
// takes effect at the next check.
void FuzzSupervisor::catchStopSignals() {
    struct sigaction action {};
    action.sa_handler = rememberStop;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

bool FuzzSupervisor::stopRequested() {
    return g_stop != 0;
}

}  // namespace zul::bench
