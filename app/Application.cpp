#include "app/Application.h"

#include "app/AppDelegate.h"
#include "app/MainWindow.h"

#include <QApplication>

namespace zul {

Application::Application(platform::UserDefaults* defaults)
    : m_delegate(std::make_unique<AppDelegate>(defaults)),
      m_window(std::make_unique<MainWindow>(*m_delegate)) {}

Application::~Application() {
    m_delegate->waitForRuns();
    m_window.reset();
    m_delegate.reset();
}

void Application::finishLaunching() {
    // The window is up before launching finishes, so that what launching
    // offers last (a crash report) opens above it and keeps the focus.
    m_window->show();
    m_window->activateWindow();
    m_delegate->applicationDidFinishLaunching();
    connect(qApp, &QGuiApplication::applicationStateChanged, this, &Application::stateChanged);
    // Already active (the state changed before anyone listened): this is the
    // first activation.
    if (QGuiApplication::applicationState() == Qt::ApplicationActive) {
        m_delegate->applicationDidBecomeActive();
    }
}

void Application::bringToFront() {
    m_window->setWindowState(m_window->windowState() & ~Qt::WindowMinimized);
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void Application::stateChanged(Qt::ApplicationState state) {
    if (state == Qt::ApplicationActive) {
        m_delegate->applicationDidBecomeActive();
    }
}

int Application::exec() {
    const int status = QApplication::exec();
    m_delegate->applicationWillTerminate();
    m_delegate->waitForRuns();
    return status;
}

}  // namespace zul
