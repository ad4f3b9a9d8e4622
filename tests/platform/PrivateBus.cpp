/*
 * Starts a private dbus-daemon in three steps. It writes a config into the temporary folder,
 * launches the daemon on it, and takes the address the daemon prints as its first line of output.
 * A failure at any step stores a reason in m_error and leaves the address empty.
 */
#include "tests/platform/PrivateBus.h"

#include <QFile>

namespace zul::test {
namespace {

// %1 becomes the temporary folder, where the daemon makes its socket. The policy lets any client
// send, own any name and eavesdrop.
const char* const kConfig = R"(<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

}  // namespace

PrivateBus::PrivateBus() {
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return;
    }
    const QString config = m_dir.filePath(QStringLiteral("bus.conf"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(QString::fromLatin1(kConfig).arg(m_dir.path()).toUtf8()) < 0) {
        m_error = QStringLiteral("cannot write %1").arg(config);
        return;
    }
    file.close();
    m_daemon.start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                    QStringLiteral("--print-address=1")});
    if (!m_daemon.waitForStarted(30000)) {
        m_error = m_daemon.errorString();
        return;
    }
    // Waits until a whole line is buffered, and gives up when a 30 s wait ends without new output.
    while (!m_daemon.canReadLine() && m_daemon.waitForReadyRead(30000)) {
    }
    m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    if (m_address.isEmpty()) {
        m_error = QString::fromUtf8(m_daemon.readAllStandardError());
    }
}

PrivateBus::~PrivateBus() {
    if (m_daemon.state() != QProcess::NotRunning) {
        m_daemon.kill();
        m_daemon.waitForFinished(5000);
    }
}

}  // namespace zul::test
