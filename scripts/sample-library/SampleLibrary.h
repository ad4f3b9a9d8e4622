#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace photoapp {
class PhotoLibrary;
}

namespace zul::sample {

// A small photo library to try ZUL on: pictures made with libvips, imported
// into a new stand-in library, some of them selected. It holds exact copies
// under other names, copies whose names differ only in extension or letter
// case, re-encoded and turned copies, unrelated pictures, and two unrelated
// pictures taken at the same moment.
class SampleLibrary {
public:
    struct Picture {
        QString fileName;
        QString madeFrom;  // empty for a picture of its own
        enum class Kind { Scene, ExactCopy, Reencoded, Turned } kind;
        int scene;  // which scene it shows
        bool selected;
    };

    // The pictures, in import order (the photos' ids follow it).
    static const std::vector<Picture>& pictures();
    // Every keyword ZUL may write; the sample library holds them all.
    static QStringList fixedKeywords();

    // Writes the pictures into `pictureFolder` (made when missing) and makes
    // the library `libraryPath` (which must not exist yet) from them, with the
    // selected pictures selected. Throws std::runtime_error with a clear
    // reason when a picture cannot be written or the library cannot be made;
    // then neither the library nor the pictures it wrote are left.
    static SampleLibrary make(const QString& libraryPath, const QString& pictureFolder);

    QString libraryPath() const { return m_libraryPath; }
    // Photo ids in the order of pictures().
    const std::vector<std::int64_t>& photoIds() const { return m_photoIds; }
    std::vector<std::int64_t> selectedIds() const;

private:
    // Imports the written pictures into the new library and selects them.
    static SampleLibrary fill(photoapp::PhotoLibrary& library, const QStringList& paths);

    QString m_libraryPath;
    std::vector<std::int64_t> m_photoIds;
};

}  // namespace zul::sample
