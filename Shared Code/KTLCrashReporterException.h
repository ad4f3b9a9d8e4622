#pragma once

#include "platform/NamedException.h"

namespace zul {

// An exception of the crash reporter: a name that tells what went wrong and
// a reason addressed to the developer.
class KTLCrashReporterException : public platform::NamedException {
public:
    using NamedException::NamedException;
};

}  // namespace zul
