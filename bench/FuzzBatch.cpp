/*
 * Carries out a child process's share of picture fuzzing and reads back what it reports.
 * writeList() writes one task per line as "<id> <reader name>\t<path>", and readList() parses that
 * form. run() hands the tasks to a pool of threads through a shared atomic index, and each thread
 * writes an S line before and a D line after every read to the Progress file. parse() turns one
 * progress line back into a Line for the parent.
 */
#include "bench/FuzzBatch.h"

#include <atomic>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

namespace zul::bench {
namespace {

// Every thread reads the same monotonic clock, so the S lines of one run can be compared.
std::int64_t monotonicNanoseconds() {
    struct timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Tabs and line ends of an outcome would split its line.
std::string oneField(std::string text) {
    for (char& c : text) {
        if (c == '\t' || c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    return text;
}

std::vector<FuzzBatch::Task> readList(const std::filesystem::path& list) {
    std::vector<FuzzBatch::Task> tasks;
    std::ifstream in(list);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        FuzzBatch::Task task;
        std::string reader;
        // Lines without a tab, or with nothing after it, are skipped.
        if (std::getline(fields, reader, '\t') && std::getline(fields, task.path)) {
            const std::size_t space = reader.find(' ');
            // The id is the text before the first space; a first field that does not start with a
            // number makes stoull throw out of run(). Any reader name other than hash maps to
            // Import.
            task.id = std::stoull(reader.substr(0, space));
            task.reader = reader.substr(space + 1) == "hash" ? PictureReads::Reader::Hash
                                                             : PictureReads::Reader::Import;
            tasks.push_back(task);
        }
    }
    return tasks;
}

// The progress file: each line goes out by one write, under the lock, so
// that the lines are in the order their events happened.
class Progress {
public:
    // O_APPEND puts every write at the end of the file, and O_CLOEXEC keeps the descriptor out of
    // programs this process starts.
    explicit Progress(const std::filesystem::path& path)
        : m_fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644)) {}
    ~Progress() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;
    bool isOpen() const { return m_fd >= 0; }

    void started(std::uint64_t task) {
        const std::lock_guard lock(m_mutex);
        // The time is taken under the lock, so S lines appear in the order of their times.
        write("S\t" + std::to_string(task) + "\t" + std::to_string(monotonicNanoseconds()) + "\n");
    }
    void done(std::uint64_t task, const PictureReads::Read& read) {
        const std::lock_guard lock(m_mutex);
        char figures[96];
        // The buffer holds the three figures with their surrounding tabs; the outcome is appended
        // after them.
        std::snprintf(figures, sizeof figures, "\t%.4f\t%.4f\t%ld\t", read.wallSeconds,
                      read.cpuSeconds, PictureReads::peakKiB());
        write("D\t" + std::to_string(task) + figures + oneField(read.outcome) + "\n");
        // The peak is read and reset under the same lock, so each D line's peak covers all threads
        // since the previous D line.
        PictureReads::resetPeak();
    }

private:
    void write(const std::string& line) {
        // Each line goes out in one call so that lines from different threads do not mix; a failed
        // or short write is not reported.
        [[maybe_unused]] const ssize_t written = ::write(m_fd, line.data(), line.size());
    }

    int m_fd;
    std::mutex m_mutex;
};

}  // namespace

void FuzzBatch::writeList(const std::filesystem::path& list, const std::vector<Task>& tasks) {
    std::ofstream out(list, std::ios::trunc);
    for (const Task& task : tasks) {
        // The reader's name is written in the form that readList() compares with "hash".
        out << task.id << ' ' << PictureReads::name(task.reader) << '\t' << task.path << '\n';
    }
}

int FuzzBatch::run(const std::filesystem::path& list, const std::filesystem::path& progressPath,
                   int threads) {
    const std::vector<Task> tasks = readList(list);
    Progress progress(progressPath);
    if (!progress.isOpen()) {
        std::fprintf(stderr, "picture_fuzz: cannot write %s\n", progressPath.c_str());
        return 1;
    }
    // Reset here so that the first D line's peak starts from this run and not from the process's
    // start.
    PictureReads::resetPeak();
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&] {
            // Each thread claims the next unclaimed index until the list runs out, so every task
            // is read exactly once, by whichever thread claims it.
            for (std::size_t i = next++; i < tasks.size(); i = next++) {
                progress.started(tasks[i].id);
                progress.done(tasks[i].id, PictureReads::read(tasks[i].reader, tasks[i].path));
            }
        });
    }
    for (std::thread& thread : pool) {
        thread.join();
    }
    // Returns 0 once all threads have joined; the result of each read appears only in the progress
    // file.
    return 0;
}

FuzzBatch::Line FuzzBatch::parse(const std::string& text) {
    Line line;
    std::istringstream fields(text);
    std::string event, task, a, b, c;
    // A line without a second tab-separated field, or whose event is not one character, gives
    // event 0.
    if (!std::getline(fields, event, '\t') || !std::getline(fields, task, '\t') ||
        event.size() != 1) {
        return line;
    }
    try {
        line.task = std::stoull(task);
        // An unknown one-letter event, or an S or D line that lacks its fields, keeps event 0 but
        // has its task set.
        if (event == "S" && std::getline(fields, a)) {
            line.startNanoseconds = std::stoll(a);
            line.event = 'S';
        } else if (event == "D" && std::getline(fields, a, '\t') && std::getline(fields, b, '\t') &&
                   std::getline(fields, c, '\t')) {
            line.read.wallSeconds = std::stod(a);
            line.read.cpuSeconds = std::stod(b);
            line.peakKiB = std::stol(c);
            // The outcome is the rest of the line; oneField() has already turned its tabs into
            // spaces, so it arrives whole.
            std::getline(fields, line.read.outcome);
            line.event = 'D';
        }
    } catch (const std::exception&) {
        line.event = 0;
    }
    return line;
}

}  // namespace zul::bench
