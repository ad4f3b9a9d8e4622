#pragma once

#include <QString>

#include <functional>

namespace platform {

// The one diagnostic channel: a timestamped "ZUL[pid] text" line on stderr and
// the same text in syslog(3).
void log(const QString& text);

// Tests capture what is logged; nullptr removes the sink again. The sink is
// called in addition to stderr and syslog, from the logging thread.
void setLogSink(std::function<void(const QString&)> sink);

}  // namespace platform
