/*
 * Builds the preferences dialog and ties each control to a delegate property in both directions.
 * Each check box and combo box is bound with the property's getter, setter and change signal, and
 * each combo box also gets a function that maps a stored value to an entry. A user's change calls
 * the setter. The property's change signal reads the getter again and sets the control with its
 * signals blocked, so showing a value never calls the setter back. The library location field only
 * shows the delegate's path, and its button calls changeLibrary.
 */
#include "app/PreferencesWindow.h"

#include "app/AppDelegate.h"
#include "ui_PreferencesWindow.h"

#include <QSignalBlocker>

namespace zul {

PreferencesWindow::PreferencesWindow(AppDelegate& delegate, QWidget* parent)
    : QDialog(parent), m_delegate(delegate), m_ui(std::make_unique<Ui::PreferencesWindow>()) {
    m_ui->setupUi(this);
    bindCheckBox(m_ui->tagAll, &AppDelegate::tagAll, &AppDelegate::setTagAll,
                 &AppDelegate::tagAllChanged);
    bindCheckBox(m_ui->tagUnique, &AppDelegate::tagUnique, &AppDelegate::setTagUnique,
                 &AppDelegate::tagUniqueChanged);
    bindCheckBox(m_ui->tagHashSets, &AppDelegate::tagHashSets, &AppDelegate::setTagHashSets,
                 &AppDelegate::tagHashSetsChanged);
    bindCheckBox(m_ui->autoVozarEZ, &AppDelegate::autoVozarEZ, &AppDelegate::setAutoVozarEZ,
                 &AppDelegate::autoVozarEZChanged);
    bindCheckBox(m_ui->autoTrash, &AppDelegate::autoTrash, &AppDelegate::setAutoTrash,
                 &AppDelegate::autoTrashChanged);
    bindCheckBox(m_ui->propagateRatings, &AppDelegate::propagateRatings,
                 &AppDelegate::setPropagateRatings, &AppDelegate::propagateRatingsChanged);
    bindCheckBox(m_ui->propagateComments, &AppDelegate::propagateComments,
                 &AppDelegate::setPropagateComments, &AppDelegate::propagateCommentsChanged);
    bindComboBox(m_ui->hashOption, &AppDelegate::hashOption, &AppDelegate::setHashOption,
                 &AppDelegate::hashOptionChanged, &PreferencesWindow::hashOptionIndex);
    bindComboBox(m_ui->propRatingsOption, &AppDelegate::propRatingsOption,
                 &AppDelegate::setPropRatingsOption, &AppDelegate::propRatingsOptionChanged,
                 &PreferencesWindow::propRatingsOptionIndex);
    bindComboBox(m_ui->propCommentsOption, &AppDelegate::propCommentsOption,
                 &AppDelegate::setPropCommentsOption, &AppDelegate::propCommentsOptionChanged,
                 &PreferencesWindow::propCommentsOptionIndex);
    bindLibraryLocation();

    // A choice of how to propagate is open only while propagation is on.
    const auto follow = [](QCheckBox* box, QWidget* choice) {
        // Sets the starting state here, because toggled reports only changes made after this
        // connection.
        choice->setEnabled(box->isChecked());
        connect(box, &QCheckBox::toggled, choice, &QWidget::setEnabled);
    };
    follow(m_ui->propagateRatings, m_ui->propRatingsOption);
    follow(m_ui->propagateComments, m_ui->propCommentsOption);
}

PreferencesWindow::~PreferencesWindow() = default;

// 0 automatic, 1 SHA-1, 2 MD5, 3 MD4, 4 MD2, 5 bytes: the entries in order.
int PreferencesWindow::hashOptionIndex(std::int64_t option) {
    // For example, option 3 shows entry 3; option 7 or -1 gives -1, so the box shows no entry, and
    // bindComboBox stores nothing for a negative index.
    return option >= 0 && option <= 5 ? static_cast<int>(option) : -1;
}

// 0 the highest rating; any other value the lowest.
int PreferencesWindow::propRatingsOptionIndex(std::int64_t option) {
    // For example, option 5 shows entry 1, the same entry as any other nonzero value.
    return option == 0 ? 0 : 1;
}

// 0 the highest-rated photos' comments, 1 the lowest-rated ones', any other
// value all comments.
int PreferencesWindow::propCommentsOptionIndex(std::int64_t option) {
    // For example, option 1 shows entry 1, while option 2 or -3 shows entry 2.
    return option == 0 || option == 1 ? static_cast<int>(option) : 2;
}

void PreferencesWindow::bindCheckBox(QCheckBox* box, bool (AppDelegate::*get)() const,
                                     void (AppDelegate::*set)(bool),
                                     void (AppDelegate::*changed)(bool)) {
    AppDelegate* delegate = &m_delegate;
    auto show = [box, delegate, get] {
        // Blocks toggled only until the lambda returns, so showing a delegate value does not echo
        // back into its setter.
        const QSignalBlocker quiet(box);
        box->setChecked((delegate->*get)());
    };
    // The delegate is the context object, so the lambda runs in the delegate's thread, and the
    // connection ends when the delegate is destroyed.
    connect(box, &QCheckBox::toggled, delegate, [delegate, set](bool on) { (delegate->*set)(on); });
    // The box is the receiver, so show runs on the box's thread; a change signal emitted from a
    // worker thread arrives there queued.
    connect(delegate, changed, box, show);
    // Shows the current value once, since the change signal reports only later changes.
    show();
}

// The entry's index is the value it stores; showing a value that has no
// entry of its own changes nothing stored.
void PreferencesWindow::bindComboBox(QComboBox* box, std::int64_t (AppDelegate::*get)() const,
                                     void (AppDelegate::*set)(std::int64_t),
                                     void (AppDelegate::*changed)(qint64),
                                     int (*indexOf)(std::int64_t)) {
    AppDelegate* delegate = &m_delegate;
    auto show = [box, delegate, get, indexOf] {
        const QSignalBlocker quiet(box);
        // An index of -1 clears the selection; the blocker keeps this from reaching the setter.
        box->setCurrentIndex(indexOf((delegate->*get)()));
    };
    connect(box, &QComboBox::currentIndexChanged, delegate, [delegate, set](int index) {
        // The box reports -1 when it has no current entry; that value is skipped, so nothing is
        // stored.
        if (index >= 0) {
            (delegate->*set)(index);
        }
    });
    connect(delegate, changed, box, show);
    show();
}

void PreferencesWindow::bindLibraryLocation() {
    AppDelegate* delegate = &m_delegate;
    QLineEdit* text = m_ui->libraryLocationText;
    // With no library path set, the field is emptied rather than left with old text.
    auto show = [text, delegate] { text->setText(delegate->libraryPath().value_or(QString())); };
    connect(delegate, &AppDelegate::libraryPathChanged, text, show);
    show();
    // The button only starts changeLibrary; the field changes when the delegate emits
    // libraryPathChanged.
    connect(m_ui->changeLibraryButton, &QPushButton::clicked, delegate,
            &AppDelegate::changeLibrary);
}

}  // namespace zul
