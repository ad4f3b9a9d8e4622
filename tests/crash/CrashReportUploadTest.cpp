/*
 * Drives the crash reporter window through a real upload to CollectingServer processes and checks
 * four things: the request the server recorded, the result sheet, whether the log file is left,
 * and the stored last-report date. The fixture writes a fresh log before each case. pressSend,
 * resultSheet and dismissSheet follow the user's path through the window in that order. The tests
 * cover how each kind of answer is judged, failed connections, the set and form of the fields,
 * logs that cannot be read or deleted, the order of many pending logs, and logs that are oversized
 * or change while they are sent.
 */
#include "Shared Code/KTLCrashLogFile.h"
#include "Shared Code/KTLCrashReporter.h"
#include "Shared Code/KTLCrashReporterWindowController.h"
#include "Shared Code/KTLSystemInformation.h"
#include "platform/Log.h"
#include "tests/crash/CollectingServer.h"
#include "tests/crash/CrashReporterFixture.h"
#include "tests/crash/LogCapture.h"
#include "tests/support/ClosedPort.h"
#include "tests/support/RandomStart.h"
#include "tests/support/UnreadableFile.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <iostream>
#include <mutex>
#include <numeric>
#include <random>
#include <vector>

// The upload against a real HTTP server on 127.0.0.1 (collecting_server.py):
// what the request holds, and how each answer of the server ends.

namespace {

using platform::ScriptedAlertPresenter;
using zul::KTLCrashReporter;
using zul::KTLCrashReporterWindowController;
using zul::test::CollectingServer;

constexpr int kGenerousWaitMs = CollectingServer::kGenerousWaitMs;

// The log mixes CR LF, LF, a blank line, control bytes and bytes that are not UTF-8, so only a
// byte-for-byte upload of the crashLog part compares equal.
const QByteArray kLogContent = QByteArrayLiteral(
    "Process: 4242\r\nSignal: SIGSEGV (11)\n\nBacktrace:\n\xff\xfe binary \x01\x02\x03 end");

// The exact texts the result sheet must show; the two "The error was:" texts are informative texts
// of failures.
const QString kAccepted = QStringLiteral("The crash report was successfully submitted.");
const QString kFailed = QStringLiteral("An error occurred while submitting the crash report.");
const QString kUnrecognized =
    QStringLiteral("The error was: Unrecognized response from the server");
const QString kNoAnswerInTime = QStringLiteral("The error was: The server did not answer in time");

// The values of the header field `name`, and where each stands among them.
QList<std::pair<int, QString>> headerField(const QJsonObject& request, const QString& name) {
    // Each entry keeps the field's index among all headers so that callers can check the order of
    // fields. Names match without regard to case, and a repeated field appears once per
    // occurrence, which lets tests demand exactly one.
    QList<std::pair<int, QString>> found;
    const QJsonArray headers = request.value(QStringLiteral("headers")).toArray();
    for (int i = 0; i < headers.size(); ++i) {
        const QJsonArray field = headers[i].toArray();
        if (field[0].toString().compare(name, Qt::CaseInsensitive) == 0) {
            found.append({i, field[1].toString()});
        }
    }
    return found;
}

// The parts of the form by name.
QHash<QString, QJsonObject> formParts(const QJsonObject& request) {
    // A later part with the same name replaces an earlier one in the hash.
    QHash<QString, QJsonObject> parts;
    for (const QJsonValue& part : request.value(QStringLiteral("form"))
                                      .toObject()
                                      .value(QStringLiteral("parts"))
                                      .toArray()) {
        parts.insert(part.toObject().value(QStringLiteral("name")).toString(), part.toObject());
    }
    return parts;
}

QByteArray partBytes(const QJsonObject& part) {
    // The server records part bytes as base64; a missing key decodes to an empty array.
    return QByteArray::fromBase64(part.value(QStringLiteral("base64")).toString().toLatin1());
}

// Types `text` into `widget` key by key, a line feed as Return.
void type(QWidget* widget, const QString& text) {
    // "\n" splits into two empty lines, giving one Return and no characters. An empty text types
    // nothing, and " " types one space.
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0) {
            QTest::keyClick(widget, Qt::Key_Return);
        }
        QTest::keyClicks(widget, lines[i]);
    }
}

class CrashReportUploadTest : public zul::test::CrashReporterFixture {
protected:
    void SetUp() override {
        CrashReporterFixture::SetUp();
        prepareNewLog(kLogContent);
    }

    // Presses Send as the user would; the buttons and the indicator change
    // at once.
    void pressSend(KTLCrashReporterWindowController* controller) {
        // The presenter is cleared first so that resultSheet only sees the alert of this Send.
        m_presenter.clear();
        controller->reportButton()->click();
        // These checks run right after click() and before any event is served, so the buttons and
        // the indicator must change during the click itself.
        for (QPushButton* button : {controller->reportButton(), controller->ignoreButton(),
                                    controller->discardButton()}) {
            EXPECT_FALSE(button->isEnabled());
        }
        EXPECT_TRUE(controller->progressIndicator()->isVisible());
    }

    // The result sheet, once it is up.
    std::optional<ScriptedAlertPresenter::Shown> resultSheet() {
        // Events are served while waiting, so the upload can proceed on this thread. The first
        // alert shown is returned.
        if (!QTest::qWaitFor([this] { return !m_presenter.shown().isEmpty(); }, kGenerousWaitMs)) {
            return std::nullopt;
        }
        return m_presenter.shown().front();
    }

    // Answers the sheet; the window goes, the buttons stay disabled.
    void dismissSheet(KTLCrashReporterWindowController* controller) {
        // The sheet is answered only while the indicator is hidden and the window is still up.
        // After the answer, the window must be gone and Send must stay disabled.
        EXPECT_FALSE(controller->progressIndicator()->isVisible());
        EXPECT_TRUE(controller->isVisible());
        m_presenter.answerSheet(platform::kAlertFirstButtonReturn);
        EXPECT_FALSE(controller->isVisible());
        EXPECT_FALSE(controller->reportButton()->isEnabled());
    }
};

TEST_F(CrashReportUploadTest, OnlyTheExactAnswerOkWithASuccessStatusAcceptsTheReport) {
    // Where the redirects point: a server that would take anything.
    CollectingServer elsewhere;
    ASSERT_TRUE(elsewhere.isListening());
    // The Location defaults to the other server's URL; a given location, such as a bare path, is
    // passed on unchanged.
    const auto redirect = [&elsewhere](int status, const QUrl& location = {}) {
        CollectingServer::Answer answer{status, "ok\n"};
        answer.location = location.isEmpty() ? elsewhere.url() : location;
        return answer;
    };
    // "%1" in a failure: the address of the server that answered.
    const QString redirected =
        QStringLiteral("The error was: The server redirected the report to %1");
    const struct {
        const char* what;
        CollectingServer::Answer answer;
        bool accepted;
        // A failure text defaults to kUnrecognized; a remaining "%1" is later replaced by the
        // address of the server that answered.
        QString failure = kUnrecognized;
    } cases[] = {
        {"ok, status 200", {200, "ok\n", false}, true},
        {"ok, status 201", {201, "ok\n", false}, true},
        {"ok, status 500", {500, "ok\n", false}, false},
        {"ok, status 404", {404, "ok\n", false}, false},
        {"ok, status 403", {403, "ok\n", false}, false},
        {"no line feed", {200, "ok", false}, false},
        {"upper case", {200, "OK\n", false}, false},
        {"CR LF", {200, "ok\r\n", false}, false},
        {"a second line", {200, "ok\nmore", false}, false},
        {"empty", {200, "", false}, false},
        {"not UTF-8", {200, "ok\n\xff", false}, false},
        // A redirect is not followed, with the report or without it.
        {"301", redirect(301), false, redirected.arg(elsewhere.url().toString())},
        {"302", redirect(302), false, redirected.arg(elsewhere.url().toString())},
        {"303", redirect(303), false, redirected.arg(elsewhere.url().toString())},
        {"307", redirect(307), false, redirected.arg(elsewhere.url().toString())},
        {"308", redirect(308), false, redirected.arg(elsewhere.url().toString())},
        {"301 to a path", redirect(301, QUrl(QStringLiteral("/elsewhere"))), false,
         redirected.arg(QStringLiteral("%1/elsewhere"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh log is written for each case, because an accepted case deletes it.
        prepareNewLog(kLogContent);
        CollectingServer server(c.answer);
        ASSERT_TRUE(server.isListening());
        KTLCrashReporterWindowController* controller = showWindow(server.url());
        pressSend(controller);
        // The server records the request in every case, so the report is sent in full before its
        // answer is judged.
        ASSERT_TRUE(server.nextRequest().has_value());

        const auto sheet = resultSheet();
        ASSERT_TRUE(sheet.has_value());
        EXPECT_EQ(sheet->kind, ScriptedAlertPresenter::Shown::Kind::Sheet);
        EXPECT_EQ(sheet->alert.sheetWindow.data(), controller);
        if (c.accepted) {
            EXPECT_EQ(sheet->alert.messageText, kAccepted);
            EXPECT_EQ(sheet->alert.informativeText,
                      QStringLiteral("Thank you for taking the time to help improve ZUL!"));
            // When the report is accepted, the log is deleted and the last-report date becomes the
            // log's modification time.
            EXPECT_FALSE(QFile::exists(m_log));
            EXPECT_EQ(KTLCrashReporter::lastCrashReportDate(*m_defaults), m_logModified);
        } else {
            EXPECT_EQ(sheet->alert.messageText, kFailed);
            EXPECT_EQ(sheet->alert.informativeText,
                      QString(c.failure).replace(
                          QLatin1String("%1"),
                          QStringLiteral("http://127.0.0.1:%1").arg(server.url().port())));
            // A failure keeps the log and leaves the stored date at the fixture's earlier report.
            EXPECT_TRUE(QFile::exists(m_log));
            EXPECT_EQ(KTLCrashReporter::lastCrashReportDate(*m_defaults), m_lastReport);
        }
        dismissSheet(controller);
        // The controllers are deleted so that the next case shows a new window.
        qDeleteAll(controllers());
    }
}

TEST_F(CrashReportUploadTest, AFailedConnectionShowsTheNetworkErrorAndKeepsTheLog) {
    const struct {
        const char* what;
        std::optional<CollectingServer::Answer> server;  // none: nothing listens
    } cases[] = {
        {"connection refused", std::nullopt},
        {"closed without an answer", CollectingServer::Answer{200, "", true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<CollectingServer> server;
        // The URL of a port nothing listens on is used unless a server is given, in which case it
        // is replaced by that server's URL.
        const zul::test::ClosedPort closed;
        ASSERT_NE(closed.port(), 0);
        QUrl url(QStringLiteral("http://127.0.0.1:%1/reports").arg(closed.port()));
        if (c.server) {
            server.emplace(*c.server);
            ASSERT_TRUE(server->isListening());
            url = server->url();
        }
        KTLCrashReporterWindowController* controller = showWindow(url);
        pressSend(controller);
        const auto sheet = resultSheet();
        ASSERT_TRUE(sheet.has_value());
        EXPECT_EQ(sheet->alert.messageText, kFailed);
        EXPECT_TRUE(sheet->alert.informativeText.startsWith(QStringLiteral("The error was: ")));
        EXPECT_GT(sheet->alert.informativeText.size(), QStringLiteral("The error was: ").size());
        // A connection closed without an answer must be reported as a network error, not as an
        // unrecognized answer.
        EXPECT_NE(sheet->alert.informativeText, kUnrecognized);
        // Only the refused connection has a fixed text; for the closed connection, a non-empty
        // reason is all that is required.
        if (!c.server) {
            EXPECT_EQ(sheet->alert.informativeText,
                      QStringLiteral("The error was: Connection refused"));
        }
        EXPECT_TRUE(QFile::exists(m_log));
        EXPECT_EQ(KTLCrashReporter::lastCrashReportDate(*m_defaults), m_lastReport);
        dismissSheet(controller);
        qDeleteAll(controllers());
    }
}

TEST_F(CrashReportUploadTest, TheRequestIsAMultipartPostOfEveryFieldThatMustBeThere) {
    const QStringList facts = {QStringLiteral("machine"),           QStringLiteral("model"),
                               QStringLiteral("physicalMemory"),    QStringLiteral("busFrequency"),
                               QStringLiteral("CPUFrequency"),      QStringLiteral("CPUFamily"),
                               QStringLiteral("CPUType"),           QStringLiteral("CPUSubtype"),
                               QStringLiteral("numberOfCPUs"),      QStringLiteral("physicalCPUs"),
                               QStringLiteral("logicalCPUs"),       QStringLiteral("systemVersion"),
                               QStringLiteral("systemBuildVersion")};
    // The facts this machine offers, as the report reads them.
    QSet<QString> offered;
    QVariantMap factValues;
    {
        // EMAIL is set while the probe window reads its form values; only the system facts are
        // kept, and facts this machine lacks are not expected later.
        qputenv("EMAIL", "x");
        KTLCrashReporterWindowController probe(*m_defaults);
        const QVariantMap values = probe.crashReportFormValues();
        for (const QString& fact : facts) {
            if (values.contains(fact)) {
                offered.insert(fact);
                factValues.insert(fact, values.value(fact));
            }
        }
    }
    // Every later case expects at least the "machine" fact to be sent.
    ASSERT_TRUE(offered.contains(QStringLiteral("machine")));

    // An address is sent only with the switch on and EMAIL set, and comments only when not empty.
    // A lone space or line feed still counts as comments.
    const struct {
        const char* what;
        bool systemInformation, emailSwitch;
        std::optional<QByteArray> email;
        QString comments;
        bool emailSent, commentsSent;
    } cases[] = {
        {"everything", true, true, QByteArray("someone@example.org"),
         QStringLiteral("It crashed when I pressed Scan.\nTwice."), true, true},
        {"switches on, no address, no comments", true, true, std::nullopt, QString(), false, false},
        {"system information off, a blank comment", false, true, QByteArray("someone@example.org"),
         QStringLiteral(" "), true, true},
        {"e-mail off, a line feed as comment", true, false, QByteArray("someone@example.org"),
         QStringLiteral("\n"), false, true},
    };
    // One server serves every case, and each nextRequest takes the next recorded request.
    CollectingServer server;
    ASSERT_TRUE(server.isListening());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        prepareNewLog(kLogContent);
        // Both keys are removed so that each case starts from the default switches instead of the
        // clicks of the previous case.
        m_defaults->removeObjectForKey(
            KTLCrashReporterWindowController::kIncludeAnonymousSystemInformationKey);
        m_defaults->removeObjectForKey(KTLCrashReporterWindowController::kIncludeEmailAddressKey);
        // The cases vary where the address comes from by setting or unsetting EMAIL before the
        // window is shown.
        if (c.email) {
            qputenv("EMAIL", *c.email);
        } else {
            qunsetenv("EMAIL");
        }
        KTLCrashReporterWindowController* controller = showWindow(server.url());
        // A click turns the switch off; the cases never turn a switch on.
        if (!c.systemInformation) {
            controller->findChild<QCheckBox*>(QStringLiteral("includeSystemInformationSwitch"))
                ->click();
        }
        if (!c.emailSwitch) {
            controller->findChild<QCheckBox*>(QStringLiteral("includeEmailAddressSwitch"))->click();
        }
        type(controller->commentsTextView(), c.comments);
        pressSend(controller);
        const std::optional<QJsonObject> request = server.nextRequest();
        ASSERT_TRUE(request.has_value());

        EXPECT_EQ(request->value(QStringLiteral("requestLine")).toString(),
                  QStringLiteral("POST /reports HTTP/1.1"));
        const auto contentType = headerField(*request, QStringLiteral("Content-Type"));
        const auto userAgent = headerField(*request, QStringLiteral("User-Agent"));
        const auto contentLength = headerField(*request, QStringLiteral("Content-Length"));
        // Each of these header fields must appear exactly once; a duplicate or a missing field
        // fails the case.
        ASSERT_EQ(contentType.size(), 1);
        ASSERT_EQ(userAgent.size(), 1);
        ASSERT_EQ(contentLength.size(), 1);
        EXPECT_EQ(contentType[0].second,
                  QStringLiteral("multipart/form-data; boundary=81e29ba4f957efe5916039f587fe3ed7"));
        EXPECT_EQ(userAgent[0].second, QStringLiteral("KTLCrashReporter"));
        // Content-Length must equal the body length the server counted.
        EXPECT_EQ(contentLength[0].second,
                  QString::number(request->value(QStringLiteral("bodyLength")).toInt()));
        // The header indexes must rise in the order Content-Type, User-Agent, Content-Length.
        EXPECT_LT(contentType[0].first, userAgent[0].first);
        EXPECT_LT(userAgent[0].first, contentLength[0].first);

        const QJsonObject form = request->value(QStringLiteral("form")).toObject();
        EXPECT_TRUE(form.value(QStringLiteral("multipart")).toBool());
        // Python's email parser must report no defects in the multipart body.
        EXPECT_TRUE(form.value(QStringLiteral("defects")).toArray().isEmpty());
        const QHash<QString, QJsonObject> parts = formParts(*request);

        // These seven parts are expected whatever the switches and the comments are.
        QSet<QString> expected = {QStringLiteral("systemInformationIncluded"),
                                  QStringLiteral("crashLog"),
                                  QStringLiteral("applicationName"),
                                  QStringLiteral("applicationIdentifier"),
                                  QStringLiteral("applicationVersion"),
                                  QStringLiteral("applicationShortVersion"),
                                  QStringLiteral("date")};
        if (c.systemInformation) {
            expected.unite(offered);
        }
        if (c.emailSent) {
            expected.insert(QStringLiteral("emailAddress"));
        }
        if (c.commentsSent) {
            expected.insert(QStringLiteral("comments"));
        }
        EXPECT_EQ(QSet<QString>(parts.keyBegin(), parts.keyEnd()), expected);

        const auto text = [&parts](const char* name) {
            return parts.value(QString::fromLatin1(name)).value(QStringLiteral("text")).toString();
        };
        // Every part except crashLog must be text/plain in utf-8.
        for (auto it = parts.cbegin(); it != parts.cend(); ++it) {
            if (it.key() != QLatin1String("crashLog")) {
                EXPECT_EQ(it->value(QStringLiteral("contentType")).toString(),
                          QStringLiteral("text/plain"))
                    << it.key().toStdString();
                EXPECT_EQ(it->value(QStringLiteral("charset")).toString(), QStringLiteral("utf-8"));
            }
        }
        EXPECT_EQ(text("systemInformationIncluded"),
                  c.systemInformation ? QStringLiteral("1") : QStringLiteral("0"));
        if (c.systemInformation) {
            for (const QString& fact : offered) {
                if (fact == QLatin1String("CPUFrequency")) {
                    continue;  // the current clock may change between two reads
                }
                // Each sent fact must equal the value the probe read before the cases ran.
                EXPECT_EQ(text(fact.toLatin1().constData()), factValues.value(fact).toString())
                    << fact.toStdString();
            }
        }
        if (c.emailSent) {
            EXPECT_EQ(text("emailAddress"), QString::fromUtf8(*c.email));
        }
        if (c.commentsSent) {
            EXPECT_EQ(text("comments"), c.comments);
        }
        // The crashLog part carries the log's file name and its exact bytes as
        // application/octet-stream.
        const QJsonObject crashLog = parts.value(QStringLiteral("crashLog"));
        EXPECT_EQ(crashLog.value(QStringLiteral("filename")).toString(),
                  QFileInfo(m_log).fileName());
        EXPECT_EQ(crashLog.value(QStringLiteral("contentType")).toString(),
                  QStringLiteral("application/octet-stream"));
        EXPECT_EQ(partBytes(crashLog), kLogContent);
        EXPECT_EQ(text("applicationName"), QStringLiteral("ZUL"));
        EXPECT_EQ(text("applicationIdentifier"), QStringLiteral("org.zul.ZUL"));
        EXPECT_EQ(text("applicationVersion"), QStringLiteral("1.0.0"));
        EXPECT_EQ(text("applicationShortVersion"), QStringLiteral("1.0"));
        EXPECT_FALSE(text("date").isEmpty());

        // Waiting for the sheet lets the upload finish before its controller is deleted.
        ASSERT_TRUE(resultSheet().has_value());
        qDeleteAll(controllers());
    }
}

TEST_F(CrashReportUploadTest, AnAcceptedLogThatCannotBeDeletedIsNotOfferedAgain) {
    CollectingServer server;
    ASSERT_TRUE(server.isListening());
    KTLCrashReporterWindowController* controller = showWindow(server.url());
    const QString folder = QFileInfo(m_log).absolutePath();
    // With the folder at mode 0555, the log can be read and sent but not deleted after the report
    // is accepted.
    ASSERT_EQ(chmod(QFile::encodeName(folder).constData(), 0555), 0);
    QStringList logged;
    std::mutex mutex;
    // The sink may be called from another thread, so the lines are collected under the mutex.
    platform::setLogSink([&](const QString& line) {
        std::lock_guard lock(mutex);
        logged.append(line);
    });
    {
        // The scope is held around Send and the wait, as in the unreadable-log test, so that the
        // folder's mode applies to this thread.
        zul::test::UnreadableFile::ThreadScope noOverride;
        pressSend(controller);
        ASSERT_TRUE(server.nextRequest().has_value());
        const auto sheet = resultSheet();
        ASSERT_TRUE(sheet.has_value());
        EXPECT_EQ(sheet->alert.messageText, kAccepted);
    }
    // The sink and the folder mode are restored before the checks below.
    platform::setLogSink(nullptr);
    chmod(QFile::encodeName(folder).constData(), 0755);

    EXPECT_TRUE(QFile::exists(m_log));
    // The date still advances to the log's modification time, and this alone stops the log from
    // being offered again.
    EXPECT_EQ(KTLCrashReporter::lastCrashReportDate(*m_defaults), m_logModified);
    std::lock_guard lock(mutex);
    // Exactly one error line is expected, naming the log that could not be deleted.
    ASSERT_EQ(logged.size(), 1);
    EXPECT_TRUE(logged.front().startsWith(
        QStringLiteral("KTLCrashReporter error: Unable to delete the submitted crash log "
                       "(ZUL_2024-05-01-100000_host.crash): ")))
        << logged.front().toStdString();

    qDeleteAll(controllers());
    // A new check finds the log still present but shows no window for it.
    KTLCrashReporter::checkForNewCrashes(*m_defaults);
    EXPECT_EQ(shownController(), nullptr);
}

TEST_F(CrashReportUploadTest, AnAnswerWithoutEndIsCutShortAndTheLogStays) {
    using Without = CollectingServer::Answer::Without;
    using namespace std::chrono_literals;
    const struct {
        const char* what;
        Without without;
        // The request's time limit; none: the product's minute, which the
        // answer must not need to end.
        std::optional<std::chrono::milliseconds> timeLimit;
        QString error;
    } cases[] = {
        {"a body without end", Without::EndOfBody, std::nullopt, kUnrecognized},
        {"a byte every 200 ms", Without::Pace, 1s, kNoAnswerInTime},
        {"no answer at all", Without::Answer, 1s, kNoAnswerInTime},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        prepareNewLog(kLogContent);
        // Status 200 with an empty body; only the ending differs between cases.
        CollectingServer server({200, "", false, c.without});
        ASSERT_TRUE(server.isListening());
        KTLCrashReporterWindowController* controller = showWindow(server.url());
        // Pace and Answer get a one-second limit so that they fail quickly as timeouts. EndOfBody
        // runs under the default limit and must be cut off earlier, ending as an unrecognized
        // answer.
        if (c.timeLimit) {
            controller->setRequestTimeLimit(*c.timeLimit);
        }
        pressSend(controller);
        ASSERT_TRUE(server.nextRequest().has_value());

        const auto sheet = resultSheet();
        ASSERT_TRUE(sheet.has_value());
        EXPECT_EQ(sheet->alert.messageText, kFailed);
        EXPECT_EQ(sheet->alert.informativeText, c.error);
        EXPECT_TRUE(QFile::exists(m_log));
        EXPECT_EQ(KTLCrashReporter::lastCrashReportDate(*m_defaults), m_lastReport);
        if (c.without == Without::EndOfBody) {
            // ZUL went long before the server's own limit: what the server
            // could send is what the sockets hold, not what it offered.
            const std::optional<qint64> sent = server.bytesSentBeforeTheClientWent();
            ASSERT_TRUE(sent.has_value());
            EXPECT_LT(*sent, CollectingServer::kEndlessBodyLimit);
        }
        dismissSheet(controller);
        qDeleteAll(controllers());
    }
}

TEST_F(CrashReportUploadTest, ALogThatCannotBeReadAsItsOwnIsNotSentAndStays) {
    // The link case points the log at this file; its content is checked at the end to prove it was
    // neither read into a report nor changed.
    const QString secret = m_dir.filePath(QStringLiteral("secret"));
    {
        QFile file(secret);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("root:secret:19000:0:99999:7:::\n");
    }
    const QString name = QStringLiteral("ZUL_2024-05-01-100000_host.crash");
    const struct {
        const char* what;
        std::function<void(const QString& log)> spoil;  // done to the offered log
        QString why;
        bool logStays;
        bool needsRoot = false;  // to give a file away
    } cases[] = {
        // Mode 000, and the test's thread does without root's power to read
        // it anyway.
        {"unreadable",
         [](const QString& log) { zul::test::UnreadableFile unreadable(log, kLogContent); },
         QStringLiteral("Permission denied"), true},
        {"swapped for a link",
         [&secret](const QString& log) {
             QFile::remove(log);
             EXPECT_TRUE(QFile::link(secret, log));
         },
         QStringLiteral("it is a symbolic link"), true},
        {"swapped for a named pipe",
         [](const QString& log) {
             QFile::remove(log);
             EXPECT_EQ(mkfifo(QFile::encodeName(log).constData(), 0600), 0);
         },
         QStringLiteral("it is a named pipe"), true},
        {"given to another user",
         [](const QString& log) {
             EXPECT_EQ(chown(QFile::encodeName(log).constData(), 12345, 12345), 0);
         },
         QStringLiteral("it is a file of user 12345"), true, true},
        {"gone", [](const QString& log) { QFile::remove(log); },
         QStringLiteral("No such file or directory"), false},
    };
    CollectingServer server;
    ASSERT_TRUE(server.isListening());
    std::string notTried;  // the rows that need root, reported as skipped at the end
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Rows that need root are skipped without it, and their names are collected for the skip
        // message at the end.
        if (c.needsRoot && geteuid() != 0) {
            notTried += std::string(notTried.empty() ? "" : ", ") + c.what;
            continue;
        }
        prepareNewLog(kLogContent);
        KTLCrashReporterWindowController* controller = showWindow(server.url());
        // The log is spoiled after the window has offered it and before Send, so the reporter must
        // check it again when it reads it.
        c.spoil(m_log);
        {
            zul::test::UnreadableFile::ThreadScope noOverride;
            pressSend(controller);
        }
        const auto sheet = resultSheet();
        ASSERT_TRUE(sheet.has_value());
        EXPECT_EQ(sheet->alert.messageText, kFailed);
        // The text names the log file and gives the reason for the case, such as "it is a named
        // pipe".
        EXPECT_EQ(
            sheet->alert.informativeText,
            QStringLiteral("The error was: The crash log %1 cannot be read: %2").arg(name, c.why));
        // lstat does not follow a link, so a link or pipe left at the path counts as staying; only
        // "gone" expects nothing there.
        struct stat facts {};
        EXPECT_EQ(lstat(QFile::encodeName(m_log).constData(), &facts) == 0, c.logStays);
        EXPECT_EQ(KTLCrashReporter::lastCrashReportDate(*m_defaults), m_lastReport);
        dismissSheet(controller);
        qDeleteAll(controllers());
        // Whatever the case left at the log's path is removed before the next case writes its log.
        QFile::remove(m_log);
    }
    QFile secretFile(secret);
    ASSERT_TRUE(secretFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(secretFile.readAll(), "root:secret:19000:0:99999:7:::\n");

    // None of them went to the server: the first report it gets is one
    // whose log could be read.
    prepareNewLog(kLogContent);
    // A readable log sent last must be the first request the server sees, which shows that no
    // spoiled case produced a request.
    pressSend(showWindow(server.url()));
    const std::optional<QJsonObject> request = server.nextRequest();
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(partBytes(formParts(*request).value(QStringLiteral("crashLog"))), kLogContent);
    ASSERT_TRUE(resultSheet().has_value());
    // Skipping only at the end keeps the failures of the rows that did run.
    if (!notTried.empty()) {
        GTEST_SKIP() << "not tried without root: " << notTried;
    }
}

}  // namespace

namespace {

// Peak memory of this process so far, in bytes.
qint64 peakMemory() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // On Linux, ru_maxrss counts kilobytes, so 51200 becomes 52,428,800 bytes. Being a peak, the
    // value never falls, so a difference shows only growth beyond the earlier peak.
    return static_cast<qint64>(usage.ru_maxrss) * 1024;
}

QByteArray contentOf(const QString& path) {
    QFile file(path);
    // A file that cannot be opened yields empty content.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST_F(CrashReportUploadTest, ManyLogsAmongOtherFilesNamedSoAreSentOldestFirstAndNothingElse) {
    // The fixture's log is removed so that only the files written here are candidates.
    ASSERT_TRUE(QFile::remove(m_log));
    const QString folder = userLogFolder();
    // Newer than the last report, as the logs are, and never ZUL's.
    const QStringList others = {
        QStringLiteral("ZULshopping-list.txt"),
        QStringLiteral("ZULdata/holiday.txt"),
        QStringLiteral("ZULdata/ZUL_2024-06-01-000001_host.crash"),
        QStringLiteral("ZULTools_2024-06-01-000002_host.crash"),
        QStringLiteral("ZUL_2024-06-01-000003_host.crash.txt"),
    };
    for (const QString& other : others) {
        // Every other file is dated 5 s after the last report, so only its name or place can
        // exclude it; each file's content is its name.
        writeLog(folder, other, m_lastReport.addSecs(5), other.toUtf8());
    }
    // 120 logs whose names are in no order of their dates.
    constexpr int kLogs = 120;
    std::vector<int> stamps(kLogs);
    // The stamps 100000 to 100119 are shuffled.
    std::iota(stamps.begin(), stamps.end(), 100000);
    std::mt19937 random(zul::test::randomStart());
    std::shuffle(stamps.begin(), stamps.end(), random);
    QStringList byDate;
    for (int i = 0; i < kLogs; ++i) {
        const QString name = QStringLiteral("ZUL_2024-06-02-%1_host.crash").arg(stamps[i]);
        // Log i is dated lastReport + 10 + 10·i seconds, so date order is index order while the
        // names are shuffled. If stamps[0] is 100087, the file ZUL_2024-06-02-100087_host.crash is
        // the oldest.
        writeLog(folder, name, m_lastReport.addSecs(10 + 10 * i), name.toUtf8());
        byDate.append(name);
    }

    QStringList offered, sent;
    CollectingServer server;
    ASSERT_TRUE(server.isListening());
    // The loop allows one more launch than there are logs; once all are sent, that last check
    // shows no window and the loop breaks.
    for (int launch = 0; launch <= kLogs; ++launch) {
        KTLCrashReporter::checkForNewCrashes(*m_defaults);
        KTLCrashReporterWindowController* controller = shownController();
        if (controller == nullptr) {
            break;
        }
        offered.append(QFileInfo(controller->crashLogPath()).fileName());
        controller->setSubmissionURL(server.url());
        pressSend(controller);
        const std::optional<QJsonObject> request = server.nextRequest();
        ASSERT_TRUE(request.has_value());
        const QJsonObject log = formParts(*request).value(QStringLiteral("crashLog"));
        sent.append(log.value(QStringLiteral("filename")).toString());
        // Each log holds its own name, so the bytes show which file was read.
        EXPECT_EQ(partBytes(log), sent.back().toUtf8());
        const auto sheet = resultSheet();
        ASSERT_TRUE(sheet.has_value());
        ASSERT_EQ(sheet->alert.messageText, kAccepted)
            << sheet->alert.informativeText.toStdString();
        qDeleteAll(controllers());
    }

    EXPECT_EQ(offered, byDate);
    EXPECT_EQ(sent, byDate);
    for (const QString& other : others) {
        EXPECT_EQ(contentOf(folder + u'/' + other), other.toUtf8()) << other.toStdString();
    }
    // Of the five other files, the two under ZULdata are not listed here, and the three at the top
    // level remain; all 120 logs were deleted.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 3);
}

TEST_F(CrashReportUploadTest, ALogDatedInTheFutureIsSentLastAndKeepsNoLaterCrashBack) {
    // The log is dated a year ahead, later than any log that follows it.
    const QString future =
        writeLog(userLogFolder(), QStringLiteral("ZUL_2099-01-01-100000_host.crash"),
                 QDateTime::currentDateTimeUtc().addYears(1), kLogContent);
    CollectingServer server;
    ASSERT_TRUE(server.isListening());
    const auto sendWhatIsOffered = [&](const QString& expected) {
        KTLCrashReporter::checkForNewCrashes(*m_defaults);
        KTLCrashReporterWindowController* controller = shownController();
        ASSERT_NE(controller, nullptr);
        EXPECT_EQ(controller->crashLogPath(), expected);
        controller->setSubmissionURL(server.url());
        pressSend(controller);
        ASSERT_TRUE(server.nextRequest().has_value());
        const auto sheet = resultSheet();
        ASSERT_TRUE(sheet.has_value());
        EXPECT_EQ(sheet->alert.messageText, kAccepted);
        qDeleteAll(controllers());
    };

    // The fixture's older log is offered first.
    sendWhatIsOffered(m_log);
    EXPECT_EQ(KTLCrashReporter::lastCrashReportDate(*m_defaults), m_logModified);
    const QDateTime beforeSending = QDateTime::currentDateTimeUtc();
    sendWhatIsOffered(future);
    // After the future log is sent, the stored date is the time of sending, not the log's date a
    // year ahead.
    const auto date = KTLCrashReporter::lastCrashReportDate(*m_defaults);
    ASSERT_TRUE(date.has_value());
    EXPECT_GE(*date, beforeSending);
    EXPECT_LE(*date, QDateTime::currentDateTimeUtc());
    EXPECT_FALSE(QFile::exists(future));

    // The next crash.
    const QString next =
        writeLog(userLogFolder(), QStringLiteral("ZUL_2024-05-02-100000_host.crash"),
                 date->addSecs(1), kLogContent);
    // A crash dated one second after that stored date must still be offered, which it would not be
    // if the future date had been stored.
    sendWhatIsOffered(next);
}

TEST_F(CrashReportUploadTest, ALogHoldingTheBoundaryIsSentWholeAndAddsNoField) {
    const QByteArray boundary = KTLCrashReporterWindowController::kBoundary.toLatin1();
    // The log imitates the request's own boundary, with a fake part named "injected" and a closing
    // delimiter.
    const QByteArray forged = "Process: 4242\r\n--" + boundary +
                              "\r\nContent-Disposition: form-data; name=\"injected\"\r\n\r\n"
                              "yes\r\n--" +
                              boundary + "--\r\nthe rest of the log\n";
    prepareNewLog(forged);
    CollectingServer server;
    ASSERT_TRUE(server.isListening());
    pressSend(showWindow(server.url()));
    const std::optional<QJsonObject> request = server.nextRequest();
    ASSERT_TRUE(request.has_value());

    const auto contentType = headerField(*request, QStringLiteral("Content-Type"));
    ASSERT_EQ(contentType.size(), 1);
    // A log holding kBoundary must make the request use a different boundary.
    EXPECT_NE(contentType[0].second,
              QStringLiteral("multipart/form-data; boundary=") + QString::fromLatin1(boundary));
    const QHash<QString, QJsonObject> parts = formParts(*request);
    // The forged part must not appear as a field; the real date part must still be there, and the
    // log must arrive whole.
    EXPECT_FALSE(parts.contains(QStringLiteral("injected")));
    EXPECT_TRUE(parts.contains(QStringLiteral("date")));
    EXPECT_EQ(partBytes(parts.value(QStringLiteral("crashLog"))), forged);
    const auto sheet = resultSheet();
    ASSERT_TRUE(sheet.has_value());
    EXPECT_EQ(sheet->alert.messageText, kAccepted);
    EXPECT_FALSE(QFile::exists(m_log));
}

TEST_F(CrashReportUploadTest, ALogIsSentUpToItsLimitAndDeletedOnlyWhenItIsUnchanged) {
    constexpr qint64 kLimit = zul::KTLCrashLogFile::kReadLimit;
    // truncate makes a sparse file of 3221225472 bytes that starts with kLogContent, without
    // writing that much.
    constexpr qint64 kSparseSize = 3LL * 1024 * 1024 * 1024;
    const QByteArray replacement(kLogContent.size(), 'r');
    const struct {
        const char* what;
        std::function<void(const QString& log)> before;  // done before Send
        std::function<void(const QString& log)> during;  // done once the log is read
        std::function<bool(const QByteArray& sent)> sentAsExpected;
        bool deleted;
        QByteArray left;  // what the log holds when it stays
    } cases[] = {
        {"a sparse log of 3 GiB",
         [](const QString& log) {
             ASSERT_EQ(truncate(QFile::encodeName(log).constData(), kSparseSize), 0);
         },
         [](const QString&) {},
         [](const QByteArray& sent) {
             // The 200 bytes of slack over the limit leave room for the cut notice, which states
             // the full size and the limit.
             return sent.size() < kLimit + 200 && sent.startsWith(kLogContent) &&
                    sent.endsWith(QStringLiteral("\n--- cut: the crash log has %1 bytes, only "
                                                 "the first %2 are sent ---\n")
                                      .arg(kSparseSize)
                                      .arg(kLimit)
                                      .toUtf8());
         },
         true,
         {}},
        {"appended to while sent", [](const QString&) {},
         [](const QString& log) {
             QFile file(log);
             ASSERT_TRUE(file.open(QIODevice::Append));
             file.write("the tail of the log\n");
         },
         [](const QByteArray& sent) { return sent == kLogContent; }, false,
         kLogContent + "the tail of the log\n"},
        {"replaced while sent by a file of its size and date", [](const QString&) {},
         [&](const QString& log) {
             const QString other = writeLog(QFileInfo(log).absolutePath(), QStringLiteral("other"),
                                            QFileInfo(log).lastModified(), replacement);
             ASSERT_TRUE(std::rename(QFile::encodeName(other).constData(),
                                     QFile::encodeName(log).constData()) == 0);
         },
         [](const QByteArray& sent) { return sent == kLogContent; }, false, replacement},
    };
    CollectingServer server;
    ASSERT_TRUE(server.isListening());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        prepareNewLog(kLogContent);
        c.before(m_log);
        // The date is read again after before(), since truncate changes the modification time.
        m_logModified = QFileInfo(m_log).lastModified();
        KTLCrashReporterWindowController* controller = showWindow(server.url());
        // Memory is measured around the upload, which must not grow by the log's size.
        const qint64 memoryBefore = peakMemory();
        zul::test::LogCapture log;
        pressSend(controller);
        // The change is made right after pressSend returns and before the request is awaited.
        c.during(m_log);
        const std::optional<QJsonObject> request = server.nextRequest();
        ASSERT_TRUE(request.has_value());
        EXPECT_TRUE(
            c.sentAsExpected(partBytes(formParts(*request).value(QStringLiteral("crashLog")))));
        const auto sheet = resultSheet();
        ASSERT_TRUE(sheet.has_value());
        EXPECT_EQ(sheet->alert.messageText, kAccepted);
        // The report was held in memory once or twice, not the log's size.
        EXPECT_LT(peakMemory() - memoryBefore, 256 * 1024 * 1024);

        // The date of the log as it was read, which a log that gained more
        // since has left behind.
        EXPECT_EQ(KTLCrashReporter::lastCrashReportDate(*m_defaults), m_logModified);
        if (c.deleted) {
            EXPECT_FALSE(QFile::exists(m_log));
            // A deleted log must leave nothing in the captured log.
            EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join(u'\n').toStdString();
        } else {
            EXPECT_EQ(contentOf(m_log), c.left);
            // A kept log must produce exactly one line saying that it changed since it was read.
            EXPECT_EQ(log.lines(),
                      QStringList{QStringLiteral("KTLCrashReporter error: Unable to delete the "
                                                 "submitted crash log (%1): it has changed since "
                                                 "it was read")
                                      .arg(QFileInfo(m_log).fileName())});
        }
        qDeleteAll(controllers());
        // The log is removed so that the next case starts without it.
        QFile::remove(m_log);
    }
}

}  // namespace
