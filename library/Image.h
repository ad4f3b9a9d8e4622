#pragma once

#include "photoapp/Scripting.h"

#include <QString>
#include <QVariant>
#include <QVariantList>

#include <atomic>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

namespace zul {

// A field that one thread may replace while others read it: a reader gets a
// whole value, never a half-written one.
template <typename T>
class AtomicField {
public:
    T get() const {
        std::lock_guard lock(m_mutex);
        return m_value;
    }
    void set(T value) {
        std::lock_guard lock(m_mutex);
        m_value = std::move(value);
    }

private:
    mutable std::mutex m_mutex;
    T m_value{};
};

// The record of one photo during a duplicate scan. Every field is atomic. A
// value field is an invalid QVariant while unset, or holds what the bridge's
// list held (the null placeholder included).
class Image {
public:
    bool selected() const { return m_selected.load(); }
    void setSelected(bool selected) { m_selected.store(selected); }

    photoapp::ItemRef photo() const { return m_photo.get(); }
    void setPhoto(photoapp::ItemRef photo) { m_photo.set(std::move(photo)); }

    QVariant photoId() const { return m_photoId.get(); }
    void setPhotoId(const QVariant& v) { m_photoId.set(v); }
    QVariant fileSize() const { return m_fileSize.get(); }
    void setFileSize(const QVariant& v) { m_fileSize.set(v); }
    QVariant fileName() const { return m_fileName.get(); }
    void setFileName(const QVariant& v) { m_fileName.set(v); }
    QVariant date() const { return m_date.get(); }
    void setDate(const QVariant& v) { m_date.set(v); }
    QVariant vozarEzHash() const { return m_vozarEzHash.get(); }
    void setVozarEzHash(const QVariant& v) { m_vozarEzHash.set(v); }
    QVariant fileHash() const { return m_fileHash.get(); }
    void setFileHash(const QVariant& v) { m_fileHash.set(v); }
    QVariant path() const { return m_path.get(); }
    void setPath(const QVariant& v) { m_path.set(v); }
    QVariant height() const { return m_height.get(); }
    void setHeight(const QVariant& v) { m_height.set(v); }

    // One field of every record, in array order, by field name ("fileSize",
    // "fileName", "date", "fileHash", ...); an unset field gives the null
    // placeholder. An unknown name throws platform::InternalInconsistency.
    static QVariantList column(const std::vector<std::shared_ptr<Image>>& images,
                               std::string_view fieldName);
    QVariant valueForKey(std::string_view fieldName) const;

private:
    std::atomic<bool> m_selected{false};
    AtomicField<photoapp::ItemRef> m_photo;
    AtomicField<QVariant> m_photoId;
    AtomicField<QVariant> m_fileSize;
    AtomicField<QVariant> m_fileName;
    AtomicField<QVariant> m_date;
    AtomicField<QVariant> m_vozarEzHash;
    AtomicField<QVariant> m_fileHash;
    AtomicField<QVariant> m_path;
    AtomicField<QVariant> m_height;
};

using ImageRef = std::shared_ptr<Image>;
using ImageArray = std::vector<ImageRef>;

}  // namespace zul
