#include "platform/MountInfo.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

using platform::MountInfo;

// Recorded from a machine with a disk image mounted twice over and a
// mount point holding a space.
const QByteArray kMountInfo =
    "22 28 0:21 / /proc rw,relatime - proc proc rw\n"
    "28 1 254:0 / / rw,relatime - ext4 /dev/vda rw,discard\n"
    "40 28 7:0 / /media/me/ZUL rw,nosuid,nodev,relatime shared:187 - ext4 /dev/loop0 rw\n"
    "41 28 7:1 / /media/me/ZUL\\0402 rw,nosuid,nodev,relatime shared:188 - hfsplus /dev/loop1p1 "
    "rw\n"
    "42 40 7:2 / /media/me/ZUL/inner rw - ext4 /dev/loop2 rw\n"
    "43 42 7:3 / /media/me/ZUL/inner rw - ext4 /dev/loop3 rw\n"
    "broken line\n"
    "44 28 0:50 / /mnt/nofstype rw\n";

TEST(MountInfoTest, TheLongestMountPointHoldingThePathIsItsVolume) {
    const struct {
        const char* path;
        const char* mountPoint;
        const char* source;
    } cases[] = {
        {"/home/me/Downloads/ZUL.app", "/", "/dev/vda"},
        {"/media/me/ZUL", "/media/me/ZUL", "/dev/loop0"},
        {"/media/me/ZUL/ZUL.app", "/media/me/ZUL", "/dev/loop0"},
        // A sibling whose name only begins with the mount point's is not on it.
        {"/media/me/ZULU/ZUL.app", "/", "/dev/vda"},
        {"/media/me/ZUL 2/ZUL.app", "/media/me/ZUL 2", "/dev/loop1p1"},
        // The later of two mounts on one point lies on top.
        {"/media/me/ZUL/inner/ZUL.app", "/media/me/ZUL/inner", "/dev/loop3"},
        {"/mnt/nofstype/x", "/", "/dev/vda"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto volume = MountInfo::volumeForResolvedPath(QString::fromUtf8(c.path), kMountInfo);
        ASSERT_TRUE(volume.has_value());
        EXPECT_EQ(volume->mountPoint, QString::fromUtf8(c.mountPoint));
        EXPECT_EQ(volume->source, QString::fromUtf8(c.source));
        EXPECT_EQ(volume->isRoot(), QByteArray(c.mountPoint) == "/");
    }
    EXPECT_FALSE(MountInfo::volumeForResolvedPath(QStringLiteral("/x"), "").has_value());
}

TEST(MountInfoTest, ThisProcessesTableIsReadAndAMissingPathHasNoVolume) {
    const auto root = MountInfo::volumeForPath(QStringLiteral("/"));
    ASSERT_TRUE(root.has_value());
    EXPECT_TRUE(root->isRoot());
    EXPECT_FALSE(
        MountInfo::volumeForPath(QDir::tempPath() + QStringLiteral("/zul-no-such-folder/x")));
}

}  // namespace
