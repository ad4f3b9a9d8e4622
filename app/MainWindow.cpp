#include "app/MainWindow.h"

#include "app/AppDelegate.h"
#include "ui_MainMenu.h"

#include <algorithm>

namespace zul {
namespace {

// The bar's integer range stands for the model's real one.
constexpr int kBarSteps = 10000;

}  // namespace

MainWindow::MainWindow(AppDelegate& delegate, QWidget* parent)
    : QMainWindow(parent), m_delegate(delegate), m_ui(std::make_unique<Ui::MainMenu>()) {
    m_ui->setupUi(this);
    bindRunDisplay();
    bindProgressIndicator();
    bindRunButtons();
}

MainWindow::~MainWindow() = default;

template <typename Signal, typename Text>
void MainWindow::bindText(QLabel* label, Signal changed, Text text) {
    auto refresh = [label, text] { label->setText(text()); };
    connect(&m_delegate, changed, label, refresh);
    refresh();
}

void MainWindow::bindRunDisplay() {
    AppDelegate* d = &m_delegate;
    auto number = [](std::uint64_t n) { return QString::number(n); };
    bindText(m_ui->processingText, &AppDelegate::processingTextChanged,
             [d] { return d->processingText(); });
    bindText(m_ui->currentText, &AppDelegate::currentTextChanged, [d] { return d->currentText(); });
    bindText(m_ui->totalText, &AppDelegate::totalTextChanged,
             [d, number] { return number(d->totalText()); });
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
        bar->setRange(0, model.isAnimating() ? 0 : kBarSteps);
        bar->setValue(0);
        return;
    }
    const double span = model.maxValue() - model.minValue();
    const double part = span > 0.0 ? (model.doubleValue() - model.minValue()) / span : 0.0;
    bar->setRange(0, kBarSteps);
    bar->setValue(static_cast<int>(std::clamp(part, 0.0, 1.0) * kBarSteps));
}

void MainWindow::bindRunButtons() {
    connect(m_ui->pauseButton, &QPushButton::clicked, &m_delegate, &AppDelegate::pauseRun);
    connect(m_ui->cancelButton, &QPushButton::clicked, this, [this](bool checked) {
        m_delegate.cancelButton().setOn(checked);
        m_delegate.cancelRun();
    });
    ButtonModel* cancel = &m_delegate.cancelButton();
    m_ui->cancelButton->setChecked(cancel->isOn());
    connect(cancel, &ButtonModel::stateChanged, m_ui->cancelButton, &QPushButton::setChecked);

    auto enable = [this] {
        const bool running = m_delegate.runInProgress();
        m_ui->pauseButton->setEnabled(running);
        m_ui->cancelButton->setEnabled(running);
    };
    connect(&m_delegate, &AppDelegate::runInProgressChanged, this, enable);
    enable();
}

}  // namespace zul
