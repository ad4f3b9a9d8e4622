/*
 * Tests Image records and Image::column, which turns one named field of every record in an
 * ImageArray into a QVariantList, kept in array order. A field left unset comes out as
 * platform::nullPlaceholder(). A set value, even an empty string or zero, is kept as given, and an
 * unknown field name throws platform::InternalInconsistency.
 */
#include "library/Image.h"

#include "platform/InternalInconsistency.h"
#include "platform/NullPlaceholder.h"

#include <QDateTime>

#include <gtest/gtest.h>

namespace zul {
namespace {

TEST(ImageTest, AFreshRecordIsEmptyAndItsColumnsHoldNullPlaceholders) {
    const ImageArray images = {std::make_shared<Image>(), std::make_shared<Image>()};
    const Image& fresh = *images.front();
    EXPECT_FALSE(fresh.selected());
    EXPECT_EQ(fresh.photo(), nullptr);
    for (const char* field :
         {"photoId", "fileSize", "fileName", "date", "vozarEzHash", "fileHash", "path", "height"}) {
        SCOPED_TRACE(field);
        // valueForKey gives an invalid QVariant for an unset field, while column gives the
        // placeholder instead: two fresh records give a list of two placeholders.
        EXPECT_FALSE(fresh.valueForKey(field).isValid());
        EXPECT_EQ(Image::column(images, field), QVariantList(2, platform::nullPlaceholder()));
    }
}

TEST(ImageTest, ColumnsFollowTheArrayOrderAndKeepWhatTheListsHeld) {
    ImageArray images;
    for (int i = 0; i < 3; ++i) {
        images.push_back(std::make_shared<Image>());
    }
    const QDateTime date(QDate(2011, 5, 1), QTime(10, 30));
    images[0]->setFileName(QStringLiteral("a.jpg"));
    // A field set to the placeholder itself reads back as the placeholder, just like an unset one.
    images[1]->setFileName(platform::nullPlaceholder());
    images[2]->setFileName(QStringLiteral(""));
    images[0]->setFileSize(qint64(1234));
    images[2]->setFileSize(qint64(0));
    images[1]->setDate(date);
    images[2]->setFileHash(QStringLiteral("0"));

    const QVariant null = platform::nullPlaceholder();
    EXPECT_EQ(Image::column(images, "fileName"),
              (QVariantList{QStringLiteral("a.jpg"), null, QStringLiteral("")}));
    EXPECT_EQ(Image::column(images, "fileSize"), (QVariantList{qint64(1234), null, qint64(0)}));
    EXPECT_EQ(Image::column(images, "date"), (QVariantList{null, date, null}));
    EXPECT_EQ(Image::column(images, "fileHash"), (QVariantList{null, null, QStringLiteral("0")}));
    EXPECT_THROW(Image::column(images, "colour"), platform::InternalInconsistency);
}

}  // namespace
}  // namespace zul
