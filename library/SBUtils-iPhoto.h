#pragma once

#include "library/BridgeFailure.h"
#include "library/KeywordCheck.h"
#include "library/PhotoIssues.h"
#include "library/ProgressBatch.h"
#include "library/RunController.h"
#include "library/SelectionKeeper.h"
#include "photoapp/Scripting.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QVariantList>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <vector>

namespace zul {

// The bridge to the photo application: the one object through which a run
// talks to it. One per run, made with the run's worker.
class SBUtils {
public:
    // Makes the application object for "com.apple.iPhoto".
    SBUtils();

    // ---- connection, version and keyword checks --------------------------
    void setAppDelegate(RunController* appDelegate);
    void setLibrary(const std::optional<QString>& libraryPath);
    bool photoApplicationIsRunning();
    QString getVersion();
    // true = do not run (an alert has been shown).
    bool versionCheck(bool unused);
    // false once every keyword exists in the library.
    bool verifyKeywords(const QStringList& keywords, const QString& product);
    bool isPhotoLibraryAlbum(const photoapp::ItemRef& item);
    static std::int64_t libraryCount();
    static std::int64_t selectionCount();
    // At start-up and at each run's start, before the run reads the
    // selection: puts back the selection that a run which never ended kept
    // on disk (KeptSelection), when the photo application has the same
    // library open, leaving out the photos that have left it since. Writes
    // one log line on what it did when there is a kept selection. Removes
    // the file once its selection is back, or when it holds none; otherwise
    // it stays for the next try.
    static void restoreKeptSelection();

    // ---- per-photo data loading ------------------------------------------
    std::vector<photoapp::ItemRef> getSelection();
    std::vector<photoapp::ItemRef> getAllImages();
    std::vector<photoapp::ItemRef> loadLibrary();
    // true when done, false when the run was cancelled during the load.
    bool loadData(const std::vector<photoapp::ItemRef>& photos);
    std::int64_t imagefs(std::int64_t index);
    void logImageIssue(const photoapp::ItemRef& photo, const QString& issue);
    void reportImageIssues();

    // The per-photo lists, parallel to the photo list last loaded. Elements:
    // sizeList qint64; filenameList, pathList, originalsPathList text or the
    // null placeholder; dateList QDateTime or the null placeholder; heights
    // qint64 or the null placeholder; selectedList bool; hashList text.
    QVariantList sizeList() const;
    QVariantList filenameList() const;
    QVariantList dateList() const;
    QVariantList hashList() const;
    QVariantList pathList() const;
    QVariantList originalsPathList() const;
    QVariantList selectedList() const;
    QVariantList heights() const;
    void setSizeList(const QVariantList& list);
    void setFilenameList(const QVariantList& list);
    void setDateList(const QVariantList& list);
    void setHashList(const QVariantList& list);
    void setPathList(const QVariantList& list);
    void setOriginalsPathList(const QVariantList& list);
    void setSelectedList(const QVariantList& list);
    void setHeights(const QVariantList& list);
    const std::vector<photoapp::ItemRef>& selectionList() const;
    const std::vector<photoapp::ItemRef>& imagesWithIssues() const;
    const std::vector<QStringList>& issueDescriptors() const;

    // ---- photo operations -------------------------------------------------
    void tagImage(const photoapp::ItemRef& photo, const QString& keyword);
    void addImgIQKeyword(const photoapp::ItemRef& photo, const QString& keyword);
    void tagImageNoCheck(const photoapp::ItemRef& photo, const QString& keyword);
    void selectImage(const photoapp::ItemRef& photo);
    void preTagPrep();
    void trashImage(const photoapp::ItemRef& photo);
    std::int64_t imageRating(const photoapp::ItemRef& photo);
    void setImageRating(const photoapp::ItemRef& photo, std::int64_t rating);
    QString imageComment(const photoapp::ItemRef& photo);
    void setImageComment(const photoapp::ItemRef& photo, const QString& comment);
    bool photoOnline(const photoapp::ItemRef& photo);
    std::optional<QUrl> exportImage(const photoapp::ItemRef& photo, bool mastersOnly);
    QVariant imageFileName(const photoapp::ItemRef& photo);
    std::int64_t imageFileSize(const photoapp::ItemRef& photo);
    QVariant imageDate(const photoapp::ItemRef& photo);
    QString hashImage(const photoapp::ItemRef& photo, std::int64_t option);
    bool checkForDuplicateHashesNoTag(const photoapp::ItemRef& a, const photoapp::ItemRef& b);
    bool checkForDuplicateHashes(const photoapp::ItemRef& a, const photoapp::ItemRef& b);
    std::optional<std::uint64_t> retrieveVozarEzHash(const photoapp::ItemRef& photo);
    void saveVozarEzHash(const photoapp::ItemRef& photo, std::uint64_t hashVal);
    void exportImages(const std::vector<photoapp::ItemRef>& photos, bool mastersOnly);
    void scanCleanup();
    // Puts the application's selection back as it was before this bridge
    // first changed it (to tag a photo), and removes the copy kept on disk
    // if this bridge wrote it; nothing when it never changed the selection.
    // Throws BridgeFailure (the copy stays).
    void restoreSelection();

    // Whether `url` names a temporary copy that this bridge exported itself
    // (and the caller may delete after use). exportImage hands back the
    // library's own file, so this is false for every URL it gives.
    bool isOwnTemporaryExport(const QUrl& url) const;

    // How often the "Missing Keywords" alert is shown before the keyword
    // check gives up and ends the run.
    static constexpr int kMissingKeywordAlertLimit = KeywordCheck::kMissingKeywordAlertLimit;
    // How often a keyword assignment is tried while other programs keep
    // changing the selection.
    static constexpr int kAssignAttempts = 5;

private:
    void loadPhoto(std::int64_t index, const photoapp::ItemRef& photo,
                   const QSet<std::int64_t>& selectedIds);
    std::int64_t idOf(const photoapp::ItemRef& photo);
    std::optional<std::int64_t> indexOf(const photoapp::ItemRef& photo);
    // The photo's entry of one of the per-photo lists; absent when the photo
    // is not in the list last loaded.
    QVariant entryFor(const photoapp::ItemRef& photo, const QVariantList& list);
    QVariant listEntry(const QVariantList& list, std::int64_t index) const;
    void selectAndAssign(const photoapp::ItemRef& photo, const QString& keyword);
    void sendProgress(std::function<void(RunController&)> call, bool wait);

    photoapp::ApplicationRef m_photoApplication;
    std::optional<QString> m_apertureLibrary;
    RunController* m_appDelegate = nullptr;
    SelectionKeeper m_selection;
    PhotoIssues m_issues;
    ProgressBatch m_progress;
    std::vector<photoapp::ItemRef> m_selectionList;
    QVariantList m_sizeList;
    QVariantList m_filenameList;
    QVariantList m_dateList;
    QVariantList m_hashList;
    QVariantList m_pathList;
    QVariantList m_originalsPathList;
    QVariantList m_selectedList;
    QVariantList m_heights;
    QVariantList m_widths;
    QHash<std::int64_t, std::int64_t> m_indexById;          // photo id -> first index
    QHash<const photoapp::Item*, std::int64_t> m_idByItem;  // the loaded references' ids
    // Guards the per-photo lists, which other threads may read during a load.
    std::unique_ptr<std::mutex> m_listsMutex = std::make_unique<std::mutex>();
};

}  // namespace zul
