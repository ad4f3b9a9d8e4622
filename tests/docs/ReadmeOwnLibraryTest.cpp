// The README's commands for an own library, taken out of README.md itself and
// run as a new user would paste them: each in a new shell at the project's
// root, with a fresh home, no XDG folders set and the build's programs on no
// PATH, with a folder of pictures where the README names ~/Pictures/Holiday.
#include "platform/SingleInstance.h"
#include "platform/UserDefaults.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/TestPictures.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

#include <signal.h>
#include <unistd.h>

namespace {

constexpr int kPatience = 120000;
constexpr int kPollMilliseconds = 100;

const QString kBeginMarker = QStringLiteral("<!-- own-library commands -->");
const QString kEndMarker = QStringLiteral("<!-- end of own-library commands -->");
// The command that starts ZUL; it runs until ZUL quits.
const QString kStartCommand = QStringLiteral("scripts/zul");

// The lines of the fenced code blocks between the two markers, in order.
QStringList ownLibraryCommands(const QString& readmePath) {
    QFile file(readmePath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return {};
    }
    const QString text = QString::fromUtf8(file.readAll());
    const qsizetype begin = text.indexOf(kBeginMarker);
    const qsizetype end = text.indexOf(kEndMarker);
    if (begin < 0 || end < begin) {
        return {};
    }
    QStringList commands;
    bool inFence = false;
    const QString between = text.mid(begin, end - begin);
    for (const QString& line : between.split(QLatin1Char('\n'))) {
        if (line.trimmed().startsWith(QStringLiteral("```"))) {
            inFence = !inFence;
        } else if (inFence && !line.trimmed().isEmpty()) {
            commands.append(line.trimmed());
        }
    }
    return commands;
}

bool startsZul(const QString& command) {
    return command == kStartCommand || command.startsWith(kStartCommand + QLatin1Char(' '));
}

class ReadmeOwnLibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_base.isValid());
        m_home = m_base.path() + QStringLiteral("/home");
        const QString runtime = m_base.path() + QStringLiteral("/run");
        ASSERT_TRUE(QDir().mkpath(m_home));
        ASSERT_TRUE(QDir().mkpath(runtime));
        ASSERT_TRUE(QFile::setPermissions(
            runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));

        m_environment = QProcessEnvironment::systemEnvironment();
        // A new user's shell: XDG folders at their defaults under the fresh
        // home, no display and no session bus of the developer's, and the
        // bundle's programs on no PATH.
        for (const char* name :
             {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "DISPLAY",
              "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"}) {
            m_environment.remove(QLatin1String(name));
        }
        QStringList path = m_environment.value(QStringLiteral("PATH")).split(QLatin1Char(':'));
        path.removeAll(QStringLiteral(ZUL_TEST_BUNDLE_MACOS_DIR));
        m_environment.insert(QStringLiteral("PATH"), path.join(QLatin1Char(':')));
        m_environment.insert(QStringLiteral("HOME"), m_home);
        m_environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        m_environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // The build this test belongs to, in place of the set-up command's.
        m_environment.insert(QStringLiteral("ZUL_BUILD_DIR"), QStringLiteral(ZUL_TEST_BUILD_DIR));
    }

    void TearDown() override {
        if (m_zul.state() != QProcess::NotRunning) {
            endGroup(m_zul, SIGKILL);
        }
    }

    void makePictures() {
        const QString folder = m_home + QStringLiteral("/Pictures/Holiday");
        ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/Hills")));
        zul::test::TestPictures::writePattern(folder + QStringLiteral("/Beach.jpg"), 120, 80, 1);
        zul::test::TestPictures::writePattern(folder + QStringLiteral("/Harbour.png"), 96, 64, 2);
        zul::test::TestPictures::writePattern(folder + QStringLiteral("/Hills/Sunset.jpg"), 80, 120,
                                              3);
        m_pictures = {QStringLiteral("Beach.jpg"), QStringLiteral("Harbour.png"),
                      QStringLiteral("Sunset.jpg")};
    }

    // Each command in a shell of its own, in its own process group so that
    // what it starts can be ended with it.
    void startShell(QProcess& process, const QString& command) {
        process.setProcessEnvironment(m_environment);
        process.setWorkingDirectory(QStringLiteral(ZUL_TEST_SOURCE_DIR));
        process.setChildProcessModifier([] { ::setsid(); });
        process.start(QStringLiteral("bash"), {QStringLiteral("-c"), command});
        ASSERT_TRUE(process.waitForStarted(kPatience)) << process.errorString().toStdString();
    }

    void run(const QString& command) {
        QProcess shell;
        startShell(shell, command);
        ASSERT_TRUE(shell.waitForFinished(kPatience))
            << "\"" << command.toStdString() << "\" did not end in time";
        m_lastOutput = QString::fromUtf8(shell.readAllStandardOutput());
        EXPECT_EQ(shell.exitStatus(), QProcess::NormalExit) << command.toStdString();
        EXPECT_EQ(shell.exitCode(), 0)
            << "\"" << command.toStdString() << "\" failed:\n"
            << m_lastOutput.toStdString() << shell.readAllStandardError().toStdString();
    }

    // ZUL is up once it answers a later start: its launch (the counts read
    // from the open library) is over and its event loop runs. Then it is
    // ended, as the window cannot be closed from here.
    void startAndEndZul(const QString& command) {
        startShell(m_zul, command);
        const QString bundle = QFileInfo(QStringLiteral(ZUL_TEST_BUNDLE_PATH)).canonicalFilePath();
        const QByteArray testRuntime = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", m_environment.value(QStringLiteral("XDG_RUNTIME_DIR")).toUtf8());
        const platform::SingleInstance laterStart(
            platform::SingleInstance::socketPath(bundle, settingsFile()));
        qputenv("XDG_RUNTIME_DIR", testRuntime);

        // Asked again until it answers, or ends, or the patience is out.
        const QDeadlineTimer patience(kPatience);
        bool answered = false;
        while (!answered && !patience.hasExpired() && !m_zul.waitForFinished(kPollMilliseconds)) {
            answered = laterStart.handOverToRunningCopy(0);
        }
        ASSERT_EQ(m_zul.state(), QProcess::Running)
            << "\"" << command.toStdString() << "\" ended with status " << m_zul.exitCode() << ":\n"
            << m_zul.readAllStandardError().toStdString();
        EXPECT_TRUE(answered) << "ZUL started by \"" << command.toStdString()
                              << "\" did not answer within " << kPatience << " ms";
        endGroup(m_zul, SIGTERM);
    }

    void endGroup(QProcess& process, int signal) {
        ::kill(-static_cast<pid_t>(process.processId()), signal);
        EXPECT_TRUE(process.waitForFinished(kPatience)) << "ZUL did not end on its signal";
    }

    // What the README says to answer at a start from the build folder, with
    // "Do not show this message again" ticked: the offer is a modal alert
    // that nothing could answer in this headless start.
    void answerMoveOfferBeforehand() {
        platform::UserDefaults(settingsFile())
            .setBool(QStringLiteral("moveToApplicationsFolderAlertSuppress"), true);
    }

    // Where ZUL keeps its settings when XDG_CONFIG_HOME is not set.
    QString settingsFile() const { return m_home + QStringLiteral("/.config/org.zul.ZUL.ini"); }

    QTemporaryDir m_base{QDir::tempPath() + QStringLiteral("/zul-readme-XXXXXX")};
    QString m_home;
    QProcessEnvironment m_environment;
    QStringList m_pictures;
    QString m_lastOutput;
    QProcess m_zul;
};

TEST_F(ReadmeOwnLibraryTest, TheCommandsMakeALibraryOfThePicturesAndStartZulOnIt) {
    const QStringList commands =
        ownLibraryCommands(QStringLiteral(ZUL_TEST_SOURCE_DIR "/README.md"));
    ASSERT_FALSE(commands.isEmpty())
        << "README.md has no fenced commands between \"" << kBeginMarker.toStdString()
        << "\" and \"" << kEndMarker.toStdString() << "\"";
    ASSERT_TRUE(std::any_of(commands.begin(), commands.end(), startsZul))
        << "the README's own-library commands do not start ZUL with "
        << kStartCommand.toStdString();
    const QString lastList = [&] {
        for (auto it = commands.rbegin(); it != commands.rend(); ++it) {
            if (it->contains(QRegularExpression(QStringLiteral("\\bphotolibrary list\\b")))) {
                return *it;
            }
        }
        return QString();
    }();
    ASSERT_FALSE(lastList.isEmpty()) << "the README's own-library commands list no photos";
    ASSERT_TRUE(commands.join(QLatin1Char('\n')).contains(QStringLiteral("~/Pictures/Holiday")))
        << "the README's own-library commands import no ~/Pictures/Holiday";
    makePictures();
    answerMoveOfferBeforehand();

    for (const QString& command : commands) {
        SCOPED_TRACE(command.toStdString());
        if (startsZul(command)) {
            startAndEndZul(command);
        } else {
            run(command);
        }
        if (HasFatalFailure()) {
            return;
        }
        if (command == lastList) {
            for (const QString& picture : m_pictures) {
                EXPECT_TRUE(m_lastOutput.contains(QStringLiteral("  %1  ").arg(picture)))
                    << "\"" << command.toStdString() << "\" does not list " << picture.toStdString()
                    << ":\n"
                    << m_lastOutput.toStdString();
            }
        }
    }
}

}  // namespace
