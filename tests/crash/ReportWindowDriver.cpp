// A stand-in for the user of the real ZUL executable in the end-to-end test.
//
// The test loads this library into ZUL with LD_PRELOAD. When ZUL makes its
// application object, the library queues its first step, which runs as soon
// as the event loop does, that is once start-up (and with it the crash-log
// check) is over. What it then does is told by ZUL_DRIVER_ACTION:
//
//   look   tell whether a crash report window is shown, then quit;
//   crash  tell the same, then make ZUL crash with a segmentation fault;
//   send   tell what the window shows, press Send, tell the result sheet,
//          press its button, tell that the window has gone, then quit.
//
// Each observation is one line appended to the file ZUL_DRIVER_OUTPUT. The
// steps wait on conditions (polled every 50 ms), never on time; the test
// bounds the whole run.

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace {

void note(const QString& line) {
    QFile out(qEnvironmentVariable("ZUL_DRIVER_OUTPUT"));
    if (out.open(QIODevice::WriteOnly | QIODevice::Append)) {
        out.write(line.toUtf8() + '\n');
    }
}

QWidget* reportWindow() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == QLatin1String("KTLCrashReporterWindow") &&
            widget->isVisible()) {
            return widget;
        }
    }
    return nullptr;
}

QMessageBox* sheetOf(QWidget* window) {
    for (QMessageBox* box : window->findChildren<QMessageBox*>()) {
        if (box->isVisible()) {
            return box;
        }
    }
    return nullptr;
}

// Runs `step` every 50 ms until it answers true.
void repeatUntilDone(std::function<bool()> step) {
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, step = std::move(step)] {
        if (step()) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start(50);
}

void crash() {
    volatile int* nowhere = nullptr;
    *nowhere = 1;
}

void send(QWidget* window) {
    window->findChild<QPushButton*>(QStringLiteral("reportButton"))->click();
    repeatUntilDone([window] {
        QMessageBox* sheet = sheetOf(window);
        if (sheet == nullptr) {
            return false;
        }
        note(QStringLiteral("sheet: %1 | %2").arg(sheet->text(), sheet->informativeText()));
        sheet->buttons().front()->click();
        repeatUntilDone([window] {
            if (window->isVisible()) {
                return false;
            }
            note(QStringLiteral("window hidden"));
            QApplication::quit();
            return true;
        });
        return true;
    });
}

void firstStep() {
    const QString action = qEnvironmentVariable("ZUL_DRIVER_ACTION");
    QWidget* window = reportWindow();
    note(QStringLiteral("offered: %1")
             .arg(window != nullptr ? window->windowTitle() : QStringLiteral("none")));
    if (action == QLatin1String("crash")) {
        note(QStringLiteral("crashing"));
        crash();
    }
    if (action == QLatin1String("send") && window != nullptr) {
        send(window);
    } else {
        QApplication::quit();
    }
}

void startDriver() {
    if (qEnvironmentVariableIsEmpty("ZUL_DRIVER_ACTION")) {
        return;
    }
    QTimer::singleShot(0, qApp, firstStep);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(startDriver)
