// The bridge to the photo application. One SBUtils serves one run and is used
// on that run's thread only; each request to the application blocks that
// thread until it is answered. What the bridge sends the run controller on the
// way is carried to the main thread: the alerts and the progress-bar set-up of
// loadData wait for it, the current progress values are queued in order. A
// fast load sends them in batches (at most one call to the main thread every
// few milliseconds, and the rest before the load ends, pauses or waits for
// the main thread), so it does not wake the main thread once per photo.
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
// changes the user's selection: the bridge notes the selection before it
// first changes it, and restoreSelection puts it back at the end of the run.
// The note is kept on disk as well (KeptSelection) until the selection is
// back, so a run that is killed leaves it behind. The next start of ZUL puts
// it back (restoreKeptSelection), or, when its library is not open then, the
// start of the first run in that library. There is one such file: a run
// writes it only when it holds no selection still to be put back, and
// removes it only when it wrote it.
#include "library/SBUtils-iPhoto.h"

#include "library/Hash.h"
#include "library/KeptSelection.h"
#include "library/helpers.h"
#include "photoapp/PhotoLibrary.h"
#include "photoapp/ScriptingErrors.h"
#include "platform/Bundle.h"
#include "platform/InternalInconsistency.h"
#include "platform/Log.h"
#include "platform/MainThread.h"
#include "platform/NullPlaceholder.h"

#include <QFile>

#include <algorithm>
#include <chrono>
#include <climits>
#include <exception>
#include <thread>
#include <utility>

#include <sys/stat.h>

namespace zul {
namespace {

using photoapp::ItemRef;

const QString kBundleIdentifier = QStringLiteral("com.apple.iPhoto");
const QString kScanWarning = QStringLiteral(
    "WARNING: Do not use iPhoto while a scan is in progress except to respond to iPhoto dialog "
    "messages.");
// The load's progress values go to the main thread at most this often.
constexpr std::chrono::milliseconds kProgressInterval{10};

// Runs one request to the photo application; its failure becomes BridgeFailure.
template <typename Request>
auto request(Request&& send) -> decltype(send()) {
    try {
        return send();
    } catch (const photoapp::ScriptingError& e) {
        throw BridgeFailure(e.name(), e.reason());
    }
}

// Runs one request whose failure the caller takes as an absent value.
template <typename Request>
auto requestOrAbsent(const QString& what, Request&& send) -> std::optional<decltype(send())> {
    try {
        return send();
    } catch (const photoapp::ScriptingError& e) {
        platform::log(QStringLiteral("%1 failed: %2: %3").arg(what, e.name(), e.reason()));
        return std::nullopt;
    }
}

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

QString keywordKey(const QString& keyword) {
    return keyword.normalized(QString::NormalizationForm_C).toCaseFolded();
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

QString describeEntry(const QVariant& entry) {
    if (!entry.isValid()) {
        return QStringLiteral("(none)");
    }
    if (platform::isNullPlaceholder(entry)) {
        return QStringLiteral("<null>");
    }
    return entry.toString();
}

// The items of a kept selection that the open library still has, in their
// order: the library album, and the photos that have not left it since. The
// references belong to the library open now, so the application refuses to
// select them should another library be opened meanwhile.
std::vector<ItemRef> keptItems(const photoapp::Application& application,
                               const KeptSelection& kept) {
    const photoapp::AlbumRef album = application.photoLibraryAlbum();
    QSet<std::int64_t> photoIds;
    for (const KeptSelection::Item& item : kept.items) {
        if (!item.isAlbum) {
            photoIds.insert(item.id);
        }
    }
    QHash<std::int64_t, ItemRef> photos;
    if (!photoIds.isEmpty()) {
        for (const photoapp::PhotoRef& photo : album->photos()) {
            const std::int64_t id = photo->id();
            if (photoIds.contains(id)) {
                photos.insert(id, photo);
            }
        }
    }
    std::vector<ItemRef> items;
    for (const KeptSelection::Item& item : kept.items) {
        if (item.isAlbum && item.id == album->id()) {
            items.push_back(album);
        } else if (!item.isAlbum && photos.contains(item.id)) {
            items.push_back(photos.value(item.id));
        }
    }
    return items;
}

// What became of a kept selection: whether it is back, and the log line.
struct PutBack {
    bool done = false;
    QString line;
};

PutBack putBack(const KeptSelection& kept) {
    const QString notPutBack =
        QStringLiteral("The selection in %1 that an unfinished run changed was not put back: %2");
    const photoapp::ApplicationRef application =
        photoapp::applicationWithBundleIdentifier(kBundleIdentifier);
    try {
        if (!application->isRunning()) {
            return {false, notPutBack.arg(kept.libraryPath,
                                          QStringLiteral("the photo application is not running"))};
        }
        const std::optional<QString> open = photoapp::StandInApplication::openLibraryPath();
        if (open != kept.libraryPath) {
            return {false,
                    notPutBack.arg(kept.libraryPath,
                                   QStringLiteral("%1 is open").arg(open.value_or(QString())))};
        }
        const std::vector<ItemRef> items = keptItems(*application, kept);
        application->select(items);
        return {true, QStringLiteral("The selection in %1 that an unfinished run changed was put "
                                     "back: %2 of its %3 items")
                          .arg(kept.libraryPath)
                          .arg(items.size())
                          .arg(kept.items.size())};
    } catch (const photoapp::ScriptingError& e) {
        return {false,
                notPutBack.arg(kept.libraryPath, e.name() + QStringLiteral(": ") + e.reason())};
    }
}

// The kept selection on disk; nothing as well for a file that holds none.
std::optional<KeptSelection> readKeptSelectionOrNothing() {
    try {
        return KeptSelection::read();
    } catch (const KeptSelection::Failure&) {
        return std::nullopt;
    }
}

void removeKeptSelection() {
    try {
        KeptSelection::remove();
    } catch (const KeptSelection::Failure& e) {
        platform::log(e.reason());
    }
}

QString describeIssues(const QStringList& issues) {
    QStringList quoted;
    for (const QString& issue : issues) {
        quoted.append(QLatin1Char('"') + issue + QLatin1Char('"'));
    }
    return QLatin1Char('(') + quoted.join(QStringLiteral(", ")) + QLatin1Char(')');
}

}  // namespace

const QString BridgeFailure::kOpenLibraryHint =
    QStringLiteral("Open a library with \"photolibrary open LIBRARY\", then try again.");

QString BridgeFailure::alertMessage(const QString& name, const QString& reason) {
    QString message =
        QStringLiteral("A serious error has occurred in communicating with iPhoto.\n%1\n%2")
            .arg(name, reason);
    if (name == photoapp::errors::notRunning().name()) {
        message += QLatin1Char('\n') + kOpenLibraryHint;
    }
    return message;
}

SBUtils::SBUtils()
    : m_photoApplication(photoapp::applicationWithBundleIdentifier(kBundleIdentifier)) {}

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

QStringList SBUtils::keywordNames() {
    return request([&] {
        QStringList names;
        for (const photoapp::KeywordRef& keyword : m_photoApplication->keywords()) {
            names.append(keyword->name());
        }
        return names;
    });
}

void SBUtils::importKeywordPicture() {
    const QString picture = platform::Bundle::main().pathForResource(
        QStringLiteral("iPhoto Keywords"), QStringLiteral("jpg"));
    if (picture.isEmpty()) {
        platform::log(
            QStringLiteral("The picture \"iPhoto Keywords.jpg\" is missing from the "
                           "bundle; no keywords were imported."));
        return;
    }
    request([&] {
        const photoapp::AlbumRef album = m_photoApplication->photoLibraryAlbum();
        album->importFrom(picture, true, *album);
        while (m_photoApplication->importing()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
}

bool SBUtils::verifyKeywords(const QStringList& keywords, const QString& product) {
    const auto missingFrom = [&keywords](const QStringList& names) {
        QSet<QString> present;
        for (const QString& name : names) {
            present.insert(keywordKey(name));
        }
        QStringList missing;
        for (const QString& keyword : keywords) {
            if (!present.contains(keywordKey(keyword))) {
                missing.append(keyword);
            }
        }
        return missing;
    };

    for (int alertsShown = 0;; ++alertsShown) {
        QStringList missing = missingFrom(keywordNames());
        if (!missing.isEmpty()) {
            importKeywordPicture();
            missing = missingFrom(keywordNames());
        }
        if (missing.isEmpty()) {
            return false;
        }
        if (alertsShown == kMissingKeywordAlertLimit) {
            platform::log(
                QStringLiteral("Keywords still missing after %1 requests: %2")
                    .arg(QString::number(alertsShown), missing.join(QStringLiteral(", "))));
            return true;
        }
        QString list;
        for (const QString& keyword : missing) {
            list += QStringLiteral("\t%1\n").arg(keyword);
        }
        RunController::showAlertModal(
            QStringLiteral(
                "iPhoto is missing the following keywords:\n\n%1\nTo add keywords in iPhoto use "
                "the "
                "menu item Window->Manage My Keywords.  Then click \"Edit Keywords\".  There is a "
                "+ "
                "button on the lower left which adds new keywords.\n\nYou may not continue without "
                "adding these keywords. Once you have, click on okay and %2 will check that they "
                "have been entered correctly.")
                .arg(list, product),
            QStringLiteral("Missing Keywords"));
    }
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

// The file goes once its selection is back, or when it holds none; a
// selection that cannot be put back now stays for a later try.
void SBUtils::restoreKeptSelection() {
    std::optional<KeptSelection> kept;
    try {
        kept = KeptSelection::read();
    } catch (const KeptSelection::Failure& e) {
        platform::log(QStringLiteral("A selection kept by an unfinished run was not put back: %1")
                          .arg(e.reason()));
        removeKeptSelection();
        return;
    }
    if (!kept) {
        return;
    }
    const PutBack result = putBack(*kept);
    platform::log(result.line);
    if (result.done) {
        removeKeptSelection();
    }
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
    RunController* controller = m_appDelegate;
    if (controller == nullptr) {
        return;
    }
    if (wait) {
        flushProgress();
        platform::MainThread::invokeBlocking([&] { call(*controller); });
        return;
    }
    m_pendingProgress.push_back([controller, call = std::move(call)] { call(*controller); });
    if (std::chrono::steady_clock::now() - m_progressSent >= kProgressInterval) {
        flushProgress();
    }
}

void SBUtils::flushProgress() {
    if (m_pendingProgress.empty()) {
        return;
    }
    m_progressSent = std::chrono::steady_clock::now();
    platform::MainThread::invokeQueued([calls = std::exchange(m_pendingProgress, {})] {
        for (const std::function<void()>& progress : calls) {
            try {
                progress();
            } catch (const std::exception& e) {
                platform::log(QStringLiteral("A progress value could not be shown: %1")
                                  .arg(QString::fromUtf8(e.what())));
            }
        }
    });
}

bool SBUtils::loadData(const std::vector<ItemRef>& photos) {
    m_imagesWithIssues.clear();
    m_issueDescriptors.clear();
    m_issueIndexById.clear();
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
                                 [this] { flushProgress(); })) {
            flushProgress();
            return false;
        }
        loadPhoto(i, photos[static_cast<std::size_t>(i)], selectedIds);
    }
    flushProgress();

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
        noteIssue(id, photo, QStringLiteral("Invalid Properties"));
        record = QVariantMap();
    }
    const auto take = [&](const QString& key, const QVariant& placeholder, const char* issue) {
        const auto it = record->constFind(key);
        if (it != record->constEnd() && it->isValid()) {
            return *it;
        }
        noteIssue(id, photo, QString::fromLatin1(issue));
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
    noteIssue(idOf(photo), photo, issue);
}

void SBUtils::noteIssue(std::int64_t id, const ItemRef& photo, const QString& issue) {
    const auto known = m_issueIndexById.constFind(id);
    if (known != m_issueIndexById.constEnd()) {
        m_issueDescriptors[static_cast<std::size_t>(*known)].append(issue);
        return;
    }
    m_issueIndexById.insert(id, static_cast<std::int64_t>(m_imagesWithIssues.size()));
    m_imagesWithIssues.push_back(photo);
    m_issueDescriptors.push_back(QStringList{issue});
}

void SBUtils::reportImageIssues() {
    for (std::size_t i = 0; i < m_imagesWithIssues.size(); ++i) {
        const ItemRef& photo = m_imagesWithIssues[i];
        const std::int64_t id = idOf(photo);
        const auto index = m_indexById.constFind(id);
        const std::int64_t at = index == m_indexById.constEnd() ? -1 : *index;
        platform::log(
            QStringLiteral("Issue: %1\n-%2\n-%3 of size %4")
                .arg(QStringLiteral("<%1 id %2>").arg(photo->className(), QString::number(id)),
                     describeIssues(m_issueDescriptors[i]),
                     describeEntry(listEntry(m_filenameList, at)),
                     describeEntry(listEntry(m_sizeList, at))));
    }
    platform::log(QStringLiteral("Found %1 images with issues")
                      .arg(static_cast<qulonglong>(m_imagesWithIssues.size())));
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
    return m_imagesWithIssues;
}
const std::vector<QStringList>& SBUtils::issueDescriptors() const {
    return m_issueDescriptors;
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
    keepSelection();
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

// The selection is kept on disk too, with the library it belongs to, so that
// the next start can put it back should this run never end. The library is
// read before and after the selection: when it changed in between, the items
// may belong to either, and nothing is written (the run's next request fails
// on the other library anyway). Nor is a selection written over that an
// unfinished run kept and that is not back yet: this run's own selection is
// then put back from memory only. A file that holds no selection is written
// over.
void SBUtils::keepSelection() {
    if (m_foundSelection) {
        return;
    }
    const std::optional<QString> library = photoapp::StandInApplication::openLibraryPath();
    std::vector<ItemRef> found = request([&] { return m_photoApplication->selection(); });
    KeptSelection kept;
    kept.libraryPath = library.value_or(QString());
    for (const ItemRef& item : found) {
        kept.items.push_back(
            {item->className() == QStringLiteral("album"), request([&] { return item->id(); })});
    }
    m_foundSelection = std::move(found);
    if (!library || photoapp::StandInApplication::openLibraryPath() != library) {
        platform::log(
            QStringLiteral("The selection was not kept on disk: the open library "
                           "changed while it was read"));
        return;
    }
    try {
        if (const std::optional<KeptSelection> waiting = readKeptSelectionOrNothing()) {
            platform::log(QStringLiteral("The selection was not kept on disk: the selection in %1 "
                                         "that an unfinished run changed is kept there still")
                              .arg(waiting->libraryPath));
            return;
        }
        KeptSelection::write(kept);
        m_wroteKeptSelection = true;
    } catch (const KeptSelection::Failure& e) {
        platform::log(QStringLiteral("The selection was not kept on disk: %1").arg(e.reason()));
    }
}

void SBUtils::restoreSelection() {
    if (!m_foundSelection) {
        return;
    }
    const std::vector<ItemRef> found = std::exchange(m_foundSelection, std::nullopt).value();
    request([&] { m_photoApplication->select(found); });
    if (std::exchange(m_wroteKeptSelection, false)) {
        removeKeptSelection();
    }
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
    keepSelection();
    request([&] { photo->select(); });
}

void SBUtils::preTagPrep() {
    keepSelection();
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
