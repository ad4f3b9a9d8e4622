// The similarity engine: analyse, detect, tag.
//
// Analysis visits the photos in order on the run thread, which makes every
// request to the photo application itself (the stored hash, whether the file
// is there, the file, the hash offered back); the decoding and hashing of the
// files the run is expected to ask for is done ahead on a pool of threads
// (HashPrefetch). Detection takes the rows of PairDetector in order; a row
// comes summed up, and goes straight into the similar photos (SimilarPhotos:
// a 9-bit mask of distances a photo). No list of pairs is ever made, and the
// memory of a run grows with its photos, not with its pairs. The similar
// count is sent only when it changes, with the values a pair-by-pair walk
// would have shown. Tagging visits the similar photos in order, one keyword
// per distance in the mask.
#include "detection/SimilarityEngine.h"

#include "detection/HashPrefetch.h"
#include "detection/VozarEZ.h"
#include "library/helpers.h"

namespace zul {

SimilarityEngine::SimilarityEngine(SBUtils& sbutils, RunController& controller, unsigned threads)
    : m_sbutils(sbutils),
      m_controller(controller),
      m_threads(threads),
      m_vozarEZ(std::make_unique<VozarEZ>()) {
    m_vozarEZ->setStop([this] { return m_controller.cancelled(); });
}

SimilarityEngine::~SimilarityEngine() = default;

QString SimilarityEngine::keyword(std::int64_t distance) {
    return QStringLiteral("ZUL Similar %1").arg(distance);
}

bool SimilarityEngine::mayStart() const {
    return !m_controller.cancelled() && !m_controller.paused();
}

bool SimilarityEngine::analyse(std::vector<QString> files, const Visits& visits) {
    const std::size_t count = files.size();
    m_hashes.assign(count, 0);
    m_similar = SimilarPhotos(count);
    HashPrefetch ahead(
        std::move(files), m_threads, [this] { return mayStart(); },
        [this] { return m_controller.cancelled(); });
    for (std::size_t k = 0; k < count; ++k) {
        if (!visits.before(k)) {
            return false;
        }
        m_hashes[k] = hashOf(k, visits, ahead);
    }
    return true;
}

std::uint64_t SimilarityEngine::hashOf(std::size_t k, const Visits& visits, HashPrefetch& ahead) {
    const photoapp::ItemRef photo = visits.photo(k);
    const std::optional<std::uint64_t> stored = m_sbutils.retrieveVozarEzHash(photo);
    if (!visits.hashable(k)) {
        ahead.skip(k);
        return 0;
    }
    if (stored && *stored != 0) {
        ahead.skip(k);
        return *stored;
    }
    const std::optional<QUrl> url =
        m_sbutils.photoOnline(photo) ? m_sbutils.exportImage(photo, true) : std::nullopt;
    if (!url) {
        ahead.skip(k);
        return 0;
    }
    const std::uint64_t hash = ahead.visualHash(k, *url, *m_vozarEZ);
    m_sbutils.saveVozarEzHash(photo, hash);
    // Only a copy exported for hashing is removed, never a photo of the library.
    if (m_sbutils.isOwnTemporaryExport(*url)) {
        helpers::deleteFile(url->toLocalFile());
    }
    return hash;
}

bool SimilarityEngine::detect(const std::function<bool(std::size_t row)>& beforeRow,
                              WhilePaused whilePaused) {
    const std::size_t count = m_hashes.size();
    if (count < 2) {
        return true;
    }
    // The hashes go to the detector: the rest of the run needs the masks only.
    PairDetector::MayStart mayStartRows;
    if (whilePaused == WhilePaused::PoolWaits) {
        mayStartRows = [this] { return mayStart(); };
    }
    PairDetector detector(std::move(m_hashes), kSimilarDistance, m_threads, mayStartRows);
    m_hashes = {};
    for (std::size_t i = 0; i + 1 < count; ++i) {
        if (beforeRow && !beforeRow(i)) {
            return false;
        }
        m_similar.addRow(i, detector.row(i),
                         [this](std::uint64_t similar) { m_controller.setSimilarCount(similar); });
    }
    return true;
}

void SimilarityEngine::tag(const std::function<photoapp::ItemRef(std::size_t k)>& photo,
                           const std::function<void(std::uint64_t k)>& before) {
    std::uint64_t k = 0;
    for (std::size_t x = 0; x < m_similar.size(); ++x) {
        const std::uint16_t distances = m_similar.distances(x);
        if (distances == 0) {
            continue;
        }
        before(k++);
        const photoapp::ItemRef item = photo(x);
        for (std::int64_t d = 0; d <= kSimilarDistance; ++d) {
            if ((distances >> d & 1U) != 0) {
                m_sbutils.addImgIQKeyword(item, keyword(d));
            }
        }
    }
}

}  // namespace zul
