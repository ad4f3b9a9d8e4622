#pragma once

#include <QDBusContext>
#include <QDBusUnixFileDescriptor>
#include <QList>
#include <QObject>
#include <QString>
#include <QThread>

#include <atomic>
#include <mutex>
#include <vector>

namespace zul::test {

// The login manager's Inhibit call, served on a test bus from a thread of its
// own (so that a caller blocked on the main thread gets its answer). Each
// lock it grants is the write end of a pipe whose read end it keeps: the lock
// is held as long as some copy of that descriptor is open.
class FakeLogind : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

public:
    struct Call {
        QString what, who, why, mode;
    };

    // Registers org.freedesktop.login1 on the bus at `address`; false when it
    // cannot.
    bool serve(const QString& address);
    ~FakeLogind() override;

    // Answer the next calls with an access-denied error.
    void setRefusing(bool refusing) { m_refusing = refusing; }

    QList<Call> calls() const;
    // Whether the lock of the n-th granted call is still held, waiting up to
    // `waitMs` for it to go.
    bool lockHeld(int n, int waitMs = 0) const;

public Q_SLOTS:
    QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why,
                                    const QString& mode);

private:
    QThread m_thread;
    QString m_connectionName;
    std::atomic<bool> m_refusing{false};
    mutable std::mutex m_mutex;
    QList<Call> m_calls;
    std::vector<int> m_lockReadEnds;
};

}  // namespace zul::test
