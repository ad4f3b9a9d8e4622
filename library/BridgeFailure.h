#pragma once

#include "photoapp/Scripting.h"

#include <QString>

namespace zul {

// A request to the photo application failed where the run cannot go on (the
// library vanished, a locked database, ...). The run's entry function catches
// it, shows the "Error" alert naming the failure and ends the run.
class BridgeFailure : public photoapp::ScriptingError {
public:
    using photoapp::ScriptingError::ScriptingError;

    // The message of the "Error" alert that reports a failed exchange with
    // the photo application; when the application does not run, it ends
    // with how to start it.
    static QString alertMessage(const QString& name, const QString& reason);

    // How to start the photo application with a library.
    static const QString kOpenLibraryHint;
};

}  // namespace zul
