#pragma once

#include <QMainWindow>

#include <memory>

class QLabel;

namespace Ui {
class MainMenu;
}

namespace zul {

class AppDelegate;

// The application's one window, loaded from MainMenu.ui. It shows what the
// delegate's properties and widget models hold and follows their change
// signals; a change sent from a worker thread reaches the window through a
// queued connection, and each refresh reads the property's current value.
// The Pause and Cancel buttons send pauseRun and cancelRun; both are enabled
// only while a run is in progress.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit MainWindow(AppDelegate& delegate, QWidget* parent = nullptr);
    ~MainWindow() override;

    Ui::MainMenu& ui() { return *m_ui; }

private:
    template <typename Signal, typename Text>
    void bindText(QLabel* label, Signal changed, Text text);
    void bindRunDisplay();
    void bindProgressIndicator();
    void bindRunButtons();
    void showProgress();

    AppDelegate& m_delegate;
    std::unique_ptr<Ui::MainMenu> m_ui;
};

}  // namespace zul
