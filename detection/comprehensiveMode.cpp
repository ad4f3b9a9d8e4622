// The duplicate scan runs on a thread of its own, as one straight sequence:
// checks (version, scope, keywords), loading, one record per photo, then the
// potential pass on the scan thread while two workers look for equal file
// names and equal dates beside it, the exact pass over the groups of equal
// size, the join of the workers, tagging, the optional similarity pass,
// propagation, automatic trashing and the closing notification and alert.
//
// The workers read the records and write only their own index set and count;
// the scan reads the counts (atomics) for its estimates while they run and
// their sets only after the join. Every way out of the run, a cancel or a
// failure included, joins the workers before runComplete is sent, so no
// worker of an ended run reports into the next one. A worker that fails
// makes the join throw, and the scan ends through its error alert.

#include "detection/comprehensiveMode.h"

#include "detection/AutoTrash.h"
#include "detection/DuplicateTagging.h"
#include "detection/ExactComparison.h"
#include "detection/GroupIndex.h"
#include "detection/IndexSet.h"
#include "detection/MetadataPropagation.h"
#include "detection/PotentialDuplicates.h"
#include "detection/SimilarityPass.h"
#include "detection/WorkerGroup.h"
#include "library/Hash.h"
#include "library/Image.h"
#include "library/SelectionGuard.h"
#include "library/helpers.h"
#include "platform/DateFormat.h"
#include "platform/InternalInconsistency.h"
#include "platform/Log.h"
#include "platform/NullPlaceholder.h"
#include "platform/OrderedPrefetch.h"
#include "platform/UserNotificationCenter.h"

#include <QDateTime>

#include <optional>
#include <unordered_set>

namespace zul {
namespace {

// ⌊fraction × count⌋, the guesses of the first estimates.
std::uint64_t share(double fraction, std::uint64_t count) {
    return static_cast<std::uint64_t>(fraction * static_cast<double>(count));
}

// The exact comparison reaches the files through the bridge; the files it
// reads ahead are those at the photos' image paths, as the bridge has them.
ExactComparison::FileAccess bridgeAccess(SBUtils& sbutils) {
    return ExactComparison::FileAccess{
        [&sbutils](const Image& a, const Image& b) {
            return sbutils.checkForDuplicateHashesNoTag(a.photo(), b.photo());
        },
        [&sbutils](const Image& image, std::int64_t hashType) {
            return sbutils.hashImage(image.photo(), hashType);
        },
        [](const Image& image) -> std::optional<QString> {
            const QString path = platform::textOrEmpty(image.path());
            return path.isEmpty() ? std::nullopt : std::optional<QString>(path);
        },
        [](const QString& path, std::int64_t hashType) {
            return Hash::createFileHash(path, static_cast<std::int32_t>(hashType));
        },
        &helpers::identicalFiles,
    };
}

// Photos whose date the photo application did not give. The bridge put the
// time of loading in their place, which says nothing about the photo: two
// photos loaded in the same millisecond would share it.
std::unordered_set<const photoapp::Item*> undatedPhotos(const SBUtils& sbutils) {
    std::unordered_set<const photoapp::Item*> undated;
    const std::vector<photoapp::ItemRef>& photos = sbutils.imagesWithIssues();
    const std::vector<QStringList>& issues = sbutils.issueDescriptors();
    for (std::size_t i = 0; i < photos.size() && i < issues.size(); ++i) {
        if (issues[i].contains(QStringLiteral("Invalid Date"))) {
            undated.insert(photos[i].get());
        }
    }
    return undated;
}

}  // namespace

enum class ScanScope { Library, Selection, SelectionAgainstLibrary };

struct comprehensiveMode::Run {
    explicit Run(RunController& controller) : appDelegate(controller) {}

    RunController& appDelegate;
    ScanScope scope = ScanScope::Library;
    std::vector<photoapp::ItemRef> scanList;
    std::vector<photoapp::ItemRef> loadList;
    std::uint64_t s = 0;   // photos that may start a group
    std::uint64_t n0 = 0;  // photos to load
    std::uint64_t n = 0;   // photos loaded
    std::uint64_t b = 0;   // the estimates' guess before anything is counted

    std::int64_t hashOption = 0;
    bool tagHashSets = false;
    bool tagAll = false;
    bool tagUnique = false;
    bool propagateRatings = false;
    bool propagateComments = false;
    std::int64_t propRatingsOption = 0;
    std::int64_t propCommentsOption = 0;

    ImageArray images;
    IndexSet filenameDuplicates;
    IndexSet dateDuplicates;
    IndexSet sizeDuplicates;
    IndexSet hashDuplicates;
    GroupIndex<std::int64_t> sizeGroups;
    // Last, so that it is joined before anything the workers use goes away.
    WorkerGroup workers;
};

comprehensiveMode::comprehensiveMode()
    : exactPassThreads(platform::OrderedPrefetch<int>::defaultThreads()),
      m_estimator(EtaEstimator::Kind::Scan) {}

comprehensiveMode::~comprehensiveMode() = default;

void comprehensiveMode::estTimeRemaining(std::int32_t stage, std::uint64_t curIdx,
                                         std::uint64_t totalCount, std::uint64_t imgsToTag,
                                         std::uint64_t imgsToIQ, std::uint64_t imgsToTagIQ,
                                         std::uint64_t imgsToHash) {
    // Without the similarity pass no photo waits for it.
    const bool similarityPass = delegate != nullptr && delegate->autoVozarEZ();
    m_estimator.estTimeRemaining(stage, curIdx, totalCount, imgsToTag,
                                 similarityPass ? imgsToIQ : 0, similarityPass ? imgsToTagIQ : 0,
                                 imgsToHash);
}

QStringList comprehensiveMode::scanKeywords(const RunController& appDelegate) {
    QStringList keywords{QStringLiteral("Hash Duplicate"), QStringLiteral("Filename Duplicate"),
                         QStringLiteral("Date Duplicate")};
    if (appDelegate.autoVozarEZ()) {
        for (int d = 0; d <= SimilarityPass::kSimilarDistance; ++d) {
            keywords.append(QStringLiteral("ZUL Similar %1").arg(d));
        }
    }
    if (appDelegate.tagAll()) {
        keywords.append(QStringLiteral("ZUL Processed"));
    }
    if (appDelegate.tagUnique()) {
        keywords.append(QStringLiteral("ZUL Unique"));
    }
    if (appDelegate.autoTrash()) {
        keywords.append(QStringLiteral("Hash Original"));
    }
    return keywords;
}

void comprehensiveMode::comprehensive(RunController* appDelegate) {
    if (appDelegate == nullptr) {
        platform::log(QStringLiteral("Duplicate scan started without a run controller"));
        return;
    }
    delegate = appDelegate;
    m_estimator.setDelegate(appDelegate);
    std::optional<QString> failure;
    {
        const SelectionGuard keepSelection(sbutils);
        Run run(*appDelegate);
        try {
            scan(run);
        } catch (const photoapp::ScriptingError& e) {  // BridgeFailure included
            failure = BridgeFailure::alertMessage(e.name(), e.reason());
        } catch (const platform::InternalInconsistency& e) {
            failure = QStringLiteral("The scan stopped on an internal error.\n%1").arg(e.reason());
        } catch (const std::exception& e) {
            failure = QStringLiteral("The scan stopped on an internal error.\n%1")
                          .arg(QString::fromUtf8(e.what()));
        } catch (...) {
            failure = QStringLiteral("The scan stopped on an internal error.");
        }
        // The scan joined its workers already unless it ended early; a
        // worker's failure after a cancel or another failure is only logged.
        try {
            run.workers.join();
        } catch (const std::exception& e) {
            platform::log(
                QStringLiteral("Scan worker failed: %1").arg(QString::fromUtf8(e.what())));
        } catch (...) {
            platform::log(QStringLiteral("Scan worker failed"));
        }
    }
    if (failure) {
        platform::log(*failure);
        try {
            appDelegate->showAlert(*failure, QStringLiteral("Error"));
        } catch (...) {
            platform::log(QStringLiteral("The scan's error alert could not be shown"));
        }
    }
    try {
        RunController::sendRunComplete(*appDelegate);
    } catch (...) {
        platform::log(QStringLiteral("The end of the duplicate scan failed"));
    }
}

void comprehensiveMode::scan(Run& run) {
    RunController& app = run.appDelegate;
    sbutils.setLibrary(app.libraryPath());
    sbutils.setAppDelegate(&app);
    if (sbutils.versionCheck(false)) {
        return;
    }
    if (!chooseScope(run)) {
        return;
    }
    if (sbutils.verifyKeywords(scanKeywords(app), QStringLiteral("ZUL"))) {
        return;
    }

    run.hashOption = app.hashOption();
    m_estimator.setHashOption(run.hashOption);
    run.tagHashSets = app.tagHashSets();
    run.s = run.scanList.size();
    run.n0 = run.loadList.size();
    const std::uint64_t a = share(0.4, run.s);
    run.b = share(0.1, run.s);
    const std::uint64_t b = run.b;
    estTimeRemaining(0, 0, run.s, a, a, a, a);
    run.tagAll = app.tagAll();
    run.tagUnique = app.tagUnique();
    run.propagateRatings = app.propagateRatings();
    run.propagateComments = app.propagateComments();
    run.propRatingsOption = app.propRatingsOption();
    run.propCommentsOption = app.propCommentsOption();

    app.setTotalText(run.n0);
    estTimeRemaining(0, EtaEstimator::lastIndex(run.s), run.s, b, b, b, b);
    estTimeRemaining(1, 0, run.n0, b, b, b, b);
    stage("loading");
    if (!load(run) || app.cancelled()) {
        return;
    }
    makeRecords(run);
    estTimeRemaining(1, EtaEstimator::lastIndex(run.n), run.n, b, b, b, b);

    stage("potential pass");
    startProcessing(run);
    if (!potentialPass(run)) {
        return;
    }
    const std::uint64_t z = run.sizeDuplicates.count();
    const std::uint64_t t = potentialCount();
    estTimeRemaining(2, EtaEstimator::lastIndex(run.s), run.s, t + z, t, t, z);
    estTimeRemaining(3, 0, run.s, t + z, t, t, z);
    stage("exact pass");
    if (!exactPass(run)) {
        return;
    }
    stage("join");
    run.workers.join();
    if (!tagAndCompare(run)) {
        return;
    }
    finish(run);
    complete(run);
}

bool comprehensiveMode::chooseScope(Run& run) {
    RunController& app = run.appDelegate;
    if (!app.selectionMode()) {
        run.scope = ScanScope::Library;
        run.scanList = sbutils.getAllImages();
        run.loadList = run.scanList;
        return true;
    }
    run.scope =
        app.selectionLibraryMode() ? ScanScope::SelectionAgainstLibrary : ScanScope::Selection;
    run.scanList = sbutils.getSelection();
    if (run.scope == ScanScope::Selection) {
        if (run.scanList.size() < 2) {
            app.showAlert(QStringLiteral("You need to select at least 2 photos to process"),
                          QStringLiteral("Unable To Process"));
            return false;
        }
        run.loadList = run.scanList;
        return true;
    }
    if (run.scanList.empty()) {
        app.showAlert(QStringLiteral("You need to select at least 1 photo to process"),
                      QStringLiteral("Unable To Process"));
        return false;
    }
    run.loadList = sbutils.getAllImages();
    return true;
}

bool comprehensiveMode::load(Run& run) {
    RunController& app = run.appDelegate;
    app.setProcessingText(QStringLiteral("Loading"));
    app.setCurrentText(QStringLiteral("Data"));
    app.setFileAText(QStringLiteral("Started loading Data at %1")
                         .arg(platform::localizedStringFromDate(QDateTime::currentDateTime(),
                                                                platform::DateFormatStyle::Medium,
                                                                platform::DateFormatStyle::Long)));
    if (run.scope == ScanScope::Selection) {
        if (!sbutils.loadData(run.loadList)) {
            return false;
        }
    } else {
        run.loadList = sbutils.loadLibrary();
    }
    run.n = run.loadList.size();
    return true;
}

void comprehensiveMode::makeRecords(Run& run) {
    const QVariantList sizes = sbutils.sizeList();
    const QVariantList fileNames = sbutils.filenameList();
    const QVariantList dates = sbutils.dateList();
    const QVariantList heights = sbutils.heights();
    const QVariantList paths = sbutils.pathList();
    const QVariantList hashes = sbutils.hashList();
    const QVariantList selected = sbutils.selectedList();
    for (const QVariantList* list : {&sizes, &fileNames, &dates, &heights, &paths, &hashes}) {
        if (static_cast<std::uint64_t>(list->size()) != run.n) {
            throw platform::InternalInconsistency(
                QStringLiteral("Loaded data does not match the photo list"));
        }
    }
    const bool fromSelection = run.scope == ScanScope::SelectionAgainstLibrary;
    if (fromSelection && static_cast<std::uint64_t>(selected.size()) != run.n) {
        throw platform::InternalInconsistency(
            QStringLiteral("Loaded data does not match the photo list"));
    }
    // An undated photo's record names no date, so it matches no other photo
    // by date (and is no similarity candidate through one).
    const std::unordered_set<const photoapp::Item*> undated = undatedPhotos(sbutils);
    run.images.reserve(run.n);
    for (std::uint64_t i = 0; i < run.n; ++i) {
        const auto at = static_cast<qsizetype>(i);
        auto image = std::make_shared<Image>();
        image->setPhoto(run.loadList[i]);
        image->setFileSize(sizes[at]);
        image->setFileName(fileNames[at]);
        image->setDate(undated.contains(run.loadList[i].get()) ? platform::nullPlaceholder()
                                                               : dates[at]);
        image->setHeight(heights[at]);
        image->setPath(paths[at]);
        image->setFileHash(hashes[at]);
        image->setSelected(fromSelection ? selected[at].toBool() : true);
        run.images.push_back(std::move(image));
    }
}

void comprehensiveMode::startProcessing(Run& run) {
    RunController& app = run.appDelegate;
    app.setProcessingText(QStringLiteral("Processing"));
    // The exact pass shows the position of the photo it visits among all
    // loaded photos, so the bar runs to N (S may be smaller).
    app.cfgProgressBarMaxValue(static_cast<double>(run.n));
    app.cfgProgressBarCurrentValue(0);
    run.filenameDuplicates = IndexSet(run.n);
    run.dateDuplicates = IndexSet(run.n);
    run.hashDuplicates = IndexSet(run.n);
    app.cfgFileBText(QString());
    run.workers.submit([this, &run] {
        PotentialDuplicates::findFilenameDuplicates(run.images, run.appDelegate,
                                                    run.filenameDuplicates, taggedFilenamesCount);
    });
    run.workers.submit([this, &run] {
        PotentialDuplicates::findDateDuplicates(run.images, run.appDelegate, run.dateDuplicates,
                                                taggedDateCount);
    });
    estTimeRemaining(2, 0, run.s, run.b, run.b, run.b, run.b);
}

bool comprehensiveMode::potentialPass(Run& run) {
    RunController& app = run.appDelegate;
    run.sizeGroups = PotentialDuplicates::sizeGroups(Image::column(run.images, "fileSize"));
    run.sizeDuplicates = IndexSet(run.n);
    app.progressIndicator().setIndeterminate(true);
    app.startAnimation();
    app.setFileBText(QStringLiteral("Detecting Potential Duplicates"));
    if (!PotentialDuplicates::sizePass(run.images, run.sizeGroups, app, run.sizeDuplicates)) {
        return false;
    }
    app.stopAnimation();
    app.progressIndicator().setIndeterminate(false);
    return true;
}

bool comprehensiveMode::exactPass(Run& run) {
    RunController& app = run.appDelegate;
    ExactComparison comparison(bridgeAccess(sbutils), app, exactPassThreads);
    const std::uint64_t z = run.sizeDuplicates.count();
    return comparison.exactPass(run.images, run.sizeGroups, run.sizeDuplicates, run.hashOption,
                                run.hashDuplicates, [&](std::uint64_t processed) {
                                    const std::uint64_t t = potentialCount();
                                    estTimeRemaining(3, processed, run.s, t + z, t, t,
                                                     z - processed);
                                });
}

bool comprehensiveMode::tagAndCompare(Run& run) {
    stage("tagging");
    DuplicateTagging tagging(sbutils, run.appDelegate, m_estimator);
    tagging.tag(run.images, run.dateDuplicates, run.filenameDuplicates, run.hashDuplicates,
                run.sizeDuplicates.count(),
                {run.tagAll, run.tagUnique, run.tagHashSets, run.hashOption});
    if (!run.appDelegate.autoVozarEZ()) {
        return true;
    }
    stage("similarity pass");
    SimilarityPass similarity(sbutils, run.appDelegate, m_estimator);
    return similarity.run(run.images, run.dateDuplicates, run.filenameDuplicates);
}

void comprehensiveMode::finish(Run& run) {
    RunController& app = run.appDelegate;
    app.progressIndicator().setIndeterminate(true);
    app.startAnimation();
    estTimeRemaining(7, 0, run.n, 0, 0, 0, 0);
    stage("propagation");
    MetadataPropagation(sbutils).propagateMetaData(
        run.hashDuplicates, run.propagateComments, run.propCommentsOption, run.images,
        run.propagateRatings, run.propRatingsOption, app);
    stage("trashing");
    AutoTrash(sbutils).autoTrash(run.hashDuplicates, app, run.images);
    stage("finish");
    estTimeRemaining(7, EtaEstimator::lastIndex(run.n), run.n, 0, 0, 0, 0);
    estTimeRemaining(8, EtaEstimator::lastIndex(run.n), run.n, 0, 0, 0, 0);
    app.stopAnimation();
    app.progressIndicator().setIndeterminate(false);
}

void comprehensiveMode::complete(Run& run) {
    RunController& app = run.appDelegate;
    app.setProcessingText(QStringLiteral("Completed"));
    sbutils.scanCleanup();
    app.cfgCurrentText(QString::number(run.s));
    platform::UserNotificationCenter::defaultCenter().deliverNotification(
        {QStringLiteral("Scan Complete!"), QStringLiteral("ZUL finished scanning for duplicates"),
         platform::kUserNotificationDefaultSoundName});
    AutoTrash::showResults(app);
}

void comprehensiveMode::stage(std::string_view name) const {
    if (onStage) {
        onStage(name);
    }
}

std::uint64_t comprehensiveMode::potentialCount() const {
    return taggedDateCount.load() + taggedFilenamesCount.load();
}

}  // namespace zul
