/*
 * Lists the attached loop devices by running losetup and lsblk with JSON output, then reshapes
 * their answers into a tree of images and system entities. info() runs losetup first and asks
 * lsblk only about the devices losetup named. It hands both raw answers to infoFromListings(),
 * which parses them and takes the loop devices out of losetup's top object. Each device becomes an
 * image through imageOf(), with its partitions looked up by device name. A tool that cannot be
 * found or started gives empty output, which parses to an invalid value.
 */
#include "platform/DiskImages.h"

#include <QHash>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

namespace platform {
namespace {

// util-linux keeps losetup in sbin, which is not on every user's PATH.
QString findTool(const QString& name) {
    // The PATH search comes first; the fixed folders are tried only when it finds nothing.
    QString path = QStandardPaths::findExecutable(name);
    if (path.isEmpty()) {
        path = QStandardPaths::findExecutable(
            name,
            {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"), QStringLiteral("/usr/bin")});
    }
    return path;
}

// The whole standard output of a tool; QProcess keeps reading the pipe while
// it waits, so a long listing never blocks the tool.
QByteArray runTool(const QString& name, const QStringList& arguments) {
    const QString program = findTool(name);
    if (program.isEmpty()) {
        // An empty answer, which parseJson turns into an invalid value.
        return {};
    }
    QProcess process;
    // Standard input reads from the null device, so a tool that asks for input gets end of file
    // instead of waiting.
    process.setStandardInputFile(QProcess::nullDevice());
    // Standard error stays apart, so warnings never mix into the JSON read from standard output.
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(program, arguments);
    if (!process.waitForStarted(-1)) {
        return {};
    }
    process.closeWriteChannel();
    // The exit status is not checked: whatever the tool printed is parsed, and missing or broken
    // output fails in parseJson.
    process.waitForFinished(-1);
    return process.readAllStandardOutput();
}

QVariant parseJson(const QByteArray& json) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    // Any parse error gives an invalid QVariant rather than a partial document.
    if (error.error != QJsonParseError::NoError) {
        return {};
    }
    return document.toVariant();
}

// Device name -> the names of its partitions, from lsblk's tree.
QHash<QString, QStringList> partitionsOf(const QVariant& lsblk) {
    QHash<QString, QStringList> partitions;
    for (const QVariant& device : lsblk.toMap().value(QStringLiteral("blockdevices")).toList()) {
        const QVariantMap map = device.toMap();
        QStringList names;
        for (const QVariant& child : map.value(QStringLiteral("children")).toList()) {
            const QString name = child.toMap().value(QStringLiteral("name")).toString();
            if (!name.isEmpty()) {
                names.append(name);
            }
        }
        // A device with no children maps to an empty list; a later device of the same name
        // replaces the earlier entry.
        partitions.insert(map.value(QStringLiteral("name")).toString(), names);
    }
    return partitions;
}

QVariant imageOf(const QVariant& loopDevice, const QHash<QString, QStringList>& partitions) {
    // An entry that is not an object passes through as it is, so a caller's shape checks see it.
    if (loopDevice.typeId() != QMetaType::QVariantMap) {
        return loopDevice;
    }
    const QVariantMap device = loopDevice.toMap();
    QVariantMap image;
    if (device.contains(QStringLiteral("back-file"))) {
        image.insert(QStringLiteral("image-path"), device.value(QStringLiteral("back-file")));
    }
    QVariantMap entity;
    if (device.contains(QStringLiteral("name"))) {
        entity.insert(QStringLiteral("dev-entry"), device.value(QStringLiteral("name")));
    }
    // The loop device itself is always the first entity, even when it has no name and its map is
    // empty.
    QVariantList entities{entity};
    const QVariant name = device.value(QStringLiteral("name"));
    // Partitions are looked up only for a text name; lsblk runs with --paths, so its names are
    // full device paths of the same form as losetup's.
    if (name.typeId() == QMetaType::QString) {
        for (const QString& partition : partitions.value(name.toString())) {
            entities.append(QVariantMap{{QStringLiteral("dev-entry"), partition}});
        }
    }
    image.insert(QStringLiteral("system-entities"), entities);
    return image;
}

// Names of the loop devices, skipping entries without a text name; they become lsblk's arguments.
QStringList deviceNames(const QVariant& losetup) {
    QStringList names;
    for (const QVariant& device : losetup.toMap().value(QStringLiteral("loopdevices")).toList()) {
        const QVariant name = device.toMap().value(QStringLiteral("name"));
        if (name.typeId() == QMetaType::QString) {
            names.append(name.toString());
        }
    }
    return names;
}

}  // namespace

QVariant DiskImages::info() {
    const QByteArray losetup =
        runTool(QStringLiteral("losetup"), {QStringLiteral("--list"), QStringLiteral("--json")});
    const QStringList devices = deviceNames(parseJson(losetup));
    QByteArray lsblk;
    // With no loop devices lsblk is not run, since lsblk without device arguments lists every
    // block device.
    if (!devices.isEmpty()) {
        lsblk = runTool(QStringLiteral("lsblk"),
                        QStringList{QStringLiteral("--json"), QStringLiteral("--paths"),
                                    QStringLiteral("--output"), QStringLiteral("NAME")} +
                            devices);
    }
    return infoFromListings(losetup, lsblk);
}

QVariant DiskImages::infoFromListings(const QByteArray& losetupJson, const QByteArray& lsblkJson) {
    const QVariant listing = parseJson(losetupJson);
    if (listing.typeId() != QMetaType::QVariantMap) {
        return listing;
    }
    QVariantMap top = listing.toMap();
    // take() removes the devices from the copy, so the result keeps every other top-level key and
    // gains "images" in their place.
    const QVariant loopDevices = top.take(QStringLiteral("loopdevices"));
    // No "loopdevices" key: the rest of the object is returned without "images".
    if (!loopDevices.isValid()) {
        return top;
    }
    // A "loopdevices" value that is not a list is kept as it is, under the new key.
    if (loopDevices.typeId() != QMetaType::QVariantList) {
        top.insert(QStringLiteral("images"), loopDevices);
        return top;
    }
    const QHash<QString, QStringList> partitions = partitionsOf(parseJson(lsblkJson));
    QVariantList images;
    for (const QVariant& device : loopDevices.toList()) {
        images.append(imageOf(device, partitions));
    }
    top.insert(QStringLiteral("images"), images);
    return top;
}

QString DiskImages::detachCommand(const QString& quotedDevice) {
    // Each step falls back to the plain tool when the udisks one fails. A failed unmount does not
    // stop the delete. All output is discarded, and the group's exit status is that of the delete
    // step.
    return QStringLiteral(
               "{ udisksctl unmount -b %1 || umount %1; "
               "udisksctl loop-delete -b %1 || losetup -d %1; } >/dev/null 2>&1")
        .arg(quotedDevice);
}

}  // namespace platform
