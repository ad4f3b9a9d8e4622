#pragma once

#include <QDialog>

#include <cstdint>
#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;

namespace Ui {
class PreferencesWindow;
}

namespace zul {

class AppDelegate;

// The preferences, loaded from PreferencesWindow.ui: every option of the
// delegate bound both ways (a control's change calls the option's setter; the
// option's change signal sets the control), and the library location with
// its Choose button.
class PreferencesWindow : public QDialog {
    Q_OBJECT

public:
    explicit PreferencesWindow(AppDelegate& delegate, QWidget* parent = nullptr);
    ~PreferencesWindow() override;

    Ui::PreferencesWindow& ui() { return *m_ui; }

    // Where each choice list stands for a stored value, and the value each
    // entry stores. A value with no entry of its own shows the entry that the
    // runs treat it as; one the runs cannot use shows no entry (-1).
    static int hashOptionIndex(std::int64_t option);
    static int propRatingsOptionIndex(std::int64_t option);
    static int propCommentsOptionIndex(std::int64_t option);

private:
    void bindCheckBox(QCheckBox* box, bool (AppDelegate::*get)() const,
                      void (AppDelegate::*set)(bool), void (AppDelegate::*changed)(bool));
    void bindComboBox(QComboBox* box, std::int64_t (AppDelegate::*get)() const,
                      void (AppDelegate::*set)(std::int64_t), void (AppDelegate::*changed)(qint64),
                      int (*indexOf)(std::int64_t));
    void bindLibraryLocation();

    AppDelegate& m_delegate;
    std::unique_ptr<Ui::PreferencesWindow> m_ui;
};

}  // namespace zul
