/*
 * Checks GenerateFormData, which turns a map of field names to values into a multipart/form-data
 * body together with the boundary it used. The tests cover the exact byte layout, how quotes and
 * line breaks in field and file names are escaped, how numbers and booleans are written, what
 * happens to values of other kinds, when the boundary is replaced, and which files are refused. A
 * local-file URL marks a file part, and the file helper writes such files into the test's
 * temporary folder.
 */
#include "Shared Code/GenerateFormData.h"

#include "Shared Code/KTLCrashReporterException.h"
#include "platform/Log.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <mutex>

namespace {

using zul::GenerateFormData;

// The boundary passed in; GenerateFormData keeps it only while it occurs in no part.
const QString kBoundary = QStringLiteral("81e29ba4f957efe5916039f587fe3ed7");

class GenerateFormDataTest : public ::testing::Test {
protected:
    // A file in the test's folder; its URL.
    QUrl file(const QString& name, const QByteArray& content) {
        // Written into the temporary folder, so every file is removed together with it.
        const QString path = m_dir.filePath(name);
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly)) << name.toStdString();
        out.write(content);
        return QUrl::fromLocalFile(path);
    }

    QTemporaryDir m_dir;
};

TEST_F(GenerateFormDataTest, AModelAndACrashLogEncodeByteForByte) {
    // The length is passed explicitly so that the NUL byte does not end the array.
    const QByteArray log("Signal: SIGSEGV\r\n\x00\xff end", 22);
    const QVariantMap values = {
        {QStringLiteral("model"), QStringLiteral("Standard PC (Q35 + ICH9, 2009)")},
        {QStringLiteral("crashLog"), file(QStringLiteral("ZUL_2024-05-01-100000_host.crash"), log)},
    };
    // QVariantMap iterates keys in order, so crashLog comes before model. A file part carries its
    // file name and application/octet-stream, a text part carries text/plain in UTF-8, each part
    // ends in CRLF before the next delimiter, and the last delimiter ends in "--".
    const QByteArray expected =
        "--81e29ba4f957efe5916039f587fe3ed7\r\n"
        "Content-Disposition: form-data; name=\"crashLog\"; "
        "filename=\"ZUL_2024-05-01-100000_host.crash\"\r\n"
        "Content-Type: application/octet-stream\r\n"
        "\r\n" +
        log +
        "\r\n"
        "--81e29ba4f957efe5916039f587fe3ed7\r\n"
        "Content-Disposition: form-data; name=\"model\"\r\n"
        "Content-Type: text/plain; charset=utf-8\r\n"
        "\r\n"
        "Standard PC (Q35 + ICH9, 2009)\r\n"
        "--81e29ba4f957efe5916039f587fe3ed7--\r\n";
    EXPECT_EQ(GenerateFormData(values, kBoundary).body, expected);
}

// A double quote becomes %22, CR becomes %0D and LF becomes %0A, while "%", ";" and "=" pass
// through unchanged and non-ASCII stays raw UTF-8.
TEST_F(GenerateFormDataTest, NamesCannotEndOrAddToAPartHeader) {
    const struct {
        QString fileName;
        QByteArray inHeader;
    } cases[] = {
        {QStringLiteral("ZUL \"quoted\".crash"), "ZUL %22quoted%22.crash"},
        {QStringLiteral("ZUL\r\nX-Injected: yes\r\n\r\n<b>.crash"),
         "ZUL%0D%0AX-Injected: yes%0D%0A%0D%0A<b>.crash"},
        {QStringLiteral("ZUL 100% ok; name=x.crash"), "ZUL 100% ok; name=x.crash"},
        {QStringLiteral("ZUL Zürich ✓.crash"), "ZUL Z\xc3\xbcrich \xe2\x9c\x93.crash"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.inHeader.toStdString());
        // The field name holds a quote and a line break too, and expected shows it escaped the
        // same way.
        const QVariantMap values = {{QStringLiteral("crash\"Log\n"), file(c.fileName, "log")}};
        const QByteArray expected =
            "--81e29ba4f957efe5916039f587fe3ed7\r\n"
            "Content-Disposition: form-data; name=\"crash%22Log%0A\"; "
            "filename=\"" +
            c.inHeader +
            "\"\r\n"
            "Content-Type: application/octet-stream\r\n"
            "\r\n"
            "log\r\n"
            "--81e29ba4f957efe5916039f587fe3ed7--\r\n";
        EXPECT_EQ(GenerateFormData(values, kBoundary).body, expected);
    }
}

// The keys a to e give the part order. 17179869184 does not fit in 32 bits, and the smallest
// qint32 is written as -2147483647 - 1 because the literal 2147483648 does not fit in int.
TEST_F(GenerateFormDataTest, NumbersGoAsDecimalTextAndBooleansAsOneOrZero) {
    const QVariantMap values = {
        {QStringLiteral("a"), QVariant::fromValue<qint64>(17179869184)},
        {QStringLiteral("b"), QVariant::fromValue<qint32>(-2147483647 - 1)},
        {QStringLiteral("c"), true},
        {QStringLiteral("d"), false},
        {QStringLiteral("e"), QStringLiteral("Grüße\n")},
    };
    QByteArray expected;
    // In each pair the first byte is the field name and the rest is the value it must encode to;
    // the text keeps its newline.
    for (const QByteArray& pair : {QByteArray("a17179869184"), QByteArray("b-2147483648"),
                                   QByteArray("c1"), QByteArray("d0"),
                                   QByteArray("eGr\xc3\xbc\xc3\x9f"
                                              "e\n")}) {
        expected +=
            "--81e29ba4f957efe5916039f587fe3ed7\r\n"
            "Content-Disposition: form-data; name=\"" +
            pair.left(1) +
            "\"\r\n"
            "Content-Type: text/plain; charset=utf-8\r\n"
            "\r\n" +
            pair.mid(1) + "\r\n";
    }
    expected += "--81e29ba4f957efe5916039f587fe3ed7--\r\n";
    EXPECT_EQ(GenerateFormData(values, kBoundary).body, expected);
}

// A QDateTime and a URL that is not a local file each leave a part made only of a delimiter and an
// empty line, plus one log line each, while the following text field is still encoded.
TEST_F(GenerateFormDataTest, AValueOfAnotherKindLeavesAnEmptyPartAndIsLogged) {
    QStringList logged;
    std::mutex mutex;
    // Collects every logged line under a mutex.
    platform::setLogSink([&](const QString& line) {
        std::lock_guard lock(mutex);
        logged.append(line);
    });
    const QVariantMap values = {
        {QStringLiteral("a"), QDateTime(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC)},
        {QStringLiteral("b"), QUrl(QStringLiteral("https://example.org/log.crash"))},
        {QStringLiteral("c"), QStringLiteral("kept")},
    };
    const QByteArray body = GenerateFormData(values, kBoundary).body;
    // Removed before the locals that the sink captures go out of scope.
    platform::setLogSink(nullptr);

    EXPECT_EQ(body,
              "--81e29ba4f957efe5916039f587fe3ed7\r\n\r\n"
              "--81e29ba4f957efe5916039f587fe3ed7\r\n\r\n"
              "--81e29ba4f957efe5916039f587fe3ed7\r\n"
              "Content-Disposition: form-data; name=\"c\"\r\n"
              "Content-Type: text/plain; charset=utf-8\r\n"
              "\r\n"
              "kept\r\n"
              "--81e29ba4f957efe5916039f587fe3ed7--\r\n");
    EXPECT_EQ(logged, QStringList({
                          QStringLiteral("KTLCrashReporterError: formValues contained illegal "
                                         "object 2024-05-01T10:00:00.000Z of class QDateTime"),
                          QStringLiteral("KTLCrashReporterError: formValues contained illegal "
                                         "object https://example.org/log.crash of class QUrl"),
                      }));
}

// The forged log carries the fixed boundary to close its part early and add a field of its own.
// The boundary is replaced whenever the fixed one appears in a file's content, a text, a field
// name or a file name.
TEST_F(GenerateFormDataTest, ABoundaryThatOccursInAPartIsReplacedByOneThatOccursInNone) {
    const QByteArray fixed = kBoundary.toLatin1();
    // A log made to end its part early and add a field of its own.
    const QByteArray forged = "head\r\n--" + fixed +
                              "\r\nContent-Disposition: form-data; name=\"injected\"\r\n\r\n"
                              "yes\r\n--" +
                              fixed + "--\r\n tail";
    const struct {
        const char* what;
        QVariantMap values;
        bool replaced;
    } cases[] = {
        {"nowhere", {{QStringLiteral("comments"), QStringLiteral("text")}}, false},
        {"in the log",
         {{QStringLiteral("comments"), QStringLiteral("text")},
          {QStringLiteral("crashLog"), file(QStringLiteral("ZUL_forged.crash"), forged)}},
         true},
        {"in a text", {{QStringLiteral("comments"), QString::fromLatin1(forged)}}, true},
        {"in a field name", {{QString::fromLatin1("x" + fixed), QStringLiteral("text")}}, true},
        {"in a file name",
         {{QStringLiteral("crashLog"), file(QString::fromLatin1("ZUL_" + fixed), "log")}},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const zul::FormData form = GenerateFormData(c.values, kBoundary);
        // A replacement is still 32 lowercase hexadecimal digits.
        EXPECT_EQ(form.boundary != kBoundary, c.replaced);
        EXPECT_TRUE(
            QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(form.boundary).hasMatch())
            << form.boundary.toStdString();
        // The boundary parts the body exactly where a part ends, no more.
        const QByteArray delimiter = "--" + form.boundary.toLatin1();
        // One delimiter opens each part and one closes the body, so two values give 3; a forged
        // copy that still matched the boundary would raise the count.
        EXPECT_EQ(form.body.count(delimiter), c.values.size() + 1);
        EXPECT_TRUE(form.body.endsWith(delimiter + "--\r\n"));
    }
    // The log in its part, whole.
    const zul::FormData form = GenerateFormData(cases[1].values, kBoundary);
    // The forged content sits whole between the blank line of its header and the next real
    // delimiter.
    EXPECT_TRUE(form.body.contains("\r\n\r\n" + forged + "\r\n--" + form.boundary.toLatin1()));
}

// A missing file, a symbolic link, a named pipe and a folder each raise KTLCrashReporterException
// instead of yielding a body, and the reason names only the file's own name.
TEST_F(GenerateFormDataTest, AFileThatIsNoReadableLogOfTheUsersOwnFailsTheWholeBody) {
    const QUrl secret = file(QStringLiteral("secret"), "root:secret:19000::::::\n");
    const QString link = m_dir.filePath(QStringLiteral("link.crash"));
    // The link points at another file in the test's folder, so following the link would read that
    // file.
    ASSERT_TRUE(QFile::link(secret.toLocalFile(), link));
    const QString pipe = m_dir.filePath(QStringLiteral("pipe.crash"));
    // A FIFO with owner-only access; reading it would block until a writer appeared.
    ASSERT_EQ(mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const struct {
        QString path;
        QString reason;
    } cases[] = {
        {m_dir.filePath(QStringLiteral("gone.crash")),
         QStringLiteral("The crash log gone.crash cannot be read: No such file or directory")},
        {link, QStringLiteral("The crash log link.crash cannot be read: it is a symbolic link")},
        // Opened without waiting for a writer that never comes.
        {pipe, QStringLiteral("The crash log pipe.crash cannot be read: it is a named pipe")},
        {m_dir.path(), QStringLiteral("The crash log %1 cannot be read: it is a folder")
                           .arg(QFileInfo(m_dir.path()).fileName())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const QVariantMap values = {{QStringLiteral("comments"), QStringLiteral("text")},
                                    {QStringLiteral("crashLog"), QUrl::fromLocalFile(c.path)}};
        try {
            // Reaching the next line means a body was built, which fails the case.
            GenerateFormData(values, kBoundary);
            ADD_FAILURE() << "encoded";
        } catch (const zul::KTLCrashReporterException& e) {
            EXPECT_EQ(e.name(), QStringLiteral("Unreadable crash log"));
            EXPECT_EQ(e.reason(), c.reason);
        }
    }
}

}  // namespace
