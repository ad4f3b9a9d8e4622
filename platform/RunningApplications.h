#pragma once

#include <QStringList>

namespace platform {

// The processes that run now, seen through /proc.
class RunningApplications {
public:
    // The executable path of every process whose executable this user may
    // see (/proc/PID/exe); an executable deleted since it started keeps the
    // kernel's " (deleted)" suffix.
    static QStringList executablePaths();
};

}  // namespace platform
