// Every relative link of README.md and docs/*.md leads to a file that exists,
// and a link with an anchor to a heading (or an HTML id) of that file.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A file that cannot be opened and an empty file both give an empty string; the first test treats
// either as an unreadable page.
QString readText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly | QIODevice::Text) ? QString::fromUtf8(file.readAll())
                                                            : QString();
}

// The lines outside fenced code blocks, with inline code spans blanked out:
// what looks like a link in code is none.
QStringList proseLines(const QString& text) {
    // A run of backticks, then text up to the next backtick run; replacing it with "``" keeps the
    // span's place but drops what a link regex could match in it.
    static const QRegularExpression codeSpan(QStringLiteral("`+[^`]*`+"));
    QStringList lines;
    bool inFence = false;
    // Taken by value, because replace changes the line in place before it is appended.
    for (QString line : text.split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(QStringLiteral("```")) ||
            trimmed.startsWith(QStringLiteral("~~~"))) {
            // A line starting with either fence marker flips the state and is itself dropped, so
            // fenced lines never reach the link or heading regexes.
            inFence = !inFence;
            continue;
        }
        if (!inFence) {
            lines.append(line.replace(codeSpan, QStringLiteral("``")));
        }
    }
    return lines;
}

// A heading's anchor as the usual Markdown renderers make it: lower case,
// punctuation dropped, spaces made hyphens; a repeated one gets "-1", "-2", ...
QSet<QString> anchorsOf(const QString& markdownPath) {
    // The capture drops the leading #s and any closing #s with their spaces: "## Notes ##"
    // captures "Notes".
    static const QRegularExpression heading(QStringLiteral("^#{1,6}\\s+(.*?)\\s*#*\\s*$"));
    static const QRegularExpression punctuation(QStringLiteral("[^\\w\\- ]"),
                                                QRegularExpression::UseUnicodePropertiesOption);
    // Matches `<a id="...">` and `<a name="...">` in any prose line, headings included; `<a
    // id="kept-here">` adds "kept-here".
    static const QRegularExpression htmlId(QStringLiteral("<a\\s+(?:id|name)=\"([^\"]+)\""));
    QSet<QString> anchors;
    QHash<QString, int> seen;
    const QString text = readText(markdownPath);
    for (const QString& line : proseLines(text)) {
        const QRegularExpressionMatch match = heading.match(line);
        if (match.hasMatch()) {
            // For example, "What it does *not* do" becomes "what it does not do" (the asterisks
            // removed) and then "what-it-does-not-do" at the next line.
            QString slug = match.captured(1).toLower().remove(punctuation);
            slug.replace(QLatin1Char(' '), QLatin1Char('-'));
            // The first "Notes" keeps "notes" and the second becomes "notes-1", because the count
            // is read before it is raised.
            const int count = seen.value(slug, 0);
            seen[slug] = count + 1;
            anchors.insert(count == 0 ? slug : QStringLiteral("%1-%2").arg(slug).arg(count));
        }
        auto ids = htmlId.globalMatch(line);
        while (ids.hasNext()) {
            anchors.insert(ids.next().captured(1));
        }
    }
    return anchors;
}

// The targets of inline links and images, and of reference definitions.
QStringList linkTargets(const QString& text) {
    // An optional "!" for images, then [text](target), with the target optionally in angle
    // brackets and followed by a quoted title; the target itself stops at a space, ")" or ">".
    // "[heading](other.md#what-it-does-not-do)" captures "other.md#what-it-does-not-do".
    static const QRegularExpression inlineLink(
        QStringLiteral("!?\\[[^\\]]*\\]\\(\\s*<?([^)\\s>]+)>?(?:\\s+\"[^\"]*\")?\\s*\\)"));
    // A reference definition is indented by at most three spaces; "[definition]: other.md#notes"
    // captures "other.md#notes", and a title after a space is left out.
    static const QRegularExpression definition(
        QStringLiteral("^\\s{0,3}\\[[^\\]]+\\]:\\s+<?(\\S+?)>?(?:\\s.*)?$"));
    QStringList targets;
    for (const QString& line : proseLines(text)) {
        auto links = inlineLink.globalMatch(line);
        while (links.hasNext()) {
            targets.append(links.next().captured(1));
        }
        const QRegularExpressionMatch match = definition.match(line);
        if (match.hasMatch()) {
            targets.append(match.captured(1));
        }
    }
    return targets;
}

// What is wrong with the relative links of one Markdown file, one text each.
QStringList brokenLinks(const QString& markdownPath) {
    // A target opening with a scheme such as "https:" or "mailto:" is not relative and is skipped.
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:"));
    QStringList broken;
    const QDir folder = QFileInfo(markdownPath).absoluteDir();
    for (const QString& target : linkTargets(readText(markdownPath))) {
        if (scheme.match(target).hasMatch()) {
            continue;
        }
        // Split at the first '#': "other.md#notes-1" gives the file "other.md" and the anchor
        // "notes-1"; "#start" gives an empty file part, which means the page itself.
        const qsizetype hash = target.indexOf(QLatin1Char('#'));
        const QString file = hash < 0 ? target : target.left(hash);
        const QString anchor = hash < 0 ? QString() : target.mid(hash + 1);
        const QString path = file.isEmpty() ? markdownPath : folder.absoluteFilePath(file);
        // A target whose file exists is still broken if it has an anchor and is not a .md file,
        // since only Markdown files are searched for anchors: "pictures/shot.png#top" fails this
        // way.
        if (!QFileInfo::exists(path)) {
            broken.append(QStringLiteral("%1: no file %2").arg(markdownPath, target));
        } else if (!anchor.isEmpty() &&
                   (!path.endsWith(QStringLiteral(".md")) || !anchorsOf(path).contains(anchor))) {
            broken.append(QStringLiteral("%1: no anchor %2").arg(markdownPath, target));
        }
    }
    return broken;
}

TEST(DocumentationLinksTest, EveryRelativeLinkOfTheReadmeAndTheDocsResolves) {
    const QString root = QStringLiteral(ZUL_TEST_SOURCE_DIR);
    QStringList pages{root + QStringLiteral("/README.md")};
    // Only .md files directly in docs are checked; entryList does not descend into subfolders.
    for (const QString& name :
         QDir(root + QStringLiteral("/docs")).entryList({QStringLiteral("*.md")}, QDir::Files)) {
        pages.append(root + QStringLiteral("/docs/") + name);
    }
    for (const QString& page : pages) {
        // ASSERT stops the whole test at the first unreadable page, so no links are reported for
        // it.
        ASSERT_FALSE(readText(page).isEmpty()) << page.toStdString() << " cannot be read";
        const QStringList broken = brokenLinks(page);
        EXPECT_TRUE(broken.isEmpty()) << broken.join(QLatin1Char('\n')).toStdString();
    }
}

// The check itself, on a small page beside a second one.
TEST(DocumentationLinksTest, TheCheckFindsAMissingFileOrAnchorAndPassesTheRest) {
    struct Case {
        const char* link;
        bool broken;
    };
    const Case cases[] = {
        {"[other](other.md)", false},
        {"[heading](other.md#what-it-does-not-do)", false},
        {"[repeated heading](other.md#notes-1)", false},
        {"[html id](other.md#kept-here)", false},
        {"[own heading](#start)", false},
        {"![picture](pictures/shot.png)", false},
        {"[web](https://example.org/missing.md)", false},
        {"`[in code](missing.md)`", false},
        {"[definition]: other.md#notes", false},
        {"[missing file](missing.md)", true},
        {"[missing anchor](other.md#nowhere)", true},
        {"[anchor in a picture](pictures/shot.png#top)", true},
        {"[definition]: missing.md", true},
    };
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("pictures")));
    QFile picture(folder.filePath(QStringLiteral("pictures/shot.png")));
    ASSERT_TRUE(picture.open(QIODevice::WriteOnly));
    picture.close();
    QFile other(folder.filePath(QStringLiteral("other.md")));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write(
        "# What it does *not* do\n## Notes\n## Notes\n<a id=\"kept-here\"></a>\n"
        "```\n# nowhere\n```\n");
    other.close();

    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        const QString page = folder.filePath(QStringLiteral("page.md"));
        QFile file(page);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Truncate rewrites page.md for each case, so every page holds just the "# Start" heading
        // and one link line.
        file.write(QByteArray("# Start\n\n") + c.link + "\n");
        file.close();
        // brokenLinks is called a second time only to show the messages when the expectation
        // fails.
        EXPECT_EQ(!brokenLinks(page).isEmpty(), c.broken)
            << brokenLinks(page).join(' ').toStdString();
    }
}

}  // namespace
