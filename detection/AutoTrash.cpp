/*
 * Tags and trashes identical photos when the run's auto-trash option is on. DuplicateSets::form
 * turns the hash duplicates into sets of identical photos. The first member of each set is tagged
 * "Hash Original" and kept, and every further member is tagged "Hash Duplicate" and sent to the
 * trash. Running counts are reported to the run controller along the way. showResults only shows
 * the closing alert.
 */
#include "detection/AutoTrash.h"

#include "detection/DuplicateSets.h"
#include "library/SBUtils-iPhoto.h"

namespace zul {

AutoTrash::AutoTrash(SBUtils& sbutils) : m_sbutils(sbutils) {}

void AutoTrash::autoTrash(const IndexSet& taggedHashes, RunController& appDelegate,
                          const ImageArray& images) {
    if (!appDelegate.autoTrash()) {
        return;
    }
    appDelegate.setProcessingText(QStringLiteral("Auto-Trash"));
    appDelegate.setCurrentText(QString::number(taggedHashes.count()));
    std::uint64_t originalCount = 0;
    std::uint64_t trashedCount = 0;
    for (const std::vector<std::uint64_t>& duplicates : DuplicateSets::form(taggedHashes, images)) {
        const photoapp::ItemRef kept = images[duplicates.front()]->photo();
        m_sbutils.tagImage(kept, QStringLiteral("Hash Original"));
        appDelegate.setOriginalCount(++originalCount);
        // A rating of -1 on the kept photo is replaced by 0; any other rating is left as it is.
        if (m_sbutils.imageRating(kept) == -1) {
            m_sbutils.setImageRating(kept, 0);
        }
        // Starts after front(): sets list members in ascending order, so the lowest index is the
        // one kept.
        for (auto it = duplicates.begin() + 1; it != duplicates.end(); ++it) {
            const photoapp::ItemRef photo = images[*it]->photo();
            ++trashedCount;
            m_sbutils.tagImage(photo, QStringLiteral("Hash Duplicate"));
            m_sbutils.trashImage(photo);
            // Updated for each photo, so the display follows the trashing as it happens.
            appDelegate.setTrashedCount(trashedCount);
        }
    }
}

void AutoTrash::showResults(RunController& appDelegate) {
    appDelegate.showAlert(
        QStringLiteral("ZUL finished processing. - Check your keywords for Hash Duplicate, Date "
                       "Duplicate, or Filename Duplicate...\n\nWARNING: Unless you have enabled "
                       "the Auto-Reject option in preferences all images in a set of duplicates "
                       "will be tagged with the \"Hash Duplicate\" keyword.  Be sure you always "
                       "save one image in a set of duplicates when you process them."),
        QStringLiteral("All Done"));
}

}  // namespace zul
