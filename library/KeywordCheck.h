#pragma once

#include "photoapp/Scripting.h"

#include <QString>
#include <QStringList>

namespace zul {

// Makes sure the library has every keyword a run may write before the run
// writes one: a missing keyword comes from importing ZUL's keyword picture,
// which carries them all; should some still be missing, the user is asked to
// add them, a few times at most.
class KeywordCheck {
public:
    // How often the "Missing Keywords" alert is shown before the check gives
    // up and ends the run.
    static constexpr int kMissingKeywordAlertLimit = 3;

    explicit KeywordCheck(photoapp::ApplicationRef application);

    // false once every keyword exists in the library; true when some are
    // still missing after the last alert. Throws BridgeFailure.
    bool verifyKeywords(const QStringList& keywords, const QString& product);

private:
    QStringList keywordNames();
    void importKeywordPicture();

    photoapp::ApplicationRef m_application;
};

}  // namespace zul
