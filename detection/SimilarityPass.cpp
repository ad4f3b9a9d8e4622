// The similarity pass runs on the scan thread after the workers are joined,
// on the similarity engine that Find Similar uses too; the pass keeps its own
// texts, progress and estimates. Analysis visits the candidates (file-name
// and date duplicates) in ascending order and is the pass's only poll point;
// a photo's visual hash is 0 when it has none. Detection then compares every
// pair of candidates without a poll or a progress value, and without holding
// the pool back during a pause. Each photo collects the distances at which it
// was found similar, one keyword per distance.

#include "detection/SimilarityPass.h"

#include "detection/EtaEstimator.h"
#include "detection/FileNameText.h"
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
    SimilarityEngine engine(m_sbutils, m_appDelegate, m_threads);
    if (!analyse(engine, images, candidates)) {
        return false;
    }

    m_appDelegate.cfgFileBText(QStringLiteral("Detecting"));
    engine.detect({}, SimilarityEngine::WhilePaused::PoolGoesOn);
    const std::uint64_t q = engine.similarCount();

    m_estimator.estTimeRemaining(5, EtaEstimator::lastIndex(c), n, 0, 0, q, 0);
    m_estimator.estTimeRemaining(6, 0, n, 0, 0, q, 0);
    m_appDelegate.cfgFileAText(QStringLiteral("VozarEZ"));
    m_appDelegate.cfgFileBText(QStringLiteral("Tagging"));
    m_appDelegate.cfgProgressBarMaxValue(static_cast<double>(q));
    m_appDelegate.cfgProgressBarCurrentValue(0);
    tagSimilar(engine, images, candidates);
    m_appDelegate.cfgFileAText(QString());
    m_appDelegate.cfgFileBText(QString());
    m_estimator.estTimeRemaining(6, EtaEstimator::lastIndex(q), n, 0, 0, 0, 0);
    return true;
}

bool SimilarityPass::analyse(SimilarityEngine& engine, const ImageArray& images,
                             const std::vector<std::uint64_t>& candidates) {
    const std::uint64_t n = images.size();
    const std::uint64_t c = candidates.size();
    // An estimate at every tenth of the candidates visited: a tenth of all
    // photos would leave a pass over few candidates among many photos with
    // its first estimate only.
    const std::uint64_t step = c > 19 ? c / 10 : 1;
    std::vector<QString> files(c);
    for (std::uint64_t visit = 0; visit < c; ++visit) {
        const Image& image = *images[candidates[visit]];
        if (hashable(image) && image.path().typeId() == QMetaType::QString) {
            files[visit] = image.path().toString();
        }
    }
    SimilarityEngine::Visits visits;
    visits.before = [&](std::size_t visit) {
        m_appDelegate.cfgProgressBarCurrentValue(static_cast<double>(visit + 1));
        if (visit % step == 0) {
            m_estimator.estTimeRemaining(5, visit, n, 0, c - (visit + 1), c, 0);
        }
        if (!RunController::goOn(m_appDelegate, std::chrono::milliseconds(500))) {
            return false;
        }
        m_appDelegate.cfgFileAText(platform::textOrEmpty(images[candidates[visit]]->fileName()));
        return true;
    };
    visits.photo = [&](std::size_t visit) { return images[candidates[visit]]->photo(); };
    visits.hashable = [&](std::size_t visit) { return hashable(*images[candidates[visit]]); };
    return engine.analyse(std::move(files), visits);
}

void SimilarityPass::tagSimilar(SimilarityEngine& engine, const ImageArray& images,
                                const std::vector<std::uint64_t>& candidates) {
    const std::uint64_t n = images.size();
    const std::uint64_t q = engine.similarCount();
    double f = 0.2;
    engine.tag([&](std::size_t visit) { return images[candidates[visit]]->photo(); },
               [&](std::uint64_t k) {
                   m_appDelegate.cfgProgressBarCurrentValue(static_cast<double>(k + 1));
                   if (static_cast<double>(k) > static_cast<double>(q) * f) {
                       m_estimator.estTimeRemaining(6, k, n, 0, 0, q - k, 0);
                       f += 0.2;
                   }
               });
}

}  // namespace zul
