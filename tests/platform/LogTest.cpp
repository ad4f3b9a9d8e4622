/*
 * Tests platform::log. It checks the line shape on standard error and that a sink set with
 * setLogSink sees every text and may log from inside itself. It also checks that lines from many
 * threads never interleave, and that a line logged inside PictureDecoder::QuietScope still reaches
 * stderr while other writes there do not. StderrCapture replaces descriptor 2 with a temporary
 * file for its lifetime, so a test can read back exactly what was written.
 */
#include "platform/Log.h"

#include "platform/PictureDecoder.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryFile>

#include <gtest/gtest.h>

#include <unistd.h>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Sends what the process writes to stderr into a file while it lives.
class StderrCapture {
public:
    StderrCapture() {
        m_file.open();
        // Output buffered before the capture is flushed to the old stderr, not into the file.
        std::fflush(stderr);
        // The original descriptor is kept so restore can put it back.
        m_saved = dup(STDERR_FILENO);
        dup2(m_file.handle(), STDERR_FILENO);
    }
    ~StderrCapture() { restore(); }

    QStringList lines() {
        // Restoring first flushes everything into the file before it is read. m_saved becomes -1,
        // so the destructor's later restore does nothing.
        restore();
        QFile in(m_file.fileName());
        in.open(QIODevice::ReadOnly);
        // SkipEmptyParts drops the empty piece after the final newline, so one written line counts
        // as one.
        return QString::fromUtf8(in.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private:
    void restore() {
        if (m_saved >= 0) {
            std::fflush(stderr);
            dup2(m_saved, STDERR_FILENO);
            close(m_saved);
            m_saved = -1;
        }
    }

    QTemporaryFile m_file;
    int m_saved = -1;
};

TEST(LogTest, WritesOneTimestampedLineWithTheProcessId) {
    StderrCapture capture;
    // The text holds % and a colon, and must come out verbatim, %s included.
    platform::log(QStringLiteral("Library at file:///tmp/x 100%s"));
    const QStringList lines = capture.lines();
    ASSERT_EQ(lines.size(), 1);
    const QRegularExpression shape(
        QStringLiteral(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} ZUL\[(\d+)\] (.*)$)"));
    const auto match = shape.match(lines[0]);
    ASSERT_TRUE(match.hasMatch()) << lines[0].toStdString();
    EXPECT_EQ(match.captured(1).toInt(), getpid());
    EXPECT_EQ(match.captured(2), QStringLiteral("Library at file:///tmp/x 100%s"));
}

TEST(LogTest, SinkGetsEveryTextAndMayLogItself) {
    QStringList seen;
    platform::setLogSink([&seen](const QString& text) {
        seen.append(text);
        if (text == QLatin1String("outer")) {
            platform::log(QStringLiteral("inner"));  // must not lock up
        }
    });
    // The nested inner text reaches the sink as well, after outer.
    platform::log(QStringLiteral("outer"));
    platform::setLogSink(nullptr);
    // With the sink removed, this text is not added to seen.
    platform::log(QStringLiteral("after the sink is gone"));
    EXPECT_EQ(seen, (QStringList{QStringLiteral("outer"), QStringLiteral("inner")}));
}

TEST(LogTest, LinesFromManyThreadsStayWhole) {
    constexpr int kThreads = 8;
    constexpr int kLines = 200;
    StderrCapture capture;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i) {
                platform::log(QStringLiteral("thread %1 line %2 end").arg(t).arg(i));
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    const QStringList lines = capture.lines();
    // 8 threads times 200 lines gives 1600; a torn or merged line would change the count.
    ASSERT_EQ(lines.size(), kThreads * kLines);
    // The pattern is anchored at the end, so a line cut off or joined to another fails it.
    const QRegularExpression whole(QStringLiteral(R"( ZUL\[\d+\] thread \d line \d+ end$)"));
    for (const QString& line : lines) {
        ASSERT_TRUE(whole.match(line).hasMatch()) << line.toStdString();
    }
}

// A decoding thread's chatter is kept off standard error; ZUL's own line
// about the picture, logged on that thread, is not.
TEST(LogTest, ALineLoggedWhileAThreadDecodesIsKept) {
    // The decoder has to be started before a QuietScope is used.
    ASSERT_TRUE(platform::PictureDecoder::start());
    StderrCapture capture;
    {
        const platform::PictureDecoder::QuietScope decoding;
        // A direct stderr write inside the scope stands for a library's chatter and must be
        // dropped.
        std::fputs("a decoding library's message\n", stderr);
        platform::log(QStringLiteral("picture refused"));
    }
    const QStringList lines = capture.lines();
    // Exactly one line is kept, the logged one; the joined text shows what came through if that
    // fails.
    ASSERT_EQ(lines.size(), 1) << lines.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("picture refused"))) << lines[0].toStdString();
}

}  // namespace
