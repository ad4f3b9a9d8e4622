#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace zul::test {

// A file that the calling thread cannot read, also when the tests run as
// root: the file has mode 000, and while the object lives the thread that
// made it does without the capabilities that let root read any file.
// Capabilities belong to a thread: a worker thread that must see the file as
// unreadable holds a ThreadScope of its own.
class UnreadableFile {
public:
    class ThreadScope {
    public:
        ThreadScope();
        ~ThreadScope();
        ThreadScope(const ThreadScope&) = delete;
        ThreadScope& operator=(const ThreadScope&) = delete;

    private:
        std::uint32_t m_savedEffective[2] = {0, 0};
        bool m_changed = false;
    };

    explicit UnreadableFile(const QString& path, const QByteArray& contents = "photo bytes");
    QString path() const { return m_path; }
    // Whether opening the file for reading fails on the calling thread.
    bool unreadableHere() const;
    // Gives read permission back, as a user who grants access would.
    void grantRead();

private:
    QString m_path;
    ThreadScope m_scope;
};

}  // namespace zul::test
