// The bridge to the photo application. One SBUtils serves one run and is used
// on that run's thread only; each request to the application blocks that
// thread until it is answered. What the bridge sends the run controller on the
// way is carried to the main thread: the alerts and the progress-bar set-up of
// loadData wait for it, the current progress values are queued in order, in
// batches (ProgressBatch).
// selectionCount and libraryCount serve the application shell on the main
// thread with an application object of their own.
//
// loadData reads each photo with two requests (id, properties) and appends one
// element per photo to every per-photo list, so that every list is indexed
// like the photo list it was given. The lists are guarded by one mutex, as
// other threads may read them meanwhile. The photo operations find a photo's
// entry through its id (photo id -> first index), never by walking the list.
//
// Failures of the photo application (a library deleted under a run, a locked
// database, ...) never escape as the application's own error. Where a value
// may be absent they give that absent value and are logged: a photo's
// properties record (the photo gets "Invalid Properties"), a photo's keyword
// list (counts as no keywords, so the keyword is assigned), a keyword's name
// (matches nothing) and the two class counts (0). Every other request throws
// BridgeFailure with the failure's name and reason; the runs' entry functions
// catch it, show the "Error" alert and end the run. versionCheck catches it
// itself for the version read and shows its own "Error" alert.
//
// The application assigns a keyword to whatever is selected, so tagging
// changes the user's selection: SelectionKeeper notes it before the bridge
// first changes it, and restoreSelection puts it back at the end of the run.
#include "library/SBUtils-iPhoto.h"

#include "library/BridgeRequest.h"
#include "library/Hash.h"
#include "library/helpers.h"
#include "platform/InternalInconsistency.h"
#include "platform/Log.h"

#include <QFile>

#include <algorithm>
#include <climits>
#include <utility>

#include <sys/stat.h>

namespace zul {
namespace {

using bridge::kBundleIdentifier;
using bridge::request;
using bridge::requestOrAbsent;
using photoapp::ItemRef;

const QString kScanWarning = QStringLiteral(
    "WARNING: Do not use iPhoto while a scan is in progress except to respond to iPhoto dialog "
    "messages.");

std::shared_ptr<photoapp::Photo> asPhoto(const ItemRef& item) {
    auto photo = std::dynamic_pointer_cast<photoapp::Photo>(item);
    ZUL_PARAMETER_ASSERT(photo != nullptr);
    return photo;
}

// The integer at the start of `text` after optional white space and sign, as
// a C int; 0 when the text does not begin with a number.
int leadingInteger(const QString& text) {
    qsizetype at = 0;
    while (at < text.size() && text.at(at).isSpace()) {
        ++at;
    }
    bool negative = false;
    if (at < text.size() && (text.at(at) == u'-' || text.at(at) == u'+')) {
        negative = text.at(at) == u'-';
        ++at;
    }
    qint64 value = 0;
    for (; at < text.size() && text.at(at) >= u'0' && text.at(at) <= u'9'; ++at) {
        value = std::min<qint64>(value * 10 + (text.at(at).unicode() - u'0'), qint64(INT_MAX) + 1);
    }
    value = negative ? -value : value;
    return static_cast<int>(std::clamp<qint64>(value, INT_MIN, INT_MAX));
}

bool sameKeywordText(const QString& a, const QString& b) {
    return a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

std::int64_t sizeOfItemAt(const QVariant& path) {
    if (path.typeId() != QMetaType::QString) {
        return 0;  // the null placeholder names no file
    }
    const QString text = path.toString();
    struct stat st {};
    if (text.isEmpty() || ::stat(QFile::encodeName(text).constData(), &st) != 0 ||
        !S_ISREG(st.st_mode)) {
        return 0;  // only a regular file is a photo's file
    }
    return static_cast<std::int64_t>(st.st_size);
}

}  // namespace

SBUtils::SBUtils()
    : m_photoApplication(photoapp::applicationWithBundleIdentifier(kBundleIdentifier)),
      m_selection(m_photoApplication) {}

// ---- connection, version and keyword checks ----------------------------------

void SBUtils::setAppDelegate(RunController* appDelegate) {
    m_appDelegate = appDelegate;
}

void SBUtils::setLibrary(const std::optional<QString>& libraryPath) {
    m_apertureLibrary = libraryPath;
}

bool SBUtils::photoApplicationIsRunning() {
    return request([&] { return m_photoApplication->isRunning(); });
}

QString SBUtils::getVersion() {
    return request([&] { return m_photoApplication->version(); });
}

bool SBUtils::versionCheck(bool /*unused*/) {
    QString version;
    try {
        version = getVersion();
    } catch (const BridgeFailure& e) {
        RunController::showAlertModal(BridgeFailure::alertMessage(e.name(), e.reason()),
                                      QStringLiteral("Error"));
        return true;
    }
    platform::log(QStringLiteral("iPhoto Version %1").arg(version));
    const int major = leadingInteger(version.section(QLatin1Char('.'), 0, 0));
    if (major == 9) {
        return false;
    }
    RunController::showAlertModal(
        QStringLiteral("This version of ZUL is compatible with iPhoto '11 Versions 9.x.x only."),
        QStringLiteral("Unsupported Version"));
    return true;
}

bool SBUtils::verifyKeywords(const QStringList& keywords, const QString& product) {
    return KeywordCheck(m_photoApplication).verifyKeywords(keywords, product);
}

bool SBUtils::isPhotoLibraryAlbum(const ItemRef& item) {
    if (!item) {
        return false;
    }
    const photoapp::AlbumRef album =
        request([&] { return m_photoApplication->photoLibraryAlbum(); });
    return album && item->className() == album->className();
}

std::int64_t SBUtils::selectionCount() {
    const photoapp::ApplicationRef application =
        photoapp::applicationWithBundleIdentifier(kBundleIdentifier);
    const std::optional<std::int64_t> count =
        requestOrAbsent(QStringLiteral("Counting the selection"), [&]() -> std::int64_t {
            if (!application->isRunning()) {
                return 0;
            }
            const std::int64_t n = application->countSelection();
            if (n == 1) {
                const std::vector<ItemRef> selection = application->selection();
                const photoapp::AlbumRef album = application->photoLibraryAlbum();
                if (!selection.empty() && album &&
                    selection.front()->className() == album->className()) {
                    return 0;
                }
            }
            return n;
        });
    return count.value_or(0);
}

std::int64_t SBUtils::libraryCount() {
    const photoapp::ApplicationRef application =
        photoapp::applicationWithBundleIdentifier(kBundleIdentifier);
    const std::optional<std::int64_t> count =
        requestOrAbsent(QStringLiteral("Counting the library"), [&]() -> std::int64_t {
            if (!application->isRunning()) {
                return 0;
            }
            return application->photoLibraryAlbum()->countPhotos();
        });
    return count.value_or(0);
}

void SBUtils::restoreKeptSelection() {
    SelectionKeeper::restoreKept();
}

// ---- per-photo data loading ---------------------------------------------------

std::vector<ItemRef> SBUtils::getSelection() {
    return request([&] { return m_photoApplication->selection(); });
}

std::vector<ItemRef> SBUtils::getAllImages() {
    const std::vector<photoapp::PhotoRef> photos =
        request([&] { return m_photoApplication->photoLibraryAlbum()->photos(); });
    return std::vector<ItemRef>(photos.begin(), photos.end());
}

std::vector<ItemRef> SBUtils::loadLibrary() {
    std::vector<ItemRef> photos = getAllImages();
    loadData(photos);
    return photos;
}

void SBUtils::sendProgress(std::function<void(RunController&)> call, bool wait) {
    m_progress.send(m_appDelegate, std::move(call), wait);
}

bool SBUtils::loadData(const std::vector<ItemRef>& photos) {
    m_issues.clear();
    if (m_appDelegate != nullptr) {
        m_appDelegate->cfgInfoText(kScanWarning);
    }
    const std::vector<std::int64_t> ids =
        request([&] { return m_photoApplication->selectionIds(); });
    const QSet<std::int64_t> selectedIds(ids.begin(), ids.end());

    const auto n = static_cast<qsizetype>(photos.size());
    {
        std::lock_guard lock(*m_listsMutex);
        for (QVariantList* list :
             {&m_sizeList, &m_filenameList, &m_dateList, &m_hashList, &m_pathList,
              &m_originalsPathList, &m_selectedList, &m_heights, &m_widths}) {
            *list = QVariantList();
            list->reserve(n);
        }
    }
    m_selectionList = photos;
    m_indexById.clear();
    m_idByItem.clear();

    sendProgress([](RunController& c) { c.cfgProgressBarDeterminate(); }, true);
    sendProgress([n](RunController& c) { c.cfgProgressBarMaxValue(static_cast<double>(n)); }, true);
    sendProgress([](RunController& c) { c.cfgProgressBarCurrentValue(0.0); }, false);

    for (qsizetype i = 0; i < n; ++i) {
        sendProgress(
            [i](RunController& c) { c.cfgProgressBarCurrentValue(static_cast<double>(i + 1)); },
            false);
        // While paused, the bar shows the photo about to be read.
        if (m_appDelegate != nullptr &&
            !RunController::goOn(*m_appDelegate, std::chrono::seconds(1),
                                 [this] { m_progress.flush(); })) {
            m_progress.flush();
            return false;
        }
        loadPhoto(i, photos[static_cast<std::size_t>(i)], selectedIds);
    }
    m_progress.flush();

    {
        std::lock_guard lock(*m_listsMutex);
        const std::pair<const QVariantList*, const char*> counts[] = {
            {&m_filenameList, "Missing filenames"}, {&m_pathList, "Missing file paths"},
            {&m_dateList, "Missing image dates"},   {&m_heights, "Missing image heights"},
            {&m_widths, "Missing image widths"},
        };
        for (const auto& [list, failure] : counts) {
            if (list->size() != n) {
                throw platform::InternalInconsistency(QString::fromLatin1(failure));
            }
        }
    }

    for (qsizetype i = 0; i < n; ++i) {
        const std::int64_t size = imagefs(i);
        std::lock_guard lock(*m_listsMutex);
        m_sizeList.append(QVariant::fromValue<qint64>(size));
        m_hashList.append(QStringLiteral(""));
    }
    reportImageIssues();
    return true;
}

void SBUtils::loadPhoto(std::int64_t index, const ItemRef& photo,
                        const QSet<std::int64_t>& selectedIds) {
    const std::int64_t id = request([&] { return photo->id(); });
    m_idByItem.insert(photo.get(), id);
    if (!m_indexById.contains(id)) {
        m_indexById.insert(id, index);
    }

    const auto asPhotoItem = std::dynamic_pointer_cast<photoapp::Photo>(photo);
    std::optional<QVariantMap> record;
    if (asPhotoItem) {
        record = requestOrAbsent(QStringLiteral("Reading the properties of photo %1").arg(id), [&] {
                     return asPhotoItem->properties();
                 }).value_or(std::nullopt);
    }
    if (!record) {
        m_issues.note(id, photo, QStringLiteral("Invalid Properties"));
        record = QVariantMap();
    }
    const auto take = [&](const QString& key, const QVariant& placeholder, const char* issue) {
        const auto it = record->constFind(key);
        if (it != record->constEnd() && it->isValid()) {
            return *it;
        }
        m_issues.note(id, photo, QString::fromLatin1(issue));
        return placeholder;
    };
    const QVariant empty = QStringLiteral("");
    const QVariant filename = take(photoapp::kImageFilename, empty, "Invalid Filename");
    const QVariant path = take(photoapp::kImagePath, empty, "Invalid Path");
    const QVariant originalPath = take(photoapp::kOriginalPath, empty, "Invalid Path");
    const QVariant date = take(photoapp::kDate, QDateTime::currentDateTime(), "Invalid Date");
    const QVariant height =
        take(photoapp::kHeight, QVariant::fromValue<qint64>(0), "Invalid Height");
    const QVariant width = take(photoapp::kWidth, QVariant::fromValue<qint64>(0), "Invalid Width");

    std::lock_guard lock(*m_listsMutex);
    m_selectedList.append(selectedIds.contains(id));
    m_filenameList.append(filename);
    m_pathList.append(path);
    m_originalsPathList.append(originalPath);
    m_dateList.append(date);
    m_heights.append(height);
    m_widths.append(width);
}

std::int64_t SBUtils::imagefs(std::int64_t index) {
    return sizeOfItemAt(listEntry(m_pathList, index));
}

void SBUtils::logImageIssue(const ItemRef& photo, const QString& issue) {
    m_issues.note(idOf(photo), photo, issue);
}

void SBUtils::reportImageIssues() {
    m_issues.report([this](const ItemRef& photo) {
        const std::int64_t id = idOf(photo);
        const auto index = m_indexById.constFind(id);
        const std::int64_t at = index == m_indexById.constEnd() ? -1 : *index;
        return PhotoIssues::Entry{id, listEntry(m_filenameList, at), listEntry(m_sizeList, at)};
    });
}

#define ZUL_LIST_PROPERTY(getter, setter, member)    \
    QVariantList SBUtils::getter() const {           \
        std::lock_guard lock(*m_listsMutex);         \
        return member;                               \
    }                                                \
    void SBUtils::setter(const QVariantList& list) { \
        std::lock_guard lock(*m_listsMutex);         \
        member = list;                               \
    }

ZUL_LIST_PROPERTY(sizeList, setSizeList, m_sizeList)
ZUL_LIST_PROPERTY(filenameList, setFilenameList, m_filenameList)
ZUL_LIST_PROPERTY(dateList, setDateList, m_dateList)
ZUL_LIST_PROPERTY(hashList, setHashList, m_hashList)
ZUL_LIST_PROPERTY(pathList, setPathList, m_pathList)
ZUL_LIST_PROPERTY(originalsPathList, setOriginalsPathList, m_originalsPathList)
ZUL_LIST_PROPERTY(selectedList, setSelectedList, m_selectedList)
ZUL_LIST_PROPERTY(heights, setHeights, m_heights)

#undef ZUL_LIST_PROPERTY

const std::vector<ItemRef>& SBUtils::selectionList() const {
    return m_selectionList;
}
const std::vector<ItemRef>& SBUtils::imagesWithIssues() const {
    return m_issues.photos();
}
const std::vector<QStringList>& SBUtils::issueDescriptors() const {
    return m_issues.descriptors();
}

// ---- photo lookup ---------------------------------------------------------------

std::int64_t SBUtils::idOf(const ItemRef& photo) {
    ZUL_PARAMETER_ASSERT(photo != nullptr);
    const auto known = m_idByItem.constFind(photo.get());
    if (known != m_idByItem.constEnd()) {
        return *known;
    }
    return request([&] { return photo->id(); });
}

std::optional<std::int64_t> SBUtils::indexOf(const ItemRef& photo) {
    if (!photo) {
        return std::nullopt;
    }
    const auto index = m_indexById.constFind(idOf(photo));
    if (index == m_indexById.constEnd()) {
        return std::nullopt;
    }
    return *index;
}

QVariant SBUtils::listEntry(const QVariantList& list, std::int64_t index) const {
    std::lock_guard lock(*m_listsMutex);
    if (index < 0 || index >= list.size()) {
        return QVariant();
    }
    return list.at(static_cast<qsizetype>(index));
}

QVariant SBUtils::entryFor(const ItemRef& photo, const QVariantList& list) {
    const std::optional<std::int64_t> index = indexOf(photo);
    return index ? listEntry(list, *index) : QVariant();
}

// ---- photo operations -----------------------------------------------------------

// The keyword goes to the selection, so the photo is selected first; the
// assignment names the photo it expects to be selected, and the application
// refuses it when another program changed the selection in between. Then the
// photo is selected again, a few times at most.
void SBUtils::selectAndAssign(const ItemRef& photo, const QString& keyword) {
    m_selection.keep();
    for (int attempt = 1;; ++attempt) {
        request([&] { photo->select(); });
        try {
            m_photoApplication->assignKeywordString(keyword, {photo});
            return;
        } catch (const photoapp::SelectionChanged& e) {
            platform::log(QStringLiteral("Assigning \"%1\" (attempt %2 of %3): %4")
                              .arg(keyword)
                              .arg(attempt)
                              .arg(kAssignAttempts)
                              .arg(e.reason()));
            if (attempt == kAssignAttempts) {
                throw BridgeFailure(e.name(), e.reason());
            }
        } catch (const photoapp::ScriptingError& e) {
            throw BridgeFailure(e.name(), e.reason());
        }
    }
}

void SBUtils::restoreSelection() {
    m_selection.restore();
}

void SBUtils::tagImage(const ItemRef& photo, const QString& keyword) {
    const auto target = asPhoto(photo);
    const std::vector<photoapp::KeywordRef> keywords =
        requestOrAbsent(QStringLiteral("Reading the keywords of a photo"), [&] {
            return target->keywords();
        }).value_or(std::vector<photoapp::KeywordRef>());
    for (const photoapp::KeywordRef& existing : keywords) {
        const std::optional<QString> name = requestOrAbsent(
            QStringLiteral("Reading a keyword's name"), [&] { return existing->name(); });
        if (name && sameKeywordText(*name, keyword)) {
            return;
        }
    }
    selectAndAssign(photo, keyword);
}

void SBUtils::addImgIQKeyword(const ItemRef& photo, const QString& keyword) {
    tagImage(photo, keyword);
}

void SBUtils::tagImageNoCheck(const ItemRef& photo, const QString& keyword) {
    ZUL_PARAMETER_ASSERT(photo != nullptr);
    selectAndAssign(photo, keyword);
}

void SBUtils::selectImage(const ItemRef& photo) {
    ZUL_PARAMETER_ASSERT(photo != nullptr);
    m_selection.keep();
    request([&] { photo->select(); });
}

void SBUtils::preTagPrep() {
    m_selection.keep();
    request([&] { m_photoApplication->photoLibraryAlbum()->select(); });
}

void SBUtils::trashImage(const ItemRef& photo) {
    const auto target = asPhoto(photo);
    request([&] { target->removeFrom(*m_photoApplication->photoLibraryAlbum()); });
}

std::int64_t SBUtils::imageRating(const ItemRef& photo) {
    const auto target = asPhoto(photo);
    return request([&] { return target->rating(); });
}

void SBUtils::setImageRating(const ItemRef& photo, std::int64_t rating) {
    const auto target = asPhoto(photo);
    request([&] { target->setRating(rating); });
}

QString SBUtils::imageComment(const ItemRef& photo) {
    const auto target = asPhoto(photo);
    return request([&] { return target->comment(); });
}

void SBUtils::setImageComment(const ItemRef& photo, const QString& comment) {
    const auto target = asPhoto(photo);
    request([&] { target->setComment(comment); });
}

bool SBUtils::photoOnline(const ItemRef& photo) {
    return helpers::fileExists(entryFor(photo, m_pathList), m_appDelegate);
}

std::optional<QUrl> SBUtils::exportImage(const ItemRef& photo, bool /*mastersOnly*/) {
    const QVariant path = entryFor(photo, m_pathList);
    if (path.typeId() != QMetaType::QString) {
        return std::nullopt;  // absent, or the null placeholder
    }
    const QUrl url = QUrl::fromLocalFile(path.toString());
    if (!helpers::fileExists(path, m_appDelegate)) {
        return std::nullopt;
    }
    return url;
}

QVariant SBUtils::imageFileName(const ItemRef& photo) {
    const QVariant name = entryFor(photo, m_filenameList);
    return name.isValid() ? name : QVariant(QStringLiteral(""));
}

std::int64_t SBUtils::imageFileSize(const ItemRef& photo) {
    return sizeOfItemAt(entryFor(photo, m_pathList));
}

QVariant SBUtils::imageDate(const ItemRef& photo) {
    return entryFor(photo, m_dateList);
}

QString SBUtils::hashImage(const ItemRef& photo, std::int64_t option) {
    if (option < 0 || option > 3) {
        return QStringLiteral("");  // no digest type: nothing to read
    }
    const std::optional<QUrl> url = exportImage(photo, true);
    if (!url) {
        return QStringLiteral("");
    }
    return Hash::createFileHash(url->toLocalFile(), static_cast<std::int32_t>(option));
}

bool SBUtils::checkForDuplicateHashesNoTag(const ItemRef& a, const ItemRef& b) {
    const std::optional<QUrl> first = exportImage(a, true);
    const std::optional<QUrl> second = exportImage(b, true);
    return first && second && helpers::compareFiles(first->toLocalFile(), second->toLocalFile());
}

bool SBUtils::checkForDuplicateHashes(const ItemRef& a, const ItemRef& b) {
    if (!checkForDuplicateHashesNoTag(a, b)) {
        return false;
    }
    tagImage(a, QStringLiteral("Hash Duplicate"));
    tagImage(b, QStringLiteral("Hash Duplicate"));
    return true;
}

std::optional<std::uint64_t> SBUtils::retrieveVozarEzHash(const ItemRef& /*photo*/) {
    return std::nullopt;
}

void SBUtils::saveVozarEzHash(const ItemRef& /*photo*/, std::uint64_t /*hashVal*/) {}

void SBUtils::exportImages(const std::vector<ItemRef>& /*photos*/, bool /*mastersOnly*/) {}

void SBUtils::scanCleanup() {
    if (m_appDelegate != nullptr) {
        m_appDelegate->cfgInfoText(QStringLiteral(""));
    }
}

bool SBUtils::isOwnTemporaryExport(const QUrl& /*url*/) const {
    return false;
}

}  // namespace zul
