/*
 * Asks the user, through an open panel, for read access to one path, and during a run remembers
 * the folders the user refused. ask trims the path, returns early for a refused folder, then shows
 * the panel up to kPanelShows times. The refusals stay until clearRefusals empties them at a run's
 * start.
 */
#include "app/ReadAccessRequest.h"

#include "platform/AlertPresenter.h"
#include "platform/Log.h"

#include <QFileInfo>

namespace zul {
namespace {

const QString kReadAccessTitle = QStringLiteral("Read Access Required");
const QString kFirstReadAccessMessage = QStringLiteral(
    "ZUL Requires read access to %1.\nPlease select it or it's parent folder and hit the Open "
    "button.");
const QString kLaterReadAccessMessage = QStringLiteral(
    "ZUL Requires read access to %1.\nThis is due to externally referenced images in your "
    "library.  To avoid being asked again please select the parent folder for all your "
    "externally referenced pictures.");
// Added to the panel's message, during a run, when cancelling it once more
// lets the run go on without the files of the folder.
const QString kReadAccessSkipNotice = QStringLiteral(
    "\n\nIf you cancel again, ZUL will not ask again for files in %1 during this run: they will "
    "be skipped as unreadable.");

}  // namespace

bool ReadAccessRequest::ask(const QString& path, std::uint64_t answeredBefore, bool inRun) {
    QString file = path;
    // Trims trailing slashes so QFileInfo takes the last component as the name: "/a/b/" becomes
    // "/a/b", with path "/a" and name "b". The size check keeps a lone "/".
    while (file.size() > 1 && file.endsWith(QLatin1Char('/'))) {
        file.chop(1);
    }
    const QFileInfo info(file);
    // Refusals are kept by parent folder and are checked only during a run.
    if (inRun && m_refused.contains(info.path())) {
        return false;
    }

    platform::OpenPanel panel;
    panel.title = kReadAccessTitle;
    panel.directory = info.path();
    panel.canChooseFiles = true;
    panel.canChooseDirectories = true;
    // Only the first request in the process, with answeredBefore 0, gets the first message.
    const QString message =
        (answeredBefore == 0 ? kFirstReadAccessMessage : kLaterReadAccessMessage)
            .arg(info.fileName());

    for (int shown = 0; shown < kPanelShows; ++shown) {
        const bool last = shown == kPanelShows - 1;
        // With kPanelShows 3, showings 0 and 1 carry the plain message; only showing 2 adds the
        // skip notice, and only during a run.
        panel.message = inRun && last ? message + kReadAccessSkipNotice.arg(info.path()) : message;
        if (platform::AlertPresenter::current().runOpenPanel(panel).ok) {
            return true;
        }
    }
    // Outside a run the refusal is not kept, so the next ask shows the panel again.
    if (inRun) {
        m_refused.insert(info.path());
    }
    platform::log(QStringLiteral("Read access to %1 was not granted").arg(path));
    return false;
}

}  // namespace zul
