#pragma once

#include <QMainWindow>

#include <memory>

class QLabel;
class QWidget;

namespace Ui {
class MainMenu;
}

namespace zul {

class AppDelegate;
class PreferencesWindow;

// The application's one window, loaded from MainMenu.ui, with its
// preferences (PreferencesWindow.ui). Once loaded it hands the delegate its
// outlets and sends it awakeFromNib. It shows what the delegate's properties
// and widget models hold and follows their change signals; a change sent
// from a worker thread reaches the window through a queued connection, and
// each refresh reads the property's current value.
//
// The start buttons (and their menu items) send libraryMode, selectionMode
// and vozarEZMode and are enabled only while no run is in progress; Pause and
// Cancel send pauseRun and cancelRun and are enabled only while one is.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit MainWindow(AppDelegate& delegate, QWidget* parent = nullptr);
    ~MainWindow() override;

    Ui::MainMenu& ui() { return *m_ui; }
    PreferencesWindow& preferences() { return *m_preferences; }

    // Shows the preferences in front.
    void showPreferences();

    // A tool tip as the window shows it: the text wrapped, its line breaks
    // kept.
    static QString toolTipMarkup(const QString& text);

private:
    template <typename Signal, typename Text>
    void bindText(QLabel* label, Signal changed, Text text);
    void bindRunDisplay();
    void bindProgressIndicator();
    void bindRunButtons();
    void bindStartButtons();
    void bindMenu();
    void bindToolTips();
    void showProgress();

    AppDelegate& m_delegate;
    std::unique_ptr<Ui::MainMenu> m_ui;
    PreferencesWindow* m_preferences = nullptr;
};

}  // namespace zul
