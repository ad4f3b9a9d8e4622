/*
 * Finds the extension of a path's last component, ignoring trailing slashes, through two shared
 * helpers, so pathExtension and deletingPathExtension always split at the same dot; normalizedKey
 * lower-cases what remains.
 */
#include "detection/FileNameText.h"

#include "platform/NullPlaceholder.h"

namespace zul {
namespace {

// The position of the extension's dot in `name`, or -1.
qsizetype extensionDot(const QString& name, qsizetype end) {
    const qsizetype slash = name.lastIndexOf(QLatin1Char('/'), end - 1);
    const qsizetype componentStart = slash + 1;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'), end - 1);
    // The test is > rather than >=, so a dot that begins the component counts as no extension; for
    // "a/.profile", slash is 1, componentStart 2 and dot 2, giving -1.
    return dot > componentStart ? dot : -1;
}

// The end of `name` without trailing slashes (a lone "/" stays).
qsizetype trimmedEnd(const QString& name) {
    qsizetype end = name.size();
    while (end > 1 && name.at(end - 1) == QLatin1Char('/')) {
        --end;
    }
    return end;
}

}  // namespace

QString FileNameText::pathExtension(const QString& name) {
    const qsizetype end = trimmedEnd(name);
    const qsizetype dot = extensionDot(name, end);
    // For "x.tar/", end is 5 and dot is 1, so mid(2, 3) gives "tar".
    return dot < 0 ? QString() : name.mid(dot + 1, end - dot - 1);
}

QString FileNameText::deletingPathExtension(const QString& name) {
    const qsizetype end = trimmedEnd(name);
    const qsizetype dot = extensionDot(name, end);
    return name.left(dot < 0 ? end : dot);
}

QVariant FileNameText::normalizedKey(const QVariant& fileName) {
    if (platform::isAbsentOrNull(fileName)) {
        return platform::nullPlaceholder();
    }
    return deletingPathExtension(fileName.toString()).toLower();
}

}  // namespace zul
