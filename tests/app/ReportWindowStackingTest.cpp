// The real ZUL executable on an X server of its own (Xvfb, no window
// manager), started with a crash log to offer: once start-up is over, the
// crash report window lies above the main window in the server's stacking
// order and has the input focus. What Qt itself sees is checked by
// CrashReportingStartUpTest; this is what the user sees. Skipped where Xvfb is
// not installed (scripts/install-deps installs it).
#include "Shared Code/KTLCrashReporter.h"
#include "platform/UserDefaults.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <signal.h>
#include <sys/prctl.h>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

constexpr int kGenerousWaitMs = 120000;

// A top-level window as the X server has it.
struct TopLevel {
    xcb_window_t id = XCB_WINDOW_NONE;
    QString name;
    bool viewable = false;
};

// A connection to the X server, for what it knows of the windows.
class XConnection {
public:
    explicit XConnection(const QByteArray& display)
        : m_connection(xcb_connect(display.constData(), nullptr)) {
        if (isOpen()) {
            m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
            m_netWmName = atom("_NET_WM_NAME");
            m_utf8String = atom("UTF8_STRING");
        }
    }
    ~XConnection() { xcb_disconnect(m_connection); }
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;

    bool isOpen() const { return xcb_connection_has_error(m_connection) == 0; }

    // The root window's children, bottom-most first (the server's stacking
    // order).
    std::vector<TopLevel> stackingOrder() {
        std::vector<TopLevel> windows;
        using Tree = std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)>;
        const Tree tree(
            xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, m_root), nullptr),
            &std::free);
        if (!tree) {
            return windows;
        }
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
            windows.push_back({children[i], name(children[i]), viewable(children[i])});
        }
        return windows;
    }

    xcb_window_t focus() {
        using Reply = std::unique_ptr<xcb_get_input_focus_reply_t, decltype(&std::free)>;
        const Reply reply(
            xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr),
            &std::free);
        return reply ? reply->focus : xcb_window_t{XCB_WINDOW_NONE};
    }

private:
    xcb_atom_t atom(const char* name) {
        using Reply = std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)>;
        const Reply reply(
            xcb_intern_atom_reply(
                m_connection,
                xcb_intern_atom(m_connection, 0, static_cast<uint16_t>(strlen(name)), name),
                nullptr),
            &std::free);
        return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    }

    QString name(xcb_window_t window) {
        using Reply = std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)>;
        const Reply reply(
            xcb_get_property_reply(
                m_connection,
                xcb_get_property(m_connection, 0, window, m_netWmName, m_utf8String, 0, 1024),
                nullptr),
            &std::free);
        if (!reply) {
            return {};
        }
        return QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(reply.get())),
                                 xcb_get_property_value_length(reply.get()));
    }

    bool viewable(xcb_window_t window) {
        using Reply = std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)>;
        const Reply reply(
            xcb_get_window_attributes_reply(
                m_connection, xcb_get_window_attributes(m_connection, window), nullptr),
            &std::free);
        return reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
    }

    xcb_connection_t* m_connection;
    xcb_window_t m_root = XCB_WINDOW_NONE;
    xcb_atom_t m_netWmName = XCB_ATOM_NONE;
    xcb_atom_t m_utf8String = XCB_ATOM_NONE;
};

// Where ZUL's two windows stand, as one line to show when they stand wrong.
struct Arrangement {
    int mainWindow = -1;    // index in the stacking order, -1: not viewable
    int reportWindow = -1;  // likewise
    bool reportHasFocus = false;
    QString described;

    bool reportInFrontWithFocus() const {
        return mainWindow >= 0 && reportWindow > mainWindow && reportHasFocus;
    }
};

Arrangement arrangement(XConnection& x) {
    const std::vector<TopLevel> windows = x.stackingOrder();
    const xcb_window_t focus = x.focus();
    Arrangement seen;
    seen.described = QStringLiteral("bottom to top:");
    for (int i = 0; i < static_cast<int>(windows.size()); ++i) {
        const TopLevel& window = windows[static_cast<size_t>(i)];
        seen.described +=
            QStringLiteral(" [%1%2%3]")
                .arg(window.name, window.viewable ? QString() : QStringLiteral(" hidden"),
                     window.id == focus ? QStringLiteral(" focus") : QString());
        if (!window.viewable) {
            continue;
        }
        if (window.name == QLatin1String("ZUL")) {
            seen.mainWindow = i;
        } else if (window.name.startsWith(QLatin1String("Crash Reporter: "))) {
            seen.reportWindow = i;
            seen.reportHasFocus = window.id == focus;
        }
    }
    return seen;
}

// A process that ends with the test, also when the test is killed.
void startTied(QProcess& process, const QString& program, const QStringList& arguments) {
    process.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
    process.start(program, arguments);
}

void stop(QProcess& process) {
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(kGenerousWaitMs);
    }
}

TEST(ReportWindowStackingTest, OnAnXServerTheReportWindowEndsStartUpInFrontWithTheFocus) {
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty()) {
        GTEST_SKIP() << "no Xvfb on PATH: the window system's view is not tried";
    }
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    for (const char* folder : {"config", "data/Logs/DiagnosticReports", "run"}) {
        ASSERT_TRUE(QDir(home.path()).mkpath(QLatin1String(folder)));
    }
    {
        platform::UserDefaults defaults(home.filePath(QStringLiteral("config/org.zul.ZUL.ini")));
        defaults.setBool(QStringLiteral("moveToApplicationsFolderAlertSuppress"), true);
        defaults.setObject(zul::KTLCrashReporter::kCrashSubmissionURLKey,
                           QStringLiteral("http://127.0.0.1:9/reports"));
        zul::KTLCrashReporter::setLastCrashReportDate(
            defaults, QDateTime::currentDateTimeUtc().addSecs(-3600));
    }
    QFile log(home.filePath(
        QStringLiteral("data/Logs/DiagnosticReports/ZUL_2024-05-01-100000_host.crash")));
    ASSERT_TRUE(log.open(QIODevice::WriteOnly));
    log.write("Signal: SIGSEGV (11)\n");
    log.close();

    // The server picks a free display and tells it once it takes clients.
    QProcess server;
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    startTied(server, xvfb,
              {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
               QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
               QStringLiteral("1280x1024x24")});
    QByteArray displayNumber;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            displayNumber += server.readAllStandardOutput();
            return displayNumber.contains('\n') || server.state() == QProcess::NotRunning;
        },
        kGenerousWaitMs));
    ASSERT_TRUE(displayNumber.endsWith('\n')) << "Xvfb did not start";
    const QByteArray display = ':' + displayNumber.trimmed();

    QProcess zul;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("run")));
    const QString noBus = QStringLiteral("unix:path=") + home.filePath(QStringLiteral("no-bus"));
    env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), noBus);
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), noBus);
    zul.setProcessEnvironment(env);
    zul.setProcessChannelMode(QProcess::ForwardedChannels);
    startTied(zul, QStringLiteral(ZUL_TEST_BUNDLE_MACOS_DIR "/ZUL"), {});
    ASSERT_TRUE(zul.waitForStarted(kGenerousWaitMs)) << zul.errorString().toStdString();

    XConnection x(display);
    ASSERT_TRUE(x.isOpen());
    // The main window comes up first and takes the focus; the report window
    // comes up above it and takes the focus from it. Before the fault was
    // mended they came the other way round, and this never held.
    Arrangement seen;
    const bool inFront = QTest::qWaitFor(
        [&] {
            seen = arrangement(x);
            return seen.reportInFrontWithFocus() || zul.state() == QProcess::NotRunning;
        },
        kGenerousWaitMs);
    EXPECT_TRUE(inFront && seen.reportInFrontWithFocus()) << seen.described.toStdString();
    EXPECT_EQ(zul.state(), QProcess::Running);

    stop(zul);
    stop(server);
}

}  // namespace
