/*
 * Checks how FileNameText splits a name at the last dot of its last path component, and how it
 * builds a lower-cased key without the extension while a null input stays null. Each table row
 * goes through both pathExtension and deletingPathExtension, so the two must agree on where the
 * extension starts.
 */
#include "detection/FileNameText.h"

#include "platform/NullPlaceholder.h"

#include <gtest/gtest.h>

namespace zul {
namespace {

TEST(FileNameTextTest, ExtensionIsAfterTheLastDotOfTheLastComponent) {
    struct Case {
        QString name, extension, withoutExtension;
    };
    // A lone leading dot gives no extension (".hidden"). A dot in a directory name does not count
    // ("dir.d/file"). A trailing slash is dropped before the split, so "folder.bundle/" gives
    // "bundle" and "folder".
    const std::vector<Case> cases = {
        {"IMG_1.JPG", "JPG", "IMG_1"},
        {"archive.tar.gz", "gz", "archive.tar"},
        {"no extension", "", "no extension"},
        {".hidden", "", ".hidden"},
        {"scratch..tiff", "tiff", "scratch."},
        {"dir.d/file", "", "dir.d/file"},
        {"dir/file.png", "png", "dir/file"},
        {"folder.bundle/", "bundle", "folder"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FileNameText::pathExtension(c.name), c.extension) << c.name.toStdString();
        EXPECT_EQ(FileNameText::deletingPathExtension(c.name), c.withoutExtension)
            << c.name.toStdString();
    }
}

TEST(FileNameTextTest, KeyIsLowerCasedWithoutExtensionAndNullStaysNull) {
    // Names that differ only in case and extension, such as "IMG_1.JPG" and "img_1.jpeg", must
    // share one key.
    EXPECT_EQ(FileNameText::normalizedKey(QStringLiteral("IMG_1.JPG")), QVariant("img_1"));
    EXPECT_EQ(FileNameText::normalizedKey(QStringLiteral("img_1.jpeg")), QVariant("img_1"));
    EXPECT_EQ(FileNameText::normalizedKey(QStringLiteral("ÉTÉ.png")), QVariant("été"));
    // Both the placeholder and an invalid QVariant must come back as the null placeholder rather
    // than as a string.
    EXPECT_TRUE(
        platform::isNullPlaceholder(FileNameText::normalizedKey(platform::nullPlaceholder())));
    EXPECT_TRUE(platform::isNullPlaceholder(FileNameText::normalizedKey(QVariant())));
}

}  // namespace
}  // namespace zul
