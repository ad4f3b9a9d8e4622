#include "Shared Code/KTLCrashReporter.h"
#include "Shared Code/KTLCrashReporterWindowController.h"
#include "app/Application.h"
#include "app/MainWindow.h"
#include "platform/Log.h"
#include "tests/crash/CrashReporterFixture.h"

#include <gtest/gtest.h>

#include <mutex>

// The crash-log check as the last step of start-up: whatever it raises is
// logged once, and ZUL starts all the same.

namespace {

using zul::KTLCrashReporter;
using zul::test::InfoPlistBundle;

class CrashReportingStartUpTest : public zul::test::CrashReporterFixture {
protected:
    void SetUp() override {
        CrashReporterFixture::SetUp();
        qputenv("DBUS_SYSTEM_BUS_ADDRESS",
                (QStringLiteral("unix:path=") + m_dir.filePath(QStringLiteral("no-bus"))).toUtf8());
        prepareNewLog();
    }
};

TEST_F(CrashReportingStartUpTest, ACrashReporterThatCannotWorkIsLoggedAndStartUpGoesOn) {
    const struct {
        const char* what;
        std::optional<QString> address;  // none: no address anywhere
        QString logged;                  // empty: the window is offered
    } cases[] = {
        {"no address", std::nullopt,
         QStringLiteral("Missing KTLCrashReporterCrashSubmissionURL: You must specify the URL for "
                        "crash log submission as the KTLCrashReporterCrashSubmissionURL in either "
                        "Info.plist or the user defaults!")},
        {"no URL", QStringLiteral("http://exa mple.org/%zz"),
         QStringLiteral("Crash reports cannot be offered: Invalid parameter not satisfying: nil "
                        "!= submissionURL")},
        {"an address", QStringLiteral("http://127.0.0.1:9/reports"), QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QVariantMap info = InfoPlistBundle::zulInfo();
        info.remove(KTLCrashReporter::kCrashSubmissionURLKey);
        if (c.address) {
            info.insert(KTLCrashReporter::kCrashSubmissionURLKey, *c.address);
        }
        useInfo(info);
        QStringList logged;
        std::mutex mutex;
        platform::setLogSink([&](const QString& line) {
            std::lock_guard lock(mutex);
            logged.append(line);
        });
        {
            zul::Application application(m_defaults.get());
            application.finishLaunching();
            EXPECT_TRUE(application.window().isVisible());
            if (c.logged.isEmpty()) {
                ASSERT_NE(shownController(), nullptr);
                EXPECT_EQ(shownController()->crashLogPath(), m_log);
            } else {
                EXPECT_TRUE(controllers().isEmpty());
            }
        }
        platform::setLogSink(nullptr);
        if (!c.logged.isEmpty()) {
            std::lock_guard lock(mutex);
            EXPECT_EQ(logged.count(c.logged), 1) << logged.join(u'\n').toStdString();
        }
        qDeleteAll(controllers());
    }
}

}  // namespace
