#include "library/KeptSelection.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace zul {
namespace {

class KeptSelectionTest : public ::testing::Test {
protected:
    void SetUp() override { KeptSelection::remove(); }

    static void writeFile(const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(KeptSelection::filePath()).path());
        QFile file(KeptSelection::filePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
};

TEST_F(KeptSelectionTest, WhatIsWrittenIsReadBackWhole) {
    const KeptSelection cases[] = {
        {QStringLiteral("/home/u/Pictures/Family.photolibrary"),
         {{false, 12}, {false, 3}, {false, 7}}},
        {QStringLiteral("/home/u/Line\nbreak=% é.photolibrary"), {{true, 1}}},
        {QStringLiteral("/p/Empty selection.photolibrary"), {}},
    };
    for (const KeptSelection& kept : cases) {
        SCOPED_TRACE(kept.libraryPath.toStdString());
        KeptSelection::write(kept);
        EXPECT_EQ(KeptSelection::read(), kept);
        // Only the file itself is left in the folder, no temporary copy.
        EXPECT_EQ(QDir(QFileInfo(KeptSelection::filePath()).path())
                      .entryList(QDir::Files | QDir::Hidden | QDir::System),
                  QStringList{QStringLiteral("kept-selection")});
    }
    KeptSelection::remove();
    EXPECT_EQ(KeptSelection::read(), std::nullopt);
    KeptSelection::remove();  // nothing to remove: no failure
}

TEST_F(KeptSelectionTest, AFileThatKeepsNoSelectionIsAFailure) {
    for (const QByteArray& text : {
             QByteArray(""), QByteArray("photo 3\n"),
             QByteArray("library-path=/a.photolibrary\nphoto three\n"),
             QByteArray("library-path=/a.photolibrary\nface 3\n"),
             QByteArray("library-path=/a.photolibrary\nphoto 3"),  // cut short
         }) {
        SCOPED_TRACE(text.toStdString());
        writeFile(text);
        EXPECT_THROW(KeptSelection::read(), KeptSelection::Failure);
    }
}

}  // namespace
}  // namespace zul
