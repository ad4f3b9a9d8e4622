#pragma once

#include <QString>
#include <QVariant>

namespace zul {

// Path-extension rules for the file names the photo application reports.
// The extension is the text after the last dot of the last path component,
// unless that dot starts the component (".profile" has none).
class FileNameText {
public:
    static QString pathExtension(const QString& name);
    // `name` without its extension and the dot before it.
    static QString deletingPathExtension(const QString& name);
    // The key by which two photos are file-name duplicates: the name without
    // its extension, lower-cased; the null placeholder (or an absent name)
    // gives the null placeholder, which matches nothing.
    static QVariant normalizedKey(const QVariant& fileName);
};

}  // namespace zul
