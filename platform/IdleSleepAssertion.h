#pragma once

#include <QString>

#include <cstdint>

namespace platform {

// Keeps the machine from idle sleep while an assertion is held.
//
// An assertion is a systemd-logind inhibitor lock ("idle:sleep", mode
// "block") taken over the system D-Bus: logind hands back a file descriptor,
// and the lock lasts until that descriptor is closed. create() keeps the
// descriptor under a fresh identifier; release() closes it. Without a system
// bus, or when logind refuses, create() answers a non-zero result code at
// once and holds nothing; the caller goes on without the assertion.
//
// Thread-safe. The D-Bus call waits for logind's answer (a few seconds at
// most).
class IdleSleepAssertion {
public:
    using AssertionID = std::uint32_t;

    // Result codes; 0 means success.
    enum Result : std::int32_t {
        Success = 0,
        BadArgument = 1,  // an assertion type this system does not know
        NoSystemBus = 2,  // the system D-Bus cannot be reached
        Refused = 3,      // logind answered with an error or no descriptor
        NotFound = 4,     // release() of an identifier that is not held
    };

    struct Created {
        std::int32_t result = NoSystemBus;
        AssertionID id = 0;  // 0 unless result is Success
    };

    // The one assertion type: keep the system from sleeping when idle.
    static const QString kNoIdleSleep;  // "NoIdleSleepAssertion"
    static constexpr std::uint32_t kLevelOff = 0;
    static constexpr std::uint32_t kLevelOn = 255;

    // Takes an assertion of `type` at `level`, described to the user by
    // `name`. Level off succeeds without taking a lock.
    static Created create(const QString& type, std::uint32_t level, const QString& name);
    // Releases an assertion that create() granted.
    static std::int32_t release(AssertionID id);

    // Number of assertions held now.
    static int heldCount();
};

}  // namespace platform
