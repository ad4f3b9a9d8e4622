/*
 * Checks that each requested keyword exists in the photo application's library, comparing names
 * after NFC normalization and case folding. verifyKeywords reads the names, imports the bundled
 * keyword picture when some are missing, and reads them again. It then shows a modal alert asking
 * the user to add what remains, and repeats until none are missing or the alert limit is reached.
 */
#include "library/KeywordCheck.h"

#include "library/BridgeRequest.h"
#include "library/RunController.h"
#include "platform/Bundle.h"
#include "platform/Log.h"

#include <QSet>

#include <chrono>
#include <thread>
#include <utility>

namespace zul {
namespace {

using bridge::request;

// Two names match when they differ only in case or in composed versus decomposed accents: "Café"
// typed with a combining accent and "café" give the same key.
QString keywordKey(const QString& keyword) {
    return keyword.normalized(QString::NormalizationForm_C).toCaseFolded();
}

}  // namespace

KeywordCheck::KeywordCheck(photoapp::ApplicationRef application)
    : m_application(std::move(application)) {}

QStringList KeywordCheck::keywordNames() {
    return request([&] {
        QStringList names;
        for (const photoapp::KeywordRef& keyword : m_application->keywords()) {
            names.append(keyword->name());
        }
        return names;
    });
}

void KeywordCheck::importKeywordPicture() {
    const QString picture = platform::Bundle::main().pathForResource(
        QStringLiteral("iPhoto Keywords"), QStringLiteral("jpg"));
    // pathForResource gives an empty path when the picture is not in the bundle; the check goes on
    // without importing, so the missing keywords lead straight to the alert.
    if (picture.isEmpty()) {
        platform::log(
            QStringLiteral("The picture \"iPhoto Keywords.jpg\" is missing from the "
                           "bundle; no keywords were imported."));
        return;
    }
    request([&] {
        const photoapp::AlbumRef album = m_application->photoLibraryAlbum();
        album->importFrom(picture, true, *album);
        // Polls every 100 ms until the application no longer reports importing, so the next
        // keywordNames read sees the imported keywords.
        while (m_application->importing()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
}

bool KeywordCheck::verifyKeywords(const QStringList& keywords, const QString& product) {
    const auto missingFrom = [&keywords](const QStringList& names) {
        QSet<QString> present;
        for (const QString& name : names) {
            present.insert(keywordKey(name));
        }
        QStringList missing;
        for (const QString& keyword : keywords) {
            if (!present.contains(keywordKey(keyword))) {
                missing.append(keyword);
            }
        }
        return missing;
    };

    // Each pass reads, imports if needed and reads again. With a limit of 3, the alert follows
    // passes 0, 1 and 2, and pass 3 logs and returns true without a fourth alert.
    for (int alertsShown = 0;; ++alertsShown) {
        QStringList missing = missingFrom(keywordNames());
        if (!missing.isEmpty()) {
            importKeywordPicture();
            missing = missingFrom(keywordNames());
        }
        if (missing.isEmpty()) {
            return false;
        }
        if (alertsShown == kMissingKeywordAlertLimit) {
            platform::log(
                QStringLiteral("Keywords still missing after %1 requests: %2")
                    .arg(QString::number(alertsShown), missing.join(QStringLiteral(", "))));
            return true;
        }
        QString list;
        for (const QString& keyword : missing) {
            list += QStringLiteral("\t%1\n").arg(keyword);
        }
        // showAlertModal waits until the user dismisses the alert, so the next pass reads the
        // keywords only after the user says they were added.
        RunController::showAlertModal(
            QStringLiteral(
                "iPhoto is missing the following keywords:\n\n%1\nTo add keywords in iPhoto use "
                "the "
                "menu item Window->Manage My Keywords.  Then click \"Edit Keywords\".  There is a "
                "+ "
                "button on the lower left which adds new keywords.\n\nYou may not continue without "
                "adding these keywords. Once you have, click on okay and %2 will check that they "
                "have been entered correctly.")
                .arg(list, product),
            QStringLiteral("Missing Keywords"));
    }
}

}  // namespace zul
