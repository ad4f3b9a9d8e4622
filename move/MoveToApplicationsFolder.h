#pragma once

#include "move/MoveTarget.h"

#include <QString>

namespace zul {

// The move the user accepted: puts a copy of the bundle at the destination
// (with administrator rights when the target says they are needed, through
// one privileged step that removes what lies there and copies, and fails
// when anything is left there), or switches to a copy already running
// there; removes the source bundle unless it lies on a disk image; starts a
// detached shell that waits for this process to end, clears the download
// attributes of the copy and opens it; asks for the disk image to be
// detached 5 seconds later; and ends the process with status 0. When the
// move fails the user sees one alert and the function returns; a cancelled
// authorisation returns quietly. Main thread.
void MoveToApplicationsFolder(const MoveTarget& target);

// The fixed script of the privileged step: "$1" is the destination, "$2"
// the source bundle. It exits 0 when the copy is in place, 1 otherwise.
extern const QString kPrivilegedCopyScript;

// The shell scripts the move starts, filled in.
QString relaunchScript(qint64 processId, const QString& destinationPath);
QString detachScript(const QString& device);

}  // namespace zul
