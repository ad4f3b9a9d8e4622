// The visual-similarity run.
//
// The run works on its own thread, over the photos selected in the photo
// application, in these stages: checks (version, running, selection,
// keywords), loading of the per-photo data, analysis (a visual hash for every
// photo whose picture can be read), detection (every pair of hashed photos
// compared with rotations), tagging (each photo that matched another gets one
// "ZUL Similar N" keyword per distance N at which it matched) and the finish
// (rates stored, notification, alert). Keywords are written only in the
// tagging stage, so a cancelled run leaves the library as it was.
//
// The run talks to the window only through the run controller, which carries
// each change to the main thread. It polls cancel and pause before each photo
// of the analysis and each row of the detection; tagging and the finish run
// to their end.
//
// Analysis, detection and tagging are the similarity engine's, which the
// scan's similarity pass shares; this run gives it its own texts, progress,
// estimates and polls, and its rule for which photos are read. The run
// thread makes every request and every change of the display itself, in the
// run's order; the engine's pool of threads decodes and hashes the photos'
// files and compares the hashes ahead of it, at most two pictures or blocks
// of rows a thread ahead, and starts nothing new while the run is paused or
// cancelled. A cancel is seen at the next photo or row; leaving the stage
// then waits only for what the pool had started.
//
// runComplete is sent exactly once on every way out, after the alert of that
// way out; the entry function turns a failure of the photo application into
// the "Error" alert instead of letting it escape.
#include "detection/VozarEZRunner.h"

#include "detection/SimilarityEngine.h"
#include "library/SelectionGuard.h"
#include "platform/DateFormat.h"
#include "platform/InternalInconsistency.h"
#include "platform/Log.h"
#include "platform/NullPlaceholder.h"
#include "platform/UserNotificationCenter.h"

#include <QDateTime>
#include <QStringList>

#include <chrono>

namespace zul {
namespace {

const QString kProduct = QStringLiteral("ZUL");

QStringList similarKeywords() {
    QStringList keywords;
    for (std::int64_t d = 0; d <= SimilarityEngine::kSimilarDistance; ++d) {
        keywords.append(SimilarityEngine::keyword(d));
    }
    return keywords;
}

}  // namespace

VozarEZRunner::VozarEZRunner()
    : sbutils(std::make_unique<SBUtils>()), m_eta(EtaEstimator::Kind::VozarEZ) {}

VozarEZRunner::~VozarEZRunner() = default;

void VozarEZRunner::estTimeRemaining(std::int32_t stage, std::uint64_t curIdx,
                                     std::uint64_t totalCount, std::uint64_t imgsToIQ,
                                     std::uint64_t imgsToTagIQ) {
    m_eta.estTimeRemaining(stage, curIdx, totalCount, 0, imgsToIQ, imgsToTagIQ, 0);
}

void VozarEZRunner::vozarEZ(RunController* appDelegate) {
    if (appDelegate == nullptr) {
        platform::log(QStringLiteral("VozarEZ run started without a run controller"));
        return;
    }
    delegate = appDelegate;
    m_eta.setDelegate(appDelegate);
    QString name;
    QString reason;
    try {
        run();
        return;
    } catch (const photoapp::ScriptingError& failure) {  // BridgeFailure included
        name = failure.name();
        reason = failure.reason();
    } catch (const platform::InternalInconsistency& failure) {
        name = QStringLiteral("Internal inconsistency");
        reason = failure.reason();
    } catch (const std::exception& failure) {
        name = QStringLiteral("Unexpected failure");
        reason = QString::fromLocal8Bit(failure.what());
    } catch (...) {
        name = QStringLiteral("Unexpected failure");
        reason = QStringLiteral("unknown");
    }
    m_engine.reset();
    platform::log(QStringLiteral("VozarEZ run failed: %1: %2").arg(name, reason));
    if (m_completed) {
        return;
    }
    try {
        delegate->showAlert(BridgeFailure::alertMessage(name, reason), QStringLiteral("Error"));
        complete();
    } catch (...) {
        platform::log(QStringLiteral("VozarEZ run could not report its failure"));
    }
}

void VozarEZRunner::complete() {
    m_completed = true;
    RunController::sendRunComplete(*delegate);
}

void VozarEZRunner::run() {
    sbutils->setLibrary(delegate->libraryPath());
    sbutils->setAppDelegate(delegate);

    std::vector<photoapp::ItemRef> selection;
    switch (checks(selection)) {
        case Step::End:
            complete();
            return;
        case Step::Go:
            break;
    }
    if (!load(selection) || !analyse(selection) || !detect()) {
        m_engine.reset();
        complete();
        return;
    }
    {
        const SelectionGuard keepSelection(*sbutils);
        tag(selection);
    }
    finish();
}

VozarEZRunner::Step VozarEZRunner::checks(std::vector<photoapp::ItemRef>& selection) {
    if (sbutils->versionCheck(true)) {
        return Step::End;
    }
    if (!sbutils->photoApplicationIsRunning()) {
        delegate->showAlert(QStringLiteral("The photo application is not running. ") +
                                BridgeFailure::kOpenLibraryHint,
                            QStringLiteral("Unable To Process"));
        return Step::End;
    }
    selection = sbutils->getSelection();
    const std::uint64_t n = selection.size();
    estTimeRemaining(0, 0, n, n, n);
    if (n == 0 || (n == 1 && sbutils->isPhotoLibraryAlbum(selection.front()))) {
        delegate->showAlert(QStringLiteral("You need to select the photos you want me to process"),
                            QStringLiteral("Unable To Process"));
        return Step::End;
    }
    if (sbutils->verifyKeywords(similarKeywords(), kProduct)) {
        return Step::End;
    }
    return Step::Go;
}

bool VozarEZRunner::load(const std::vector<photoapp::ItemRef>& selection) {
    const std::uint64_t n = selection.size();
    delegate->setTotalText(n);
    estTimeRemaining(0, n, n, n, n);
    estTimeRemaining(1, 0, n, n, n);
    delegate->progressIndicator().setIndeterminate(false);
    delegate->setProcessingText(QStringLiteral("Loading"));
    delegate->setCurrentText(QStringLiteral("Data"));
    const QString now = platform::localizedStringFromDate(QDateTime::currentDateTime(),
                                                          platform::DateFormatStyle::Medium,
                                                          platform::DateFormatStyle::Long);
    delegate->setFileAText(QStringLiteral("Started loading Data at %1").arg(now));
    return sbutils->loadData(selection);
}

bool VozarEZRunner::analyse(const std::vector<photoapp::ItemRef>& selection) {
    const std::uint64_t n = selection.size();
    delegate->progressIndicator().setIndeterminate(false);
    delegate->setProcessingText(QStringLiteral("Processing"));
    estTimeRemaining(1, n, n, n, n);
    delegate->cfgProgressBarMaxValue(static_cast<double>(n) - 1);
    delegate->cfgProgressBarCurrentValue(0);
    delegate->cfgFileAText(QStringLiteral("Analyzing"));

    m_engine = std::make_unique<SimilarityEngine>(*sbutils, *delegate, m_threads);
    estTimeRemaining(2, 0, n, n, n);

    const std::uint64_t estimateStep = n > 39 ? n / 20 : 1;
    SimilarityEngine::Visits visits;
    visits.before = [&](std::size_t i) {
        if (!goOn()) {
            return false;
        }
        delegate->cfgProgressBarCurrentValue(static_cast<double>(i + 1));
        delegate->cfgCurrentText(QString::number(i + 1));
        const QVariant fileName = sbutils->imageFileName(selection[i]);
        delegate->cfgFileBText(fileName.typeId() == QMetaType::QString ? fileName.toString()
                                                                       : QString());
        if (i % estimateStep == 0) {
            estTimeRemaining(2, i, n, n - i - 1, n);
        }
        return true;
    };
    visits.photo = [&](std::size_t i) { return selection[i]; };
    // A photo the photo application reports with a height of 0 is never read.
    visits.hashable = [&](std::size_t i) {
        const auto photo = std::dynamic_pointer_cast<photoapp::Photo>(selection[i]);
        return photo != nullptr && photo->height() != 0;
    };
    return m_engine->analyse(expectedFiles(), visits);
}

std::vector<QString> VozarEZRunner::expectedFiles() const {
    const QVariantList paths = sbutils->pathList();
    const QVariantList heights = sbutils->heights();
    std::vector<QString> files(static_cast<std::size_t>(paths.size()));
    for (qsizetype i = 0; i < paths.size(); ++i) {
        const QVariant height = heights.value(i);
        if (paths[i].typeId() == QMetaType::QString && !platform::isAbsentOrNull(height) &&
            height.toLongLong() != 0) {
            files[static_cast<std::size_t>(i)] = paths[i].toString();
        }
    }
    return files;
}

bool VozarEZRunner::detect() {
    delegate->cfgProgressBarCurrentValue(0);
    delegate->cfgFileAText(QStringLiteral("Detecting Similarities"));
    delegate->cfgFileBText(QString());
    // The bar shows the row; it is sent once per row rather than once per
    // pair, so a large selection does not flood the window with updates.
    return m_engine->detect(
        [this](std::size_t i) {
            delegate->cfgProgressBarCurrentValue(static_cast<double>(i + 1));
            return goOn();
        },
        SimilarityEngine::WhilePaused::PoolWaits);
}

void VozarEZRunner::tag(const std::vector<photoapp::ItemRef>& selection) {
    const std::uint64_t n = selection.size();
    const std::uint64_t s = m_engine->similarCount();
    estTimeRemaining(2, n, n, 0, s);
    estTimeRemaining(3, 0, n, 0, s);
    delegate->cfgFileAText(QStringLiteral("Tagging"));
    delegate->cfgProgressBarMaxValue(static_cast<double>(s));
    delegate->cfgProgressBarCurrentValue(0);
    m_engine->tag([&](std::size_t x) { return selection[x]; },
                  [this](std::uint64_t k) {
                      delegate->cfgProgressBarCurrentValue(static_cast<double>(k + 1));
                  });
    estTimeRemaining(3, s, n, 0, 0);
    m_engine.reset();
}

void VozarEZRunner::finish() {
    estTimeRemaining(4, 0, 0, 0, 0);
    estTimeRemaining(5, 0, 0, 0, 0);
    platform::UserNotification notification;
    notification.title = QStringLiteral("VozarEZ Processing Complete!");
    notification.informativeText =
        QStringLiteral("ZUL finished processing your images with VozarEZ");
    notification.soundName = platform::kUserNotificationDefaultSoundName;
    platform::UserNotificationCenter::defaultCenter().deliverNotification(notification);
    delegate->showAlert(
        QStringLiteral(
            "ZUL VozarEZ finished processing. - Check your keywords for ZUL Similar tags."),
        QStringLiteral("All Done"));
    complete();
}

bool VozarEZRunner::goOn() {
    return RunController::goOn(*delegate, std::chrono::milliseconds(500));
}

}  // namespace zul
