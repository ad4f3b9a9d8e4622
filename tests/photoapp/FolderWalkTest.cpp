/*
 * Tests how FolderWalk copes with folders renamed while it is inside one of them. walk() drains
 * the walk, closing each file's descriptor and noting the files and skip reasons relative to the
 * top, and runs a move once, right after b/c/x.jpg comes out. Each case builds a/b/c/x.jpg,
 * a/b/d/w.jpg and a/e/z.jpg under its own root. It then compares the files and skips with what the
 * case expects.
 */
#include "photoapp/FolderWalk.h"

#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

using photoapp::FolderWalk;

namespace {

// Paths relative to the top folder walked.
struct Walked {
    // Kept in the order the walk gave them, and compared in that order.
    std::vector<std::string> files;
    std::map<std::string, std::string> skipped;  // path -> reason
};

// Walks `top` to its end, calling `during` once, right after the file whose
// path ends with `trigger` came out: the walk is still in that file's folder.
Walked walk(const QString& top, const QString& trigger, const std::function<void()>& during) {
    FolderWalk walk({top}, QStringLiteral("/nonexistent-library"));
    Walked walked;
    bool acted = false;
    while (std::optional<FolderWalk::Entry> entry = walk.next()) {
        // A file comes with an open descriptor; a negative one marks an entry skipped with a
        // reason.
        if (entry->fd >= 0) {
            ::close(entry->fd);
            walked.files.push_back(QDir(top).relativeFilePath(entry->path).toStdString());
        } else {
            walked.skipped[QDir(top).relativeFilePath(entry->path).toStdString()] =
                entry->skipReason.toStdString();
        }
        // `acted` lets `during` run once, even if a later path also ends with `trigger`.
        if (!acted && entry->path.endsWith(trigger)) {
            acted = true;
            during();
        }
    }
    // Fails the case when `trigger` never came out, so a move that never happened cannot pass.
    EXPECT_TRUE(acted) << trigger.toStdString();
    return walked;
}

void touch(const QString& path) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    // Opening for writing creates an empty file, which closes when `file` leaves scope.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
}

bool move(const QString& from, const QString& to) {
    QDir().mkpath(QFileInfo(to).path());
    return QDir().rename(from, to);
}

TEST(FolderWalkTest, AFolderMovedDuringTheWalkLeavesTheRestOfTheWalkAsItWas) {
    const std::string moved = "it moved during the import";
    struct Case {
        const char* name;
        std::function<void(const QString& top, const QString& outside)> during;
        std::vector<std::string> files;
        std::map<std::string, std::string> skipped;
    };
    // The walk is in b/c when the folders move.
    const Case cases[] = {
        {"the folder the walk is in moves to another parent",
         [](const QString& top, const QString&) {
             // The moved c is not found again under elsewhere, yet b/d and e are still walked.
             ASSERT_TRUE(move(top + "/b/c", top + "/elsewhere/c"));
         },
         {"b/c/x.jpg", "b/d/w.jpg", "e/z.jpg"},
         {}},
        {"that folder and the one above it move, each elsewhere",
         [](const QString& top, const QString& outside) {
             // With b gone from the top, b is skipped with the moved reason and b/d is never
             // reached; e is still walked.
             ASSERT_TRUE(move(top + "/b/c", top + "/elsewhere/c"));
             ASSERT_TRUE(move(top + "/b", outside + "/b"));
         },
         {"b/c/x.jpg", "e/z.jpg"},
         {{"b", moved}}},
        {"the folder above moves, the one the walk is in stays in it",
         [](const QString& top, const QString& outside) {
             // Only b leaves, with c still inside it, and the walk goes on through b/d and e as
             // before.
             ASSERT_TRUE(move(top + "/b", outside + "/b"));
         },
         {"b/c/x.jpg", "b/d/w.jpg", "e/z.jpg"},
         {}},
        {"everything up to the top moves",
         [](const QString& top, const QString& outside) {
             // Once the top itself has moved, both b and the top are skipped as moved, and e is
             // never reached.
             ASSERT_TRUE(move(top + "/b/c", outside + "/c"));
             ASSERT_TRUE(move(top + "/b", outside + "/b"));
             ASSERT_TRUE(move(top, outside + "/top"));
         },
         {"b/c/x.jpg"},
         {{"b", moved}, {".", moved}}},
    };
    // Each case gets its own walkN root, so a tree moved by one case never meets the next.
    int caseNumber = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString root = zul::test::testHome() + QStringLiteral("/walk%1").arg(caseNumber++);
        const QString top = root + QStringLiteral("/a");
        const QString outside = root + QStringLiteral("/outside");
        for (const char* file : {"b/c/x.jpg", "b/d/w.jpg", "e/z.jpg"}) {
            touch(top + QLatin1Char('/') + QLatin1String(file));
        }
        const Walked walked =
            walk(top, QStringLiteral("/b/c/x.jpg"), [&] { c.during(top, outside); });
        EXPECT_EQ(walked.files, c.files);
        EXPECT_EQ(walked.skipped, c.skipped);
    }
}

}  // namespace
