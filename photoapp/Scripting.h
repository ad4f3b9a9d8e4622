#pragma once

// The scripting interface of the photo application: the objects and
// operations a run may send it. Every call is one synchronous request,
// answered from the library the application has open at that moment; a
// request that cannot be carried out throws ScriptingError.

#include "platform/NamedException.h"

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace photoapp {

// A request that failed (the application quit, the library vanished, a
// locked database, ...). name() is a short kind, reason() the detail.
class ScriptingError : public platform::NamedException {
public:
    using NamedException::NamedException;
};

// The selection was not what a request expected it to be (another program
// changed it); the request changed nothing.
class SelectionChanged : public ScriptingError {
public:
    using ScriptingError::ScriptingError;
};

class Album;
class Keyword;
class Photo;
using AlbumRef = std::shared_ptr<Album>;
using KeywordRef = std::shared_ptr<Keyword>;
using PhotoRef = std::shared_ptr<Photo>;

// Keys of a photo's properties record.
inline const QString kImageFilename = QStringLiteral("imageFilename");
inline const QString kImagePath = QStringLiteral("imagePath");
inline const QString kOriginalPath = QStringLiteral("originalPath");
inline const QString kDate = QStringLiteral("date");
inline const QString kHeight = QStringLiteral("height");
inline const QString kWidth = QStringLiteral("width");

// An object reference of the application: a photo or an album. References
// are cheap handles; two references to the same object compare equal.
class Item {
public:
    virtual ~Item() = default;
    // The object's class name: "photo" or "album".
    virtual QString className() const = 0;
    // The object's id (one request).
    virtual std::int64_t id() const = 0;
    virtual bool equals(const Item& other) const = 0;
    // Makes this item the application's selection (a photo) or its shown
    // album (an album).
    virtual void select() = 0;
};
using ItemRef = std::shared_ptr<Item>;

class Keyword {
public:
    virtual ~Keyword() = default;
    virtual QString name() const = 0;
};

class Photo : public Item {
public:
    QString className() const override { return QStringLiteral("photo"); }

    // The properties record: keys kImageFilename (text), kImagePath (text),
    // kOriginalPath (text), kDate (QDateTime), kHeight, kWidth (qint64).
    // The record may be absent (nullopt), a key may be missing, and a value
    // may be the null placeholder (platform/NullPlaceholder.h).
    virtual std::optional<QVariantMap> properties() const = 0;

    // The photo's keywords, evaluated into a list.
    virtual std::vector<KeywordRef> keywords() const = 0;
    // Removing the photo from the library album moves it to the trash.
    virtual void removeFrom(const Album& album) = 0;
    virtual std::int64_t rating() const = 0;
    virtual void setRating(std::int64_t rating) = 0;
    virtual QString comment() const = 0;
    virtual void setComment(const QString& comment) = 0;
    virtual std::int64_t height() const = 0;
};

class Album : public Item {
public:
    QString className() const override { return QStringLiteral("album"); }

    // Its photos in the library's order, evaluated into a list.
    virtual std::vector<PhotoRef> photos() const = 0;
    // The number of its photos, without evaluating the list.
    virtual std::int64_t countPhotos() const = 0;
    // Starts importing the file or folder at `path` into album `to` and
    // returns before the import ends; the application's importing() answers
    // true until it has.
    virtual void importFrom(const QString& path, bool forceCopy, const Album& to) = 0;
};

class Application {
public:
    virtual ~Application() = default;

    virtual bool isRunning() const = 0;
    // The path of the library the application has open now; nothing when it
    // does not run. Read afresh at every call (the user may open another
    // library at any time), so a note of the selection can name its library.
    virtual std::optional<QString> openLibraryPath() const = 0;
    virtual QString version() const = 0;
    // The selected items: photos, or one album.
    virtual std::vector<ItemRef> selection() const = 0;
    virtual std::int64_t countSelection() const = 0;
    // The ids of the selected items, in selection order (one request).
    virtual std::vector<std::int64_t> selectionIds() const = 0;
    virtual AlbumRef photoLibraryAlbum() const = 0;
    // Every keyword of the library, in the library's order.
    virtual std::vector<KeywordRef> keywords() const = 0;
    virtual bool importing() const = 0;
    // Adds the keyword to every selected photo (making the keyword when the
    // library lacks it).
    virtual void assignKeywordString(const QString& keyword) = 0;
    // The same, in one transaction, only while the selection is exactly
    // `expectedSelection` (in any order); otherwise it throws SelectionChanged
    // and assigns nothing.
    virtual void assignKeywordString(const QString& keyword,
                                     const std::vector<ItemRef>& expectedSelection) = 0;
    // Makes `items` the selection, in their order: photos, or the library
    // album. Photos that have left the library album since are left out.
    virtual void select(const std::vector<ItemRef>& items) = 0;
};
using ApplicationRef = std::shared_ptr<Application>;

// The application object for a bundle identifier ("com.apple.iPhoto" is the
// stand-in photo application). Never fails: an application that does not run
// answers isRunning() false and throws ScriptingError for other requests.
ApplicationRef applicationWithBundleIdentifier(const QString& bundleIdentifier);

}  // namespace photoapp
