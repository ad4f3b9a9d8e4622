#include "app/MainWindow.h"

#include "app/AppDelegate.h"
#include "platform/UserDefaults.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>

namespace {

using zul::AppDelegate;
using zul::MainWindow;

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        qputenv("DBUS_SYSTEM_BUS_ADDRESS",
                (QStringLiteral("unix:path=") + m_dir.filePath(QStringLiteral("no-bus"))).toUtf8());
        m_defaults =
            std::make_unique<platform::UserDefaults>(m_dir.filePath(QStringLiteral("d.ini")));
        m_delegate = std::make_unique<AppDelegate>(m_defaults.get());
        m_window = std::make_unique<MainWindow>(*m_delegate);
        m_window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
    }

    void TearDown() override {
        m_window.reset();
        m_delegate.reset();
    }

    template <typename T>
    T* widget(const char* name) {
        return m_window->findChild<T*>(QString::fromLatin1(name));
    }

    QTemporaryDir m_dir;
    std::unique_ptr<platform::UserDefaults> m_defaults;
    std::unique_ptr<AppDelegate> m_delegate;
    std::unique_ptr<MainWindow> m_window;
};

TEST_F(MainWindowTest, ShowsEveryPartOfARunUnderItsOwnName) {
    for (const char* name :
         {"infoText", "processingText", "currentText", "totalText", "fileAText", "fileBText",
          "etaString", "hashDuplicateCount", "originalCount", "trashedCount",
          "filenameDuplicateCount", "dateDuplicateCount", "fileSizeDupeCount", "similarCount",
          "selectionCount", "libraryCount"}) {
        EXPECT_NE(widget<QLabel>(name), nullptr) << name;
    }
    EXPECT_NE(widget<QProgressBar>("progressIndicator"), nullptr);
    EXPECT_NE(widget<QWidget>("startButtonsArea"), nullptr);
    EXPECT_NE(widget<QWidget>("infoTextViewArea"), nullptr);
    EXPECT_EQ(widget<QPushButton>("pauseButton")->text(), QStringLiteral("&Pause"));
    EXPECT_EQ(widget<QPushButton>("cancelButton")->text(), QStringLiteral("&Cancel"));
}

TEST_F(MainWindowTest, FieldsFollowValuesSentFromAWorker) {
    const struct {
        const char* label;
        std::function<void(AppDelegate&)> send;
        QString shown;
    } cases[] = {
        {"processingText", [](AppDelegate& d) { d.setProcessingText(QStringLiteral("Hashing")); },
         QStringLiteral("Hashing")},
        {"currentText", [](AppDelegate& d) { d.cfgCurrentText(QStringLiteral("12")); },
         QStringLiteral("12")},
        {"totalText", [](AppDelegate& d) { d.cfgTotalText(1200); }, QStringLiteral("1200")},
        {"fileAText", [](AppDelegate& d) { d.cfgFileAText(QStringLiteral("a.jpg")); },
         QStringLiteral("a.jpg")},
        {"fileBText", [](AppDelegate& d) { d.setFileBText(QStringLiteral("b.jpg")); },
         QStringLiteral("b.jpg")},
        {"hashDuplicateCount", [](AppDelegate& d) { d.setHashDuplicateCount(3); },
         QStringLiteral("3")},
        {"originalCount", [](AppDelegate& d) { d.setOriginalCount(4); }, QStringLiteral("4")},
        {"trashedCount", [](AppDelegate& d) { d.setTrashedCount(5); }, QStringLiteral("5")},
        {"filenameDuplicateCount", [](AppDelegate& d) { d.setFilenameDuplicateCount(6); },
         QStringLiteral("6")},
        {"dateDuplicateCount", [](AppDelegate& d) { d.setDateDuplicateCount(7); },
         QStringLiteral("7")},
        {"fileSizeDupeCount", [](AppDelegate& d) { d.setFileSizeDupeCount(8); },
         QStringLiteral("8")},
        {"similarCount", [](AppDelegate& d) { d.setSimilarCount(9); }, QStringLiteral("9")},
        {"selectionCount", [](AppDelegate& d) { d.setSelectionCount(10); }, QStringLiteral("10")},
        {"libraryCount", [](AppDelegate& d) { d.setLibraryCount(11); }, QStringLiteral("11")},
        {"infoText", [](AppDelegate& d) { d.cfgInfoText(QStringLiteral("Loading")); },
         QStringLiteral("Loading")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        QLabel* label = widget<QLabel>(c.label);
        ASSERT_NE(label, nullptr);
        std::thread worker([&] { c.send(*m_delegate); });
        EXPECT_TRUE(QTest::qWaitFor([&] { return label->text() == c.shown; }, 5000))
            << label->text().toStdString();
        worker.join();
    }
}

TEST_F(MainWindowTest, ProgressBarFollowsItsModel) {
    zul::ProgressBarModel& model = m_delegate->progressIndicatorModel();
    QProgressBar* bar = widget<QProgressBar>("progressIndicator");
    const struct {
        const char* what;
        std::function<void()> change;
        int minimum, maximum, value;
    } cases[] = {
        {"quarter",
         [&] {
             model.setMaxValue(200);
             model.setDoubleValue(50);
         },
         0, 10000, 2500},
        {"past the end", [&] { model.setDoubleValue(500); }, 0, 10000, 10000},
        {"busy",
         [&] {
             model.setIndeterminate(true);
             model.startAnimation();
         },
         0, 0, 0},
        {"still", [&] { model.stopAnimation(); }, 0, 10000, 0},
        {"determinate again",
         [&] {
             model.setIndeterminate(false);
             model.setDoubleValue(100);
         },
         0, 10000, 5000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        EXPECT_EQ(bar->minimum(), c.minimum);
        EXPECT_EQ(bar->maximum(), c.maximum);
        EXPECT_EQ(bar->value(), c.value);
    }
}

TEST_F(MainWindowTest, PauseAndCancelButtonsDriveTheRunWhileOneIsInProgress) {
    auto* pause = widget<QPushButton>("pauseButton");
    auto* cancel = widget<QPushButton>("cancelButton");
    EXPECT_FALSE(pause->isEnabled());
    EXPECT_FALSE(cancel->isEnabled());

    m_delegate->prepareForRun();
    EXPECT_TRUE(pause->isEnabled());
    EXPECT_TRUE(cancel->isEnabled());

    QTest::mouseClick(pause, Qt::LeftButton);
    EXPECT_TRUE(m_delegate->paused());
    EXPECT_EQ(widget<QLabel>("etaString")->text(), QStringLiteral("Paused"));

    QTest::mouseClick(cancel, Qt::LeftButton);
    EXPECT_TRUE(m_delegate->cancelled());
    EXPECT_FALSE(m_delegate->paused());
    EXPECT_TRUE(cancel->isChecked());
    EXPECT_TRUE(m_delegate->cancelButton().isOn());

    m_delegate->runComplete();
    EXPECT_FALSE(pause->isEnabled());
    m_delegate->prepareForRun();  // the next run starts with the cancel button off
    EXPECT_FALSE(cancel->isChecked());
    m_delegate->runComplete();
}

}  // namespace
