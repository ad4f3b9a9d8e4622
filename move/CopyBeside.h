#pragma once

#include <QString>

namespace zul {

// A copy of the bundle under a free name beside the destination, where it is
// made and checked before it takes the destination's place. Whatever lies
// under that name is removed when the object ends, unless it has been put in
// place: a copy that failed leaves nothing behind. In the same folder as the
// destination, the copy takes its place in one rename, which a folder of the
// bundle without write permission does not stop.
class CopyBeside {
public:
    explicit CopyBeside(const QString& destination);
    ~CopyBeside();
    CopyBeside(const CopyBeside&) = delete;
    CopyBeside& operator=(const CopyBeside&) = delete;

    const QString& path() const { return m_path; }
    // The copy has taken the destination's place: it stays.
    void placed() { m_settled = true; }
    // Removes whatever lies under the name now.
    void discard();

    // A name beside `destination` that nothing has: hidden, made of the
    // destination's own name, `what` and a random part.
    static QString freeName(const QString& destination, const QString& what);

private:
    QString m_path;
    bool m_settled = false;
};

}  // namespace zul
