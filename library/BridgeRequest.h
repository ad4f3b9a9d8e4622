#pragma once

// How the bridge sends one request to the photo application: where the run
// cannot go on without the answer, a failure becomes BridgeFailure; where a
// value may be absent, a failure is logged and gives that absent value.

#include "library/BridgeFailure.h"
#include "platform/Log.h"

#include <optional>

namespace zul::bridge {

// The bundle identifier of the photo application.
inline const QString kBundleIdentifier = QStringLiteral("com.apple.iPhoto");

// Runs one request to the photo application; its failure becomes BridgeFailure.
template <typename Request>
auto request(Request&& send) -> decltype(send()) {
    try {
        return send();
    } catch (const photoapp::ScriptingError& e) {
        throw BridgeFailure(e.name(), e.reason());
    }
}

// Runs one request whose failure the caller takes as an absent value.
template <typename Request>
auto requestOrAbsent(const QString& what, Request&& send) -> std::optional<decltype(send())> {
    try {
        return send();
    } catch (const photoapp::ScriptingError& e) {
        platform::log(QStringLiteral("%1 failed: %2: %3").arg(what, e.name(), e.reason()));
        return std::nullopt;
    }
}

}  // namespace zul::bridge
