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
// The run thread makes every request and every change of the display itself,
// in the run's order; a pool of threads (HashPrefetch, PairDetector) decodes
// and hashes the photos' files and compares the hashes ahead of it, at most
// two pictures or blocks of pairs a thread ahead, and starts nothing new while
// the run is paused or cancelled. A cancel is seen at the next photo or row;
// leaving the stage then waits only for what the pool had started.
//
// runComplete is sent exactly once on every way out, after the alert of that
// way out; the entry function turns a failure of the photo application into
// the "Error" alert instead of letting it escape.
#include "detection/VozarEZRunner.h"

#include "detection/HashPrefetch.h"
#include "detection/PairDetector.h"
#include "detection/VozarEZ.h"
#include "library/SelectionGuard.h"
#include "library/helpers.h"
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

constexpr std::int64_t kSimilarityThreshold = 8;
const QString kProduct = QStringLiteral("ZUL");
const QString kNotRunning = QStringLiteral(
    "The photo application is not running. Open a library with \"photolibrary open LIBRARY\", "
    "then try again.");

QStringList similarKeywords() {
    QStringList keywords;
    for (int d = 0; d <= kSimilarityThreshold; ++d) {
        keywords.append(QStringLiteral("ZUL Similar %1").arg(d));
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
    m_vozarEZ.reset();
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
        m_vozarEZ.reset();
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
        delegate->showAlert(kNotRunning, QStringLiteral("Unable To Process"));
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

    m_hashes.assign(n, 0);
    m_distanceSets.assign(n, 0);
    m_similar.assign(n, false);
    m_similarCount = 0;
    m_vozarEZ = std::make_unique<VozarEZ>();
    const auto cancelled = [this] { return delegate->cancelled(); };
    m_vozarEZ->setStop(cancelled);
    estTimeRemaining(2, 0, n, n, n);

    const std::uint64_t estimateStep = n > 39 ? n / 20 : 1;
    HashPrefetch ahead(
        expectedFiles(), m_threads, [this] { return mayStart(); }, cancelled);
    for (std::uint64_t i = 0; i < n; ++i) {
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
        m_hashes[i] = hashPhoto(i, selection[i], ahead);
    }
    return true;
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

bool VozarEZRunner::mayStart() const {
    return !delegate->cancelled() && !delegate->paused();
}

std::uint64_t VozarEZRunner::hashPhoto(std::size_t i, const photoapp::ItemRef& item,
                                       HashPrefetch& ahead) {
    const std::optional<std::uint64_t> stored = sbutils->retrieveVozarEzHash(item);
    const auto photo = std::dynamic_pointer_cast<photoapp::Photo>(item);
    if (photo == nullptr || photo->height() == 0) {
        ahead.skip(i);
        return 0;  // never read, never tagged
    }
    if (stored.has_value() && *stored != 0) {
        ahead.skip(i);
        return *stored;
    }
    if (!sbutils->photoOnline(item)) {
        ahead.skip(i);
        return 0;
    }
    const std::optional<QUrl> url = sbutils->exportImage(item, true);
    if (!url.has_value()) {
        ahead.skip(i);
        return 0;
    }
    const std::uint64_t hash = ahead.visualHash(i, *url, *m_vozarEZ);
    sbutils->saveVozarEzHash(item, hash);
    // Only a copy the bridge made for this run is removed, never a library file.
    if (sbutils->isOwnTemporaryExport(*url)) {
        helpers::deleteFile(url->toLocalFile());
    }
    return hash;
}

bool VozarEZRunner::detect() {
    const std::uint64_t n = m_hashes.size();
    delegate->cfgProgressBarCurrentValue(0);
    delegate->cfgFileAText(QStringLiteral("Detecting Similarities"));
    delegate->cfgFileBText(QString());
    m_distanceSets.assign(n, 0);
    if (n == 1) {
        return true;
    }
    // The pairs are worked out ahead on the pool, row by row; the bar, the
    // polls and the results follow the rows in order here.
    PairDetector pairs(m_hashes, kSimilarityThreshold, m_threads, [this] { return mayStart(); });
    for (std::uint64_t i = 0; i + 1 < n; ++i) {
        // The bar shows the row; it is sent once per row rather than once per
        // pair, so a large selection does not flood the window with updates.
        delegate->cfgProgressBarCurrentValue(static_cast<double>(i + 1));
        if (!goOn()) {
            return false;
        }
        for (const PairDetector::Pair& pair : pairs.row(i)) {
            const std::uint64_t j = pair.second;
            const std::int64_t d = pair.distance;
            for (std::uint64_t x : {i, j}) {
                if (!m_similar[x]) {
                    m_similar[x] = true;
                    ++m_similarCount;
                }
                m_distanceSets[x] |= static_cast<std::uint16_t>(1u << d);
            }
            delegate->setSimilarCount(m_similarCount);
        }
    }
    return true;
}

void VozarEZRunner::tag(const std::vector<photoapp::ItemRef>& selection) {
    const std::uint64_t n = selection.size();
    const std::uint64_t s = m_similarCount;
    estTimeRemaining(2, n, n, 0, s);
    estTimeRemaining(3, 0, n, 0, s);
    delegate->cfgFileAText(QStringLiteral("Tagging"));
    delegate->cfgProgressBarMaxValue(static_cast<double>(s));
    delegate->cfgProgressBarCurrentValue(0);
    std::uint64_t k = 0;
    for (std::uint64_t x = 0; x < n; ++x) {
        if (!m_similar[x]) {
            continue;
        }
        delegate->cfgProgressBarCurrentValue(static_cast<double>(++k));
        for (int d = 0; d <= kSimilarityThreshold; ++d) {
            if (m_distanceSets[x] & (1u << d)) {
                sbutils->addImgIQKeyword(selection[x], QStringLiteral("ZUL Similar %1").arg(d));
            }
        }
    }
    estTimeRemaining(3, s, n, 0, 0);
    m_vozarEZ.reset();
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
