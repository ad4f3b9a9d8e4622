/*
 * Builds the text of the Error alert for a failed exchange with the photo application, naming the
 * failure and its reason.
 */
#include "library/BridgeFailure.h"

#include "photoapp/ScriptingErrors.h"

namespace zul {

const QString BridgeFailure::kOpenLibraryHint =
    QStringLiteral("Open a library with \"photolibrary open LIBRARY\", then try again.");

QString BridgeFailure::alertMessage(const QString& name, const QString& reason) {
    QString message =
        QStringLiteral("A serious error has occurred in communicating with iPhoto.\n%1\n%2")
            .arg(name, reason);
    // Only the not-running failure gets the hint.
    if (name == photoapp::errors::notRunning().name()) {
        message += QLatin1Char('\n') + kOpenLibraryHint;
    }
    return message;
}

}  // namespace zul
