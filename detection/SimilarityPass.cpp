// The similarity pass runs on the scan thread after the workers are joined.
// Analysis visits the candidates (file-name and date duplicates) in ascending
// order and is the pass's only poll point; a photo's visual hash is 0 when it
// has none. The files are decoded and hashed ahead on a pool of threads
// (HashPrefetch), while the scan thread still makes every request in order.
// Detection then compares every pair of candidates on the pool
// (PairDetector). Each photo collects the distances at which it was found
// similar, one keyword per distance.

#include "detection/SimilarityPass.h"

#include "detection/EtaEstimator.h"
#include "detection/FileNameText.h"
#include "detection/HashPrefetch.h"
#include "detection/PairDetector.h"
#include "detection/VozarEZ.h"
#include "library/SBUtils-iPhoto.h"
#include "library/helpers.h"
#include "platform/NullPlaceholder.h"

#include <chrono>

namespace zul {
SimilarityPass::SimilarityPass(SBUtils& sbutils, RunController& appDelegate,
                               EtaEstimator& estimator, unsigned threads)
    : m_sbutils(sbutils), m_appDelegate(appDelegate), m_estimator(estimator), m_threads(threads) {}

bool SimilarityPass::hashable(const Image& image) {
    const QVariant fileName = image.fileName();
    return !platform::isAbsentOrNull(image.height()) && !platform::isAbsentOrNull(fileName) &&
           FileNameText::pathExtension(fileName.toString()) != QLatin1String("MOV");
}

bool SimilarityPass::run(const ImageArray& images, const IndexSet& dateDuplicates,
                         const IndexSet& filenameDuplicates) {
    const std::uint64_t n = images.size();
    std::vector<std::uint64_t> hashes(n, 0);
    IndexSet candidateSet(n);
    candidateSet.addAll(dateDuplicates);
    candidateSet.addAll(filenameDuplicates);
    const std::vector<std::uint64_t> candidates = candidateSet.indexes();
    const std::uint64_t c = candidates.size();

    m_appDelegate.setProcessingText(QStringLiteral("Auto-VozarEZ"));
    m_appDelegate.setCurrentText(QString::number(c));
    m_appDelegate.cfgProgressBarMaxValue(static_cast<double>(c));
    m_appDelegate.cfgProgressBarCurrentValue(0);
    m_appDelegate.cfgFileBText(QStringLiteral("Analysing"));
    m_estimator.estTimeRemaining(5, 0, n, 0, c, c, 0);
    if (!analyse(images, candidates, hashes)) {
        return false;
    }

    m_appDelegate.cfgFileBText(QStringLiteral("Detecting"));
    IndexSet similar(n);
    std::vector<std::uint16_t> distances(n, 0);  // bit d: similar at distance d
    for (const SimilarPair& pair : similarPairs(candidates, hashes, m_threads)) {
        similar.add(pair.first);
        similar.add(pair.second);
        distances[pair.first] |= static_cast<std::uint16_t>(1U << pair.distance);
        distances[pair.second] |= static_cast<std::uint16_t>(1U << pair.distance);
        m_appDelegate.setSimilarCount(similar.count());
    }
    const std::uint64_t q = similar.count();

    m_estimator.estTimeRemaining(5, EtaEstimator::lastIndex(c), n, 0, 0, q, 0);
    m_estimator.estTimeRemaining(6, 0, n, 0, 0, q, 0);
    m_appDelegate.cfgFileAText(QStringLiteral("VozarEZ"));
    m_appDelegate.cfgFileBText(QStringLiteral("Tagging"));
    m_appDelegate.cfgProgressBarMaxValue(static_cast<double>(q));
    m_appDelegate.cfgProgressBarCurrentValue(0);
    tagSimilar(images, similar, distances);
    m_appDelegate.cfgFileAText(QString());
    m_appDelegate.cfgFileBText(QString());
    m_estimator.estTimeRemaining(6, EtaEstimator::lastIndex(q), n, 0, 0, 0, 0);
    return true;
}

bool SimilarityPass::analyse(const ImageArray& images, const std::vector<std::uint64_t>& candidates,
                             std::vector<std::uint64_t>& hashes) {
    const std::uint64_t n = images.size();
    const std::uint64_t c = candidates.size();
    const std::uint64_t step = n > 19 ? n / 10 : 1;
    const auto cancelled = [this] { return m_appDelegate.cancelled(); };
    VozarEZ vozarEZ;
    vozarEZ.setStop(cancelled);
    std::vector<QString> files(c);
    for (std::uint64_t visit = 0; visit < c; ++visit) {
        const Image& image = *images[candidates[visit]];
        if (hashable(image) && image.path().typeId() == QMetaType::QString) {
            files[visit] = image.path().toString();
        }
    }
    HashPrefetch ahead(
        std::move(files), m_threads,
        [this] { return !m_appDelegate.cancelled() && !m_appDelegate.paused(); }, cancelled);
    for (std::uint64_t visit = 0; visit < c; ++visit) {
        const std::uint64_t x = candidates[visit];
        m_appDelegate.cfgProgressBarCurrentValue(static_cast<double>(visit + 1));
        if (visit % step == 0) {
            m_estimator.estTimeRemaining(5, visit, n, 0, c - (visit + 1), c, 0);
        }
        if (!RunController::goOn(m_appDelegate, std::chrono::milliseconds(500))) {
            return false;
        }
        hashes[x] = hashOf(visit, *images[x], ahead, vozarEZ);
    }
    return true;
}

std::uint64_t SimilarityPass::hashOf(std::size_t visit, const Image& image, HashPrefetch& ahead,
                                     VozarEZ& vozarEZ) {
    m_appDelegate.cfgFileAText(platform::textOrEmpty(image.fileName()));
    const photoapp::ItemRef photo = image.photo();
    const std::optional<std::uint64_t> stored = m_sbutils.retrieveVozarEzHash(photo);
    if (!hashable(image)) {
        ahead.skip(visit);
        return 0;
    }
    if (stored && *stored != 0) {
        ahead.skip(visit);
        return *stored;
    }
    const std::optional<QUrl> url =
        m_sbutils.photoOnline(photo) ? m_sbutils.exportImage(photo, true) : std::nullopt;
    if (!url) {
        ahead.skip(visit);
        return 0;
    }
    const std::uint64_t hash = ahead.visualHash(visit, *url, vozarEZ);
    m_sbutils.saveVozarEzHash(photo, hash);
    // Only a copy exported for hashing is removed, never a photo of the library.
    if (m_sbutils.isOwnTemporaryExport(*url)) {
        helpers::deleteFile(url->toLocalFile());
    }
    return hash;
}

std::vector<SimilarityPass::SimilarPair> SimilarityPass::similarPairs(
    const std::vector<std::uint64_t>& candidates, const std::vector<std::uint64_t>& hashes,
    unsigned threads) {
    std::vector<std::uint64_t> candidateHashes;
    candidateHashes.reserve(candidates.size());
    for (std::uint64_t index : candidates) {
        candidateHashes.push_back(hashes[index]);
    }
    std::vector<SimilarPair> pairs;
    for (const PairDetector::Pair& pair :
         PairDetector::allPairs(std::move(candidateHashes), kSimilarDistance, threads)) {
        pairs.push_back({candidates[pair.first], candidates[pair.second], pair.distance});
    }
    return pairs;
}

void SimilarityPass::tagSimilar(const ImageArray& images, const IndexSet& similar,
                                const std::vector<std::uint16_t>& distances) {
    const std::uint64_t n = images.size();
    const std::uint64_t q = similar.count();
    double f = 0.2;
    std::uint64_t k = 0;
    similar.forEach([&](std::uint64_t x) {
        m_appDelegate.cfgProgressBarCurrentValue(static_cast<double>(k + 1));
        if (static_cast<double>(k) > static_cast<double>(q) * f) {
            m_estimator.estTimeRemaining(6, k, n, 0, 0, q - k, 0);
            f += 0.2;
        }
        const photoapp::ItemRef photo = images[x]->photo();
        for (int d = 0; d <= kSimilarDistance; ++d) {
            if ((distances[x] >> d & 1U) != 0) {
                m_sbutils.addImgIQKeyword(photo, QStringLiteral("ZUL Similar %1").arg(d));
            }
        }
        ++k;
    });
}

}  // namespace zul
