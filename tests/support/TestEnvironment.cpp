#include "tests/support/TestEnvironment.h"

#include "platform/Bundle.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QTemporaryDir>

#include <cstdlib>
#include <memory>

namespace zul::test {
namespace {

std::unique_ptr<QTemporaryDir>& home() {
    static std::unique_ptr<QTemporaryDir> dir;
    return dir;
}

}  // namespace

void prepareTestProcess() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    home() = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/zul-test-XXXXXX"));
    const QString base = home()->path();
    QDir().mkpath(base + QStringLiteral("/config"));
    QDir().mkpath(base + QStringLiteral("/data"));
    qputenv("XDG_CONFIG_HOME", (base + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_DATA_HOME", (base + QStringLiteral("/data")).toUtf8());

    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QByteArray(ZUL_TEST_BUNDLE_MACOS_DIR) + ':' + path);

    platform::Bundle::setMainBundlePath(QStringLiteral(ZUL_TEST_BUNDLE_PATH));
    platform::UserDefaults::resetStandard();
}

QString testHome() { return home() ? home()->path() : QString(); }

}  // namespace zul::test
