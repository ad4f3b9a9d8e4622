/*
 * Tests how KeptSelection keeps a library path and a list of pairs in the one file at
 * KeptSelection::filePath(). Writing and then reading must give back an equal value, and after
 * remove, read must return std::nullopt. A file whose text keeps no selection must make read throw
 * KeptSelection::Failure instead. test::FailingFolderSync makes the folder's sync fail with a
 * chosen error code, to tell the codes that still count as a save from those that fail the write.
 * All tests share that one path, which SetUp clears first.
 */
#include "library/KeptSelection.h"

#include "tests/support/FailingFolderSync.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace zul {
namespace {

class KeptSelectionTest : public ::testing::Test {
protected:
    void SetUp() override { KeptSelection::remove(); }

    static void writeFile(const QByteArray& bytes) {
        // The folder may not exist yet after a remove, so it is made before the file is opened.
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
    // Removing when no file is left must not throw.
    KeptSelection::remove();  // nothing to remove: no failure
}

// A folder the file system cannot sync is no failure; a disk that fails the
// folder's sync after the rename fails the write, which then leaves no
// selection behind to be put back by a later start.
TEST_F(KeptSelectionTest, AWriteWhoseFolderSyncFailsLeavesNoSelection) {
    const KeptSelection kept{QStringLiteral("/p/Family.photolibrary"), {{false, 4}}};
    const struct {
        int error;
        const char* name;
        bool written;
    } cases[] = {
        {EINVAL, "EINVAL", true}, {ENOTSUP, "ENOTSUP", true}, {ENOSYS, "ENOSYS", true},
        {EIO, "EIO", false},      {ENOSPC, "ENOSPC", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KeptSelection::remove();
        const test::FailingFolderSync failing(c.error);
        if (c.written) {
            KeptSelection::write(kept);
            EXPECT_EQ(KeptSelection::read(), kept);
            KeptSelection::remove();
            EXPECT_EQ(KeptSelection::read(), std::nullopt);
            continue;
        }
        try {
            KeptSelection::write(kept);
            ADD_FAILURE() << "the write did not fail";
        } catch (const KeptSelection::Failure& e) {
            // ENOSPC has its own wording; any other failing code is reported with its strerror
            // text in parentheses.
            const QString cause =
                c.error == ENOSPC
                    ? QStringLiteral("the disk is full")
                    : QStringLiteral("the disk reported an error while saving its folder (%1)")
                          .arg(QString::fromLocal8Bit(std::strerror(c.error)));
            EXPECT_TRUE(e.reason().endsWith(cause)) << e.reason().toStdString();
        }
        // After a failed write, neither the kept file nor any temporary copy may be left in the
        // folder.
        EXPECT_EQ(KeptSelection::read(), std::nullopt);
        EXPECT_TRUE(QDir(QFileInfo(KeptSelection::filePath()).path())
                        .entryList(QDir::Files | QDir::Hidden | QDir::System)
                        .isEmpty());
    }
}

TEST_F(KeptSelectionTest, AFileThatKeepsNoSelectionIsAFailure) {
    for (const QByteArray& text : {
             // In turn: no text at all, no library-path line, a count that is no number, an
             // unknown line kind, and a last line lacking its newline. Each must throw, unlike a
             // missing file, which gives std::nullopt.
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
