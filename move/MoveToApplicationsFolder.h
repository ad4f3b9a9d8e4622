#pragma once

#include "move/MoveTarget.h"

#include <QString>

namespace zul {

// The move the user accepted: puts a whole copy of the bundle at the
// destination, or switches to a copy already running there; removes the
// source bundle unless it lies on a disk image; starts a detached shell that
// waits for this process to end, clears the download attributes of the copy
// and opens it; asks for the disk image to be detached 5 seconds later; and
// ends the process with status 0.
//
// The copy is made under a free name beside the destination and checked
// against the source (the same entries, kinds and bytes) before anything at
// the destination is touched: only then does the item there go (to the
// Trash, or, with administrator rights, deleted after it has stepped aside)
// and the copy take its place. A copy that fails (no space, no permission,
// an immutable destination, a privileged step that says it copied but did
// not) is removed, the item there stays as it was, the source stays, and
// the line logged before the failure's own names the cause. When the move
// fails the user sees one alert and the function returns; a cancelled
// authorisation returns quietly. Main thread.
void MoveToApplicationsFolder(const MoveTarget& target);

// The fixed script of the privileged step: "$1" is the destination, "$2"
// the source bundle, "$3" and "$4" free names beside the destination, for
// the new copy until it is whole and for the item there until the copy has
// taken its place. It exits 0 when the copy is in place, 1 otherwise.
extern const QString kPrivilegedCopyScript;

// The shell scripts the move starts, filled in.
QString relaunchScript(qint64 processId, const QString& destinationPath);
QString detachScript(const QString& device);

}  // namespace zul
