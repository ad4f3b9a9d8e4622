/*
 * Tells whether a folder lies on an attached disk image. forFolder gets the volume from the mount
 * table and hands the attached-image listing and the volume's source device to find. find walks a
 * map holding "images", each image a map holding "system-entities", each entity a map holding a
 * text "dev-entry".
 */
#include "move/DiskImageDevice.h"

#include "platform/DiskImages.h"
#include "platform/MountInfo.h"

#include <QVariantList>
#include <QVariantMap>

namespace zul {
namespace {

bool isMap(const QVariant& value) {
    return value.typeId() == QMetaType::QVariantMap;
}

bool isList(const QVariant& value) {
    return value.typeId() == QMetaType::QVariantList;
}

}  // namespace

std::optional<QString> DiskImageDevice::forFolder(const QString& folder) {
    const std::optional<platform::MountInfo::Volume> volume =
        platform::MountInfo::volumeForPath(folder);
    // The root volume is never looked up, so no image listing is asked for.
    if (!volume || volume->isRoot()) {
        return std::nullopt;
    }
    return find(platform::DiskImages::info(), volume->source);
}

std::optional<QString> DiskImageDevice::find(const QVariant& listing, const QString& device) {
    if (!isMap(listing)) {
        return std::nullopt;
    }
    const QVariant images = listing.toMap().value(QStringLiteral("images"));
    if (!isList(images)) {
        return std::nullopt;
    }
    for (const QVariant& image : images.toList()) {
        if (!isMap(image)) {
            return std::nullopt;
        }
        const QVariant entities = image.toMap().value(QStringLiteral("system-entities"));
        if (!isList(entities)) {
            return std::nullopt;
        }
        for (const QVariant& entity : entities.toList()) {
            if (!isMap(entity)) {
                return std::nullopt;
            }
            const QVariant entry = entity.toMap().value(QStringLiteral("dev-entry"));
            // An entity without "dev-entry" gives an invalid value, whose type is not a string, so
            // it ends the search as a broken shape does.
            if (entry.typeId() != QMetaType::QString) {
                return std::nullopt;
            }
            // With device "/dev/sdb1", an entity whose "dev-entry" is "/dev/sdb1" answers
            // "/dev/sdb1"; an entity before it that lacks the key answers nothing.
            if (entry.toString() == device) {
                return device;
            }
        }
    }
    return std::nullopt;
}

}  // namespace zul
