#pragma once

#include "photoapp/Scripting.h"

#include <optional>

namespace photoapp::test {

// The ScriptingError a call throws, or nullopt when it throws nothing.
template <typename Call>
std::optional<ScriptingError> errorOf(Call call) {
    try {
        call();
    } catch (const ScriptingError& e) {
        return e;
    }
    return std::nullopt;
}

}  // namespace photoapp::test
