/*
 * Builds a throwaway app bundle for tests. The constructor writes each map entry as a key and
 * value into ZUL.app/Contents/Info.plist inside the temporary directory, then makes that bundle
 * the platform's main bundle; the destructor points the main bundle back at the build's test
 * bundle. zulInfo gives a typical map that tests edit before constructing one.
 */
#include "tests/crash/InfoPlistBundle.h"

#include "platform/Bundle.h"

#include <QDir>
#include <QFile>

namespace zul::test {
namespace {

// Only &, < and > are escaped, which is enough for element text; & goes first, or the entities
// added for < and > would be escaped a second time.
QString escaped(QString text) {
    return text.replace(u'&', QStringLiteral("&amp;"))
        .replace(u'<', QStringLiteral("&lt;"))
        .replace(u'>', QStringLiteral("&gt;"));
}

}  // namespace

InfoPlistBundle::InfoPlistBundle(const QVariantMap& info) {
    const QString contents = m_dir.filePath(QStringLiteral("ZUL.app/Contents"));
    QDir().mkpath(contents);
    QString entries;
    for (auto it = info.cbegin(); it != info.cend(); ++it) {
        entries += QStringLiteral("<key>%1</key>").arg(escaped(it.key()));
        // Booleans become <true/> or <false/>; any other type goes through toString, so the number
        // 3 is stored as the string "3".
        if (it.value().typeId() == QMetaType::Bool) {
            entries += it.value().toBool() ? QStringLiteral("<true/>") : QStringLiteral("<false/>");
        } else {
            entries += QStringLiteral("<string>%1</string>").arg(escaped(it.value().toString()));
        }
    }
    QFile plist(contents + QStringLiteral("/Info.plist"));
    plist.open(QIODevice::WriteOnly);
    plist.write(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                               "<plist version=\"1.0\"><dict>%1</dict></plist>")
                    .arg(entries)
                    .toUtf8());
    plist.close();
    platform::Bundle::setMainBundlePath(m_dir.filePath(QStringLiteral("ZUL.app")));
}

InfoPlistBundle::~InfoPlistBundle() {
    platform::Bundle::setMainBundlePath(QStringLiteral(ZUL_TEST_BUNDLE_PATH));
}

QVariantMap InfoPlistBundle::zulInfo() {
    return {
        {QStringLiteral("CFBundleName"), QStringLiteral("ZUL")},
        {QStringLiteral("DurozezuzTitle"), QStringLiteral("ZUL")},
        {QStringLiteral("CFBundleIdentifier"), QStringLiteral("org.zul.ZUL")},
        {QStringLiteral("CFBundleVersion"), QStringLiteral("1.0.0")},
        {QStringLiteral("CFBundleShortVersionString"), QStringLiteral("1.0")},
        {QStringLiteral("KTLCrashReporterCrashSubmissionURL"),
         QStringLiteral("http://127.0.0.1:9/from-info-plist")},
    };
}

}  // namespace zul::test
