/*
 * Collects photos with issues in the order they were first noted. A hash from photo id to index
 * lets later issues for the same id join that photo's list. report writes one log entry for each
 * photo, then their count.
 */
#include "library/PhotoIssues.h"

#include "platform/Log.h"
#include "platform/NullPlaceholder.h"

namespace zul {
namespace {

QString describeEntry(const QVariant& entry) {
    if (!entry.isValid()) {
        return QStringLiteral("(none)");
    }
    // Checked after validity: an absent value prints "(none)", the placeholder "<null>", and
    // anything else its text.
    if (platform::isNullPlaceholder(entry)) {
        return QStringLiteral("<null>");
    }
    return entry.toString();
}

QString describeIssues(const QStringList& issues) {
    QStringList quoted;
    for (const QString& issue : issues) {
        quoted.append(QLatin1Char('"') + issue + QLatin1Char('"'));
    }
    return QLatin1Char('(') + quoted.join(QStringLiteral(", ")) + QLatin1Char(')');
}

}  // namespace

void PhotoIssues::clear() {
    m_photos.clear();
    m_descriptors.clear();
    m_indexById.clear();
}

void PhotoIssues::note(std::int64_t id, const photoapp::ItemRef& photo, const QString& issue) {
    const auto known = m_indexById.constFind(id);
    if (known != m_indexById.constEnd()) {
        // A repeated id keeps the photo reference it was first noted with; only the issue is
        // added, whatever photo is passed now.
        m_descriptors[static_cast<std::size_t>(*known)].append(issue);
        return;
    }
    // The index is taken before push_back, so it is the new photo's position in both m_photos and
    // m_descriptors, which always grow together.
    m_indexById.insert(id, static_cast<std::int64_t>(m_photos.size()));
    m_photos.push_back(photo);
    m_descriptors.push_back(QStringList{issue});
}

void PhotoIssues::report(const std::function<Entry(const photoapp::ItemRef&)>& entryOf) const {
    for (std::size_t i = 0; i < m_photos.size(); ++i) {
        const photoapp::ItemRef& photo = m_photos[i];
        // The id in the log line comes from entryOf, not from the id that was given to note.
        const Entry entry = entryOf(photo);
        platform::log(
            QStringLiteral("Issue: %1\n-%2\n-%3 of size %4")
                .arg(
                    QStringLiteral("<%1 id %2>").arg(photo->className(), QString::number(entry.id)),
                    describeIssues(m_descriptors[i]), describeEntry(entry.fileName),
                    describeEntry(entry.size)));
    }
    platform::log(QStringLiteral("Found %1 images with issues")
                      .arg(static_cast<qulonglong>(m_photos.size())));
}

}  // namespace zul
