/*
 * Tags each photo of the scan with keywords for the kinds of duplicate it belongs to. tag() merges
 * the date, filename and hash duplicates and works out which photos are unique. It widens the set
 * to tag according to the options, feeds the time estimates and the progress bar, and calls
 * tagPhoto for each index in ascending order. preTagPrep runs once, and only when there is at
 * least one photo to tag.
 */
#include "detection/DuplicateTagging.h"

#include "detection/EtaEstimator.h"
#include "library/SBUtils-iPhoto.h"
#include "platform/NullPlaceholder.h"

namespace zul {
DuplicateTagging::DuplicateTagging(SBUtils& sbutils, RunController& appDelegate,
                                   EtaEstimator& estimator)
    : m_sbutils(sbutils), m_appDelegate(appDelegate), m_estimator(estimator) {}

void DuplicateTagging::tag(const ImageArray& images, const IndexSet& dateDuplicates,
                           const IndexSet& filenameDuplicates, const IndexSet& hashDuplicates,
                           std::uint64_t sizeDuplicateCount, const Options& options) {
    const std::uint64_t n = images.size();
    m_appDelegate.setFileBText(QStringLiteral("Tagging Duplicates"));
    IndexSet duplicates(n);
    duplicates.addAll(dateDuplicates);
    duplicates.addAll(filenameDuplicates);
    duplicates.addAll(hashDuplicates);
    // Unique are the photos that were compared (those that could start a
    // group) and matched nothing; a photo that was only compared against is
    // not known to be unique.
    IndexSet unique(n);
    // Unique means selected and in no duplicate set. A photo that was not selected is never
    // unique, even when it matched nothing.
    for (std::uint64_t i = 0; i < n; ++i) {
        if (images[i]->selected() && !duplicates.contains(i)) {
            unique.add(i);
        }
    }
    IndexSet toTag = duplicates;
    if (options.tagUnique) {
        toTag.addAll(unique);
    }
    if (options.tagAll) {
        // tagAll covers every index from 0 to n-1, so every photo gets at least the "ZUL
        // Processed" keyword.
        toTag.addRange(0, n);
    }
    const std::uint64_t t = toTag.count();
    m_appDelegate.setFileAText(QString());
    m_appDelegate.setProcessingText(QStringLiteral("Tagging"));
    m_appDelegate.setCurrentText(QString::number(t));
    IndexSet candidates(n);
    candidates.addAll(dateDuplicates);
    candidates.addAll(filenameDuplicates);
    // The candidates wait for the similarity pass only when it will run.
    const bool similarityPass = m_appDelegate.autoVozarEZ();
    // With the similarity pass off, c is 0, so the estimates below count no candidates for it.
    const std::uint64_t c = similarityPass ? candidates.count() : 0;

    // Step 3 is reported at the last index of the size-duplicate count, and step 4 then starts at
    // index 0 with all t photos still to tag.
    m_estimator.estTimeRemaining(3, EtaEstimator::lastIndex(sizeDuplicateCount), n, t, c,
                                 similarityPass ? t : 0, 0);
    m_estimator.estTimeRemaining(4, 0, n, t, c, c, 0);
    m_appDelegate.cfgProgressBarMaxValue(static_cast<double>(t));
    m_appDelegate.cfgProgressBarCurrentValue(0);
    if (t > 0) {
        m_sbutils.preTagPrep();
        std::uint64_t k = 0;
        toTag.forEach([&](std::uint64_t i) {
            // The bar shows k+1 before the photo is tagged, so it reaches t on the last photo.
            m_appDelegate.cfgProgressBarCurrentValue(static_cast<double>(k + 1));
            // Only every 100th photo (k = 0, 100, 200, ...) refreshes the estimate, passing t - k
            // photos remaining.
            if (k % 100 == 0) {
                m_estimator.estTimeRemaining(4, k, n, t - k, c, c, 0);
            }
            const Image& image = *images[i];
            m_appDelegate.cfgFileAText(platform::textOrEmpty(image.fileName()));
            tagPhoto(image, unique.contains(i), dateDuplicates.contains(i),
                     filenameDuplicates.contains(i), hashDuplicates.contains(i), options);
            ++k;
        });
    }
    // Step 4 ends at its last index with nothing remaining.
    m_estimator.estTimeRemaining(4, EtaEstimator::lastIndex(t), n, 0, c, c, 0);
}

void DuplicateTagging::tagPhoto(const Image& image, bool unique, bool date, bool filename,
                                bool hash, const Options& options) {
    const photoapp::ItemRef photo = image.photo();
    if (options.tagUnique && unique) {
        m_sbutils.tagImageNoCheck(photo, QStringLiteral("ZUL Unique"));
    }
    if (options.tagAll) {
        m_sbutils.tagImageNoCheck(photo, QStringLiteral("ZUL Processed"));
    }
    if (date) {
        m_sbutils.tagImageNoCheck(photo, QStringLiteral("Date Duplicate"));
    }
    if (filename) {
        m_sbutils.tagImageNoCheck(photo, QStringLiteral("Filename Duplicate"));
    }
    // With auto-trash on, AutoTrash tags these photos "Hash Original" or "Hash Duplicate" itself,
    // so this keyword is skipped here.
    if (hash && !m_appDelegate.autoTrash()) {
        m_sbutils.tagImageNoCheck(photo, QStringLiteral("Hash Duplicate"));
    }
    if (options.tagHashSets && hash) {
        // With hashOption 3, this gives "Hash 2 Set: " followed by the photo's fileHash text.
        // Photos with the same fileHash therefore share one keyword.
        m_sbutils.tagImageNoCheck(photo, QStringLiteral("Hash %1 Set: %2")
                                             .arg(QString::number(options.hashOption - 1),
                                                  platform::textOrEmpty(image.fileHash())));
    }
}

}  // namespace zul
