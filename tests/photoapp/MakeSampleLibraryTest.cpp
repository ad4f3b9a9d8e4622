/*
 * Runs the make-sample-library program, whose path comes from the MAKE_SAMPLE_LIBRARY macro, with
 * help, with an unknown option and with failing arguments, and checks each exit code and message.
 * The work folder is listed once before the cases and compared after each one. Any case that
 * leaves a file or folder behind, or writes into the existing Taken.photolibrary, fails.
 */
#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

struct Outcome {
    int exitCode = -1;
    QString out;
    QString err;
};

Outcome makeSampleLibrary(const QStringList& arguments, const QString& workingFolder) {
    QProcess process;
    process.setWorkingDirectory(workingFolder);
    process.start(QStringLiteral(MAKE_SAMPLE_LIBRARY), arguments);
    EXPECT_TRUE(process.waitForFinished(120000));
    // A crash or kill gives -1, which no case expects.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

QStringList entries(const QString& folder) {
    // Hidden entries count too, so a leftover dot-file breaks the comparison; name order makes two
    // listings comparable.
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                                  QDir::Name);
}

TEST(MakeSampleLibraryTest, HelpAndFailuresLeaveNothingBehind) {
    const QString work = zul::test::testHome() + QStringLiteral("/work");
    QDir().mkpath(work + QStringLiteral("/Taken.photolibrary"));
    QFile file(work + QStringLiteral("/a file"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const QStringList before = entries(work);
    struct Case {
        QStringList args;
        int exitCode;
        const char* message;
    };
    // Each case gives the exit code and a piece of text that must appear in stdout or stderr
    // together.
    const Case cases[] = {
        {{QStringLiteral("--help")}, 0, "usage: make-sample-library LIBRARY"},
        {{QStringLiteral("--frobnicate")}, 2, "usage: make-sample-library LIBRARY"},
        {{QStringLiteral("Taken.photolibrary")}, 1, "exists already"},
        {{QStringLiteral("NoSuffix")}, 1, "must end in"},
        {{QStringLiteral("New.photolibrary"), QStringLiteral("a file")},
         1,
         "Cannot make the folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const Outcome o = makeSampleLibrary(c.args, work);
        EXPECT_EQ(o.exitCode, c.exitCode);
        EXPECT_TRUE((o.out + o.err).contains(QLatin1String(c.message)))
            << o.out.toStdString() << o.err.toStdString();
        // This holds after every case, not only the last.
        EXPECT_EQ(entries(work), before);
        EXPECT_TRUE(entries(work + QStringLiteral("/Taken.photolibrary")).isEmpty());
    }
}

}  // namespace
