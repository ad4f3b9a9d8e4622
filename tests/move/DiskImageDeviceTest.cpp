/*
 * Checks how DiskImageDevice finds the disk image that a device belongs to. find searches a
 * listing of images for a device name, and forFolder maps a folder to the device of the image it
 * lies on. The first test builds losetup and lsblk JSON, turns it into a listing through
 * DiskImages::infoFromListings, and expects the search to give up at the first malformed image.
 * The second builds listings by hand, breaking one level at a time. The third mounts a real image
 * and skips when the machine cannot.
 */
#include "move/DiskImageDevice.h"

#include "platform/DiskImages.h"
#include "tests/move/MoveSandbox.h"

#include <QDir>

#include <gtest/gtest.h>

namespace zul {
namespace {

using test::MountedImage;
using test::MoveSandbox;

// losetup --list --json, as the tool answers, with devices left out.
QByteArray losetup(const QByteArray& devices) {
    // Wraps the device entries in the loopdevices array; an empty argument gives a listing with no
    // images.
    return "{\n   \"loopdevices\": [\n" + devices + "\n   ]\n}\n";
}

// One loop device entry named /dev/loopN; only the name matters to the search.
QByteArray loop(int n, const char* backFile = "/home/me/Downloads/ZUL.img") {
    return "{\"name\": \"/dev/loop" + QByteArray::number(n) +
           "\", \"sizelimit\": 0, \"offset\": 0, \"autoclear\": true, \"ro\": true, "
           "\"back-file\": \"" +
           backFile + "\", \"dio\": false, \"log-sec\": 512}";
}

// lsblk --json --paths --output NAME: loop2 has two partitions.
const QByteArray kLsblk =
    "{\"blockdevices\": [{\"name\": \"/dev/loop1\"}, {\"name\": \"/dev/loop2\", \"children\": "
    "[{\"name\": \"/dev/loop2p1\"}, {\"name\": \"/dev/loop2p2\"}]}]}";

// A malformed image placed before the matching one hides the match, while one placed after it does
// not, as the "a broken image after the match" case shows. "/dev/loop" does not match
// "/dev/loop1", because names must be equal in full.
TEST(DiskImageDeviceTest, TheRecordedListingIsSearchedUpToItsFirstMismatch) {
    const struct {
        const char* what;
        QByteArray losetup;
        QString device;
        std::optional<QString> found;
    } cases[] = {
        {"the second image", losetup(loop(1) + ",\n" + loop(2)), QStringLiteral("/dev/loop2"),
         QStringLiteral("/dev/loop2")},
        {"a partition of an image", losetup(loop(1) + ",\n" + loop(2)),
         QStringLiteral("/dev/loop2p2"), QStringLiteral("/dev/loop2p2")},
        {"no image of that device", losetup(loop(1) + ",\n" + loop(2)), QStringLiteral("/dev/sdb1"),
         std::nullopt},
        {"equality is exact", losetup(loop(1)), QStringLiteral("/dev/loop"), std::nullopt},
        {"no images", losetup(""), QStringLiteral("/dev/loop1"), std::nullopt},
        {"an image that is no dictionary comes first", losetup("\"loop0\",\n" + loop(1)),
         QStringLiteral("/dev/loop1"), std::nullopt},
        {"a device name that is no text comes first", losetup("{\"name\": 7},\n" + loop(1)),
         QStringLiteral("/dev/loop1"), std::nullopt},
        {"an image without a device name comes first",
         losetup("{\"back-file\": \"/x.img\"},\n" + loop(1)), QStringLiteral("/dev/loop1"),
         std::nullopt},
        {"a broken image after the match", losetup(loop(1) + ",\n42"), QStringLiteral("/dev/loop1"),
         QStringLiteral("/dev/loop1")},
        {"the images are no array", "{\"loopdevices\": {\"name\": \"/dev/loop1\"}}",
         QStringLiteral("/dev/loop1"), std::nullopt},
        {"no images entry", "{\"devices\": []}", QStringLiteral("/dev/loop1"), std::nullopt},
        {"the top level is no dictionary", "[" + loop(1) + "]", QStringLiteral("/dev/loop1"),
         std::nullopt},
        {"output that does not parse", losetup(loop(1)).chopped(3), QStringLiteral("/dev/loop1"),
         std::nullopt},
        {"no output", "", QStringLiteral("/dev/loop1"), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The partition case is found only because kLsblk lists /dev/loop2p2 as a child of
        // /dev/loop2.
        EXPECT_EQ(DiskImageDevice::find(platform::DiskImages::infoFromListings(c.losetup, kLsblk),
                                        c.device),
                  c.found);
    }
}

// The expected shape is a map whose images list holds maps, each with a system-entities list of
// maps that carry dev-entry; any level of the wrong shape before the match makes find return
// nothing.
TEST(DiskImageDeviceTest, EveryLevelOfTheListingMustHaveItsShape) {
    const QVariantMap match{{QStringLiteral("dev-entry"), QStringLiteral("/dev/loop1")}};
    auto image = [](const QVariant& entities) {
        return QVariantMap{{QStringLiteral("system-entities"), entities}};
    };
    auto listing = [](const QVariantList& images) {
        return QVariantMap{{QStringLiteral("images"), images}};
    };
    const struct {
        const char* what;
        QVariant listing;
        bool found;
    } cases[] = {
        {"well formed", listing({image(QVariantList{match})}), true},
        {"an image without system entities first",
         listing({QVariantMap{}, image(QVariantList{match})}), false},
        {"system entities that are no array first",
         listing({image(QStringLiteral("/dev/loop1")), image(QVariantList{match})}), false},
        {"an entity that is no dictionary first", listing({image(QVariantList{1, match})}), false},
        {"an entity without a dev-entry first",
         listing({image(QVariantList{QVariantMap{}, match})}), false},
        {"invalid", QVariant(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(DiskImageDevice::find(c.listing, QStringLiteral("/dev/loop1")).has_value(),
                  c.found);
    }
}

// The sandbox root is expected to lie on no image; this is checked before any skip, so it runs on
// every machine.
TEST(DiskImageDeviceTest, AFolderOnAMountedImageLiesOnItsLoopDevice) {
    MoveSandbox sandbox;
    EXPECT_EQ(DiskImageDevice::forFolder(sandbox.root()), std::nullopt);

    const QString reason = MountedImage::unavailableReason();
    if (!reason.isEmpty()) {
        GTEST_SKIP() << reason.toStdString();
    }
    MountedImage image(sandbox.root());
    if (!image.ok()) {
        GTEST_SKIP() << image.error().toStdString();
    }
    const QString bundle = image.mountPoint() + QStringLiteral("/ZUL.app");
    sandbox.makeBundle(bundle);
    EXPECT_EQ(DiskImageDevice::forFolder(image.mountPoint()), image.device());
    // A folder inside the bundle maps to the image's device just as the mount point does.
    EXPECT_EQ(DiskImageDevice::forFolder(bundle + QStringLiteral("/Contents")), image.device());
}

}  // namespace
}  // namespace zul
