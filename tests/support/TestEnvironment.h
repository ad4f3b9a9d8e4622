#pragma once

#include <QString>

namespace zul::test {

// Prepares a test process before its application object exists: offscreen
// platform, a temporary XDG_CONFIG_HOME / XDG_DATA_HOME of its own (the
// user's settings and the stand-in's state are never touched), the build's
// bundle as the main bundle and its MacOS folder on PATH.
void prepareTestProcess();

// The temporary home of this test process.
QString testHome();

}  // namespace zul::test
