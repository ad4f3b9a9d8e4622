/*
 * Checks QuoteForShell by handing its result to a real /bin/sh and reading back what the shell
 * made of it. It also checks a few exact spellings of the quoted text. shellOutput runs one script
 * with nothing on its standard input and answers its standard output.
 */
#include "move/QuoteForShell.h"

#include <QProcess>

#include <gtest/gtest.h>

namespace zul {
namespace {

// What /bin/sh makes of `script`: its standard output.
QByteArray shellOutput(const QString& script) {
    QProcess shell;
    shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script});
    shell.closeWriteChannel();
    EXPECT_TRUE(shell.waitForFinished(60000)) << "the shell did not end within a minute";
    EXPECT_EQ(shell.exitCode(), 0) << shell.readAllStandardError().toStdString();
    return shell.readAllStandardOutput();
}

TEST(QuoteForShellTest, TheShellReadsBackExactlyOneWordHoldingTheText) {
    const QString texts[] = {
        QString(),
        QStringLiteral("plain"),
        QStringLiteral("/home/me/My Apps/ZUL.app"),
        QStringLiteral("it's"),
        QStringLiteral("''"),
        QStringLiteral("say \"cheese\""),
        QStringLiteral("$(touch /tmp/zul-quote-ran) ${HOME} $HOME"),
        QStringLiteral("`id`"),
        QStringLiteral("back\\slash\\\\ and \\'"),
        QStringLiteral("two\nlines\n"),
        QStringLiteral("-n"),
        QStringLiteral("--leading dash"),
        QStringLiteral("Åpplications/Фото/写真 ✓"),
        QStringLiteral("tab\there; semicolon & ampersand | pipe > out * ? [a] ~"),
    };
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        const QByteArray output = shellOutput(
            QStringLiteral("set -- %1; printf '%s|%s' \"$#\" \"$1\"").arg(QuoteForShell(text)));
        EXPECT_EQ(output, "1|" + text.toUtf8());
    }
}

TEST(QuoteForShellTest, QuotesAreWrittenAsTheShellNeedsThem) {
    EXPECT_EQ(QuoteForShell(QString()), QStringLiteral("''"));
    // Inside the outer quotes each ' becomes '\'' (close, escaped quote, reopen), so "'" gives ''
    // then \' then '' run together.
    EXPECT_EQ(QuoteForShell(QStringLiteral("'")), QStringLiteral("''\\'''"));
    EXPECT_EQ(QuoteForShell(QStringLiteral("a b")), QStringLiteral("'a b'"));
}

}  // namespace
}  // namespace zul
