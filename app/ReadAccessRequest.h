#pragma once

#include <QSet>
#include <QString>

#include <cstdint>

namespace zul {

// The request that lets the user grant read access to a file that exists but
// cannot be read: an open panel, titled "Read Access Required", in the file's
// folder. Pressing Open is the whole answer: what the user chose is not read.
// Cancel brings the panel back, since the run needs the answer; but a user who
// cancels it kPanelShows times is let go, and the caller then finds the file
// still unreadable and goes on without it. During a run, a folder whose panel
// the user cancelled for good is not asked for again: its files are skipped
// as unreadable. Main thread only.
class ReadAccessRequest {
public:
    // How often the panel is shown for one request before it gives up.
    static constexpr int kPanelShows = 3;

    // Asks for read access to `path`; `answeredBefore` is the number of
    // requests answered so far in the process (the first one gets a message
    // of its own). True when the user pressed Open.
    bool ask(const QString& path, std::uint64_t answeredBefore, bool inRun);
    // Forgets the folders refused in the run before (at a run's start).
    void clearRefusals() { m_refused.clear(); }

private:
    QSet<QString> m_refused;
};

}  // namespace zul
