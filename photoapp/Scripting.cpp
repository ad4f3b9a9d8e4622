#include "photoapp/Scripting.h"

#include "photoapp/ApplicationState.h"
#include "photoapp/ScriptingApplication.h"

namespace photoapp {

ApplicationRef applicationWithBundleIdentifier(const QString& bundleIdentifier) {
    std::shared_ptr<ApplicationState> state;
    if (bundleIdentifier == QLatin1String("com.apple.iPhoto")) {
        state = std::make_shared<ApplicationState>();
    }
    return std::make_shared<ScriptingApplication>(std::move(state), bundleIdentifier);
}

}  // namespace photoapp
