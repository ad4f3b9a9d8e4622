#pragma once

#include <QObject>

#include <memory>

namespace platform {
class UserDefaults;
}

namespace zul {

class AppDelegate;
class MainWindow;

// What the platform's application object does for ZUL: it makes the delegate
// (which reads its options), loads the main window (which sends the delegate
// awakeFromNib), shows the window, sends applicationDidFinishLaunching (whose
// crash report window thus opens in front of it, with the focus) and from
// then on sends applicationDidBecomeActive at every activation, the
// first one included. An activation is the application state turning to
// active, which follows the focus window where the platform keeps no state of
// its own. Main thread only; a QApplication must exist.
class Application : public QObject {
    Q_OBJECT

public:
    // `defaults` (the standard user defaults when null) must outlive it.
    explicit Application(platform::UserDefaults* defaults = nullptr);
    ~Application() override;

    AppDelegate& delegate() { return *m_delegate; }
    MainWindow& window() { return *m_window; }

    void finishLaunching();
    // Shows the main window in front, as a second start of ZUL asks.
    void bringToFront();
    // Runs the event loop until the user quits; then ends the runs still
    // in progress and waits for them. Returns the loop's exit status.
    int exec();

private:
    void stateChanged(Qt::ApplicationState state);

    std::unique_ptr<AppDelegate> m_delegate;
    std::unique_ptr<MainWindow> m_window;
};

}  // namespace zul
