#pragma once

#include "photoapp/Scripting.h"

#include <optional>
#include <vector>

namespace zul {

// The user's selection in the photo application while a run changes it.
//
// The application assigns a keyword to whatever is selected, so tagging
// changes the user's selection: the bridge notes the selection before it
// first changes it (keep), and restore puts it back at the end of the run.
// The note is kept on disk as well (KeptSelection) until the selection is
// back, so a run that is killed leaves it behind. The next start of ZUL puts
// it back (restoreKept), or, when its library is not open then, the start of
// the first run in that library. There is one such file: a run writes it only
// when it holds no selection still to be put back, and removes it only when
// it wrote it.
class SelectionKeeper {
public:
    explicit SelectionKeeper(photoapp::ApplicationRef application);

    // Notes the application's selection before the bridge first changes it,
    // in memory and on disk; nothing once it is noted.
    void keep();
    // Puts the application's selection back as it was when keep() first
    // noted it, and removes the copy kept on disk if this keeper wrote it;
    // nothing when nothing was noted. Throws BridgeFailure (the copy stays).
    void restore();

    // At start-up and at each run's start, before the run reads the
    // selection: puts back the selection that a run which never ended kept
    // on disk, when the photo application has the same library open,
    // leaving out the photos that have left it since. Writes one log line on
    // what it did when there is a kept selection. Removes the file once its
    // selection is back, or when it holds none; otherwise it stays for the
    // next try.
    static void restoreKept();

private:
    photoapp::ApplicationRef m_application;
    std::optional<std::vector<photoapp::ItemRef>> m_foundSelection;
    bool m_wroteKeptSelection = false;  // the file on disk holds m_foundSelection
};

}  // namespace zul
