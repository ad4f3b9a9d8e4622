#pragma once

#include <QString>

namespace platform {

// Opens applications the way a desktop does: the bundle's executable
// (Contents/MacOS/<CFBundleExecutable>) is started detached, in a session of
// its own, with no terminal input or output, so it outlives its starter.
class Workspace {
public:
    // The executable that opening the bundle at `bundlePath` starts; empty
    // when its Info.plist names none.
    static QString executableOfBundle(const QString& bundlePath);
    // Starts the bundle's executable and returns once it is started.
    static bool openApplication(const QString& bundlePath);
    // The same start as a shell command, for scripts: `quotedExecutable` is
    // the executable's path, already quoted for the shell.
    static QString openCommand(const QString& quotedExecutable);
};

}  // namespace platform
