/*
 * Builds the main window from the MainMenu form and keeps its widgets in step with the
 * AppDelegate. Each label, button, progress bar and tool tip is filled once from the delegate's
 * current value, then refreshed from the delegate's change signals. User actions go the other way:
 * they call the delegate's run, mode and menu methods with the clicked widget as the sender. The
 * preferences window is created here as a child. Its tabs and fields, together with this window,
 * are handed to the delegate as outlets before awakeFromNib is sent.
 */
#include "app/MainWindow.h"

#include "app/AppDelegate.h"
#include "app/PreferencesWindow.h"
#include "ui_MainMenu.h"
#include "ui_PreferencesWindow.h"

#include <algorithm>

namespace zul {
namespace {

// The bar's integer range stands for the model's real one.
constexpr int kBarSteps = 10000;

}  // namespace

// The order matters: the form's widgets must exist before the bindings connect to them, and the
// outlets must be set before awakeFromNib so the delegate finds them filled.
MainWindow::MainWindow(AppDelegate& delegate, QWidget* parent)
    : QMainWindow(parent), m_delegate(delegate), m_ui(std::make_unique<Ui::MainMenu>()) {
    m_ui->setupUi(this);
    m_preferences = new PreferencesWindow(delegate, this);
    bindRunDisplay();
    bindProgressIndicator();
    bindRunButtons();
    bindStartButtons();
    bindMenu();
    bindToolTips();

    Ui::PreferencesWindow& preferences = m_preferences->ui();
    AppDelegate::Outlets outlets;
    outlets.window = this;
    outlets.infoTextView = m_ui->infoTextView;
    outlets.prefTabs = preferences.prefTabs;
    outlets.updateTab = preferences.updateTab;
    outlets.libraryTab = preferences.libraryTab;
    outlets.libraryLocationText = preferences.libraryLocationText;
    m_delegate.setOutlets(outlets);
    m_delegate.awakeFromNib();
}

MainWindow::~MainWindow() = default;

template <typename Signal, typename Text>
void MainWindow::bindText(QLabel* label, Signal changed, Text text) {
    // The label is the connection's context, so the connection ends when the label is destroyed.
    // The immediate refresh shows the delegate's current value without waiting for a change.
    auto refresh = [label, text] { label->setText(text()); };
    connect(&m_delegate, changed, label, refresh);
    refresh();
}

void MainWindow::bindRunDisplay() {
    AppDelegate* d = &m_delegate;
    // Counts are unsigned 64-bit values shown in plain decimal.
    auto number = [](std::uint64_t n) { return QString::number(n); };
    bindText(m_ui->processingText, &AppDelegate::processingTextChanged,
             [d] { return d->processingText(); });
    bindText(m_ui->currentText, &AppDelegate::currentTextChanged, [d] { return d->currentText(); });
    bindText(m_ui->totalText, &AppDelegate::totalTextChanged,
             [d, number] { return number(d->totalText()); });
    // "of N" belongs to a position: before the first run there is none.
    auto showTotal = [this, d] {
        // The caption and number show only once currentText is non-empty; an empty text hides
        // both.
        const bool shown = !d->currentText().isEmpty();
        m_ui->totalCaption->setVisible(shown);
        m_ui->totalText->setVisible(shown);
    };
    connect(d, &AppDelegate::currentTextChanged, this, showTotal);
    showTotal();
    bindText(m_ui->fileAText, &AppDelegate::fileATextChanged, [d] { return d->fileAText(); });
    bindText(m_ui->fileBText, &AppDelegate::fileBTextChanged, [d] { return d->fileBText(); });
    bindText(m_ui->etaString, &AppDelegate::etaStringChanged, [d] { return d->etaString(); });
    bindText(m_ui->hashDuplicateCount, &AppDelegate::hashDuplicateCountChanged,
             [d, number] { return number(d->hashDuplicateCount()); });
    bindText(m_ui->originalCount, &AppDelegate::originalCountChanged,
             [d, number] { return number(d->originalCount()); });
    bindText(m_ui->trashedCount, &AppDelegate::trashedCountChanged,
             [d, number] { return number(d->trashedCount()); });
    bindText(m_ui->filenameDuplicateCount, &AppDelegate::filenameDuplicateCountChanged,
             [d, number] { return number(d->filenameDuplicateCount()); });
    bindText(m_ui->dateDuplicateCount, &AppDelegate::dateDuplicateCountChanged,
             [d, number] { return number(d->dateDuplicateCount()); });
    bindText(m_ui->fileSizeDupeCount, &AppDelegate::fileSizeDupeCountChanged,
             [d, number] { return number(d->fileSizeDupeCount()); });
    bindText(m_ui->similarCount, &AppDelegate::similarCountChanged,
             [d, number] { return number(d->similarCount()); });
    bindText(m_ui->selectionCount, &AppDelegate::selectionCountChanged,
             [d, number] { return number(d->selectionCount()); });
    bindText(m_ui->libraryCount, &AppDelegate::libraryCountChanged,
             [d, number] { return number(d->libraryCount()); });

    // The info text comes from its own model rather than from a delegate signal, so the label
    // follows stringValueChanged directly.
    TextFieldModel* info = &m_delegate.infoText();
    m_ui->infoText->setText(info->stringValue());
    connect(info, &TextFieldModel::stringValueChanged, m_ui->infoText, &QLabel::setText);
}

void MainWindow::bindProgressIndicator() {
    connect(&m_delegate.progressIndicatorModel(), &ProgressBarModel::changed, this,
            &MainWindow::showProgress);
    showProgress();
}

// Indeterminate and animating is Qt's busy bar; indeterminate and still is an
// empty bar; determinate shows the value within the model's range.
void MainWindow::showProgress() {
    const ProgressBarModel& model = m_delegate.progressIndicatorModel();
    QProgressBar* bar = m_ui->progressIndicator;
    if (model.isIndeterminate()) {
        // A range of 0 to 0 makes QProgressBar show its busy animation; 0 to kBarSteps with value
        // 0 shows an empty bar.
        bar->setRange(0, model.isAnimating() ? 0 : kBarSteps);
        bar->setValue(0);
        return;
    }
    const double span = model.maxValue() - model.minValue();
    // Example: a range of 10 to 30 with value 25 gives part 0.75 and a bar value of 7500; a range
    // of zero or less gives 0 rather than dividing by it.
    const double part = span > 0.0 ? (model.doubleValue() - model.minValue()) / span : 0.0;
    bar->setRange(0, kBarSteps);
    // Values outside the model's range are clamped, so 35 within 10 to 30 shows a full bar.
    bar->setValue(static_cast<int>(std::clamp(part, 0.0, 1.0) * kBarSteps));
}

void MainWindow::bindRunButtons() {
    connect(m_ui->pauseButton, &QPushButton::clicked, &m_delegate, &AppDelegate::pauseRun);
    // The button's checked state is stored in the model before cancelRun runs, so the delegate
    // sees the cancel as pressed.
    connect(m_ui->cancelButton, &QPushButton::clicked, this, [this](bool checked) {
        m_delegate.cancelButton().setOn(checked);
        m_delegate.cancelRun();
    });
    ButtonModel* cancel = &m_delegate.cancelButton();
    m_ui->cancelButton->setChecked(cancel->isOn());
    // setChecked does not emit clicked, so changes coming from the model update the button without
    // calling cancelRun again.
    connect(cancel, &ButtonModel::stateChanged, m_ui->cancelButton, &QPushButton::setChecked);

    // Pause and cancel are usable only during a run; the start controls below follow the opposite
    // rule.
    auto enable = [this] {
        const bool running = m_delegate.runInProgress();
        m_ui->pauseButton->setEnabled(running);
        m_ui->cancelButton->setEnabled(running);
    };
    connect(&m_delegate, &AppDelegate::runInProgressChanged, this, enable);
    enable();
}

}  // namespace zul

namespace zul {

void MainWindow::bindStartButtons() {
    const struct {
        QPushButton* button;
        QAction* menuItem;
        void (AppDelegate::*action)(QObject*);
    } starts[] = {
        {m_ui->scanLibraryButton, m_ui->actionScanLibrary, &AppDelegate::libraryMode},
        {m_ui->scanSelectionButton, m_ui->actionScanSelection, &AppDelegate::selectionMode},
        {m_ui->vozarEzButton, m_ui->actionFindSimilar, &AppDelegate::vozarEZMode},
    };
    // Each field is copied into a local because the array ends with this function while the
    // lambdas live on.
    for (const auto& start : starts) {
        AppDelegate* delegate = &m_delegate;
        QPushButton* button = start.button;
        QAction* menuItem = start.menuItem;
        const auto action = start.action;
        // The button or menu item that fired is passed to the delegate's mode method as the
        // sender.
        connect(button, &QPushButton::clicked, delegate,
                [delegate, button, action] { (delegate->*action)(button); });
        connect(menuItem, &QAction::triggered, delegate,
                [delegate, menuItem, action] { (delegate->*action)(menuItem); });
        auto enable = [delegate, button, menuItem] {
            const bool idle = !delegate->runInProgress();
            button->setEnabled(idle);
            menuItem->setEnabled(idle);
        };
        // The button is the context, so this connection ends with the button, although the lambda
        // also touches the menu item.
        connect(delegate, &AppDelegate::runInProgressChanged, button, enable);
        enable();
    }
}

void MainWindow::bindMenu() {
    AppDelegate* delegate = &m_delegate;
    connect(m_ui->actionPreferences, &QAction::triggered, this, &MainWindow::showPreferences);
    // Menu items and the web page button likewise hand their own widget to the delegate as the
    // sender.
    connect(m_ui->actionQuit, &QAction::triggered, delegate,
            [this, delegate] { delegate->quit(m_ui->actionQuit); });
    connect(m_ui->actionWebPage, &QAction::triggered, delegate,
            [this, delegate] { delegate->addWebpage(m_ui->actionWebPage); });
    connect(m_ui->actionTechSupport, &QAction::triggered, delegate,
            [this, delegate] { delegate->techSupport(m_ui->actionTechSupport); });
    connect(m_ui->webPageButton, &QPushButton::clicked, delegate,
            [this, delegate] { delegate->brevant(m_ui->webPageButton); });
}

void MainWindow::showPreferences() {
    m_preferences->show();
    m_preferences->raise();
    m_preferences->activateWindow();
}

void MainWindow::bindToolTips() {
    AppDelegate* d = &m_delegate;
    // Tool tip texts are read afresh from the delegate at construction and each time
    // toolTipsChanged fires.
    auto apply = [this, d] {
        const struct {
            QWidget* control;
            QString text;
        } tips[] = {
            {m_ui->duplicatesDetectedBox, d->duplicatesDetectedBoxToolTip()},
            {m_ui->autoRejectBox, d->autoRejectBoxToolTip()},
            {m_ui->selectionBox, d->selectionBoxToolTip()},
            {m_ui->scanSelectionButton, d->scanSelectionToolTip()},
            {m_ui->vozarEzButton, d->vozarEzSelectionToolTip()},
            {m_ui->libraryBox, d->libraryBoxToolTip()},
            {m_ui->scanLibraryButton, d->scanLibraryToolTip()},
        };
        for (const auto& tip : tips) {
            tip.control->setToolTip(toolTipMarkup(tip.text));
        }
    };
    connect(d, &AppDelegate::toolTipsChanged, this, apply);
    apply();
}

// Plain text shows as one line, however long; as markup it wraps, and
// pre-wrap keeps the text's spaces as they are.
QString MainWindow::toolTipMarkup(const QString& text) {
    // An empty text stays empty, which leaves the control with no tool tip at all.
    if (text.isEmpty()) {
        return text;
    }
    // Escaping first keeps characters such as < and & literal; newlines then become line breaks.
    QString html = text.toHtmlEscaped();
    html.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    return QStringLiteral("<p style=\"white-space:pre-wrap\">") + html + QStringLiteral("</p>");
}

}  // namespace zul
