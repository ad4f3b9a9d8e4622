/*
 * Defines the English texts the move shows and turns each into the user's language. localized
 * looks the English text up in the main bundle's strings table named by kTable.
 */
#include "move/MoveTexts.h"

#include "platform/Bundle.h"

namespace zul {

const QString MoveTexts::kTable = QStringLiteral("MoveApplication");

const QString MoveTexts::kHomeMessage =
    QStringLiteral("Move to Applications folder in your Home folder?");
const QString MoveTexts::kMessage = QStringLiteral("Move to Applications folder?");
const QString MoveTexts::kInformative =
    QStringLiteral("I can move myself to the Applications folder if you'd like.");
const QString MoveTexts::kAdministrator =
    QStringLiteral("Note that this will require an administrator password.");
const QString MoveTexts::kDownloads =
    QStringLiteral("This will keep your Downloads folder uncluttered.");
const QString MoveTexts::kMoveButton = QStringLiteral("Move to Applications Folder");
const QString MoveTexts::kDoNotMoveButton = QStringLiteral("Do Not Move");
const QString MoveTexts::kCouldNotMove = QStringLiteral("Could not move to Applications folder");

// The English text itself is the lookup key: changing a constant's wording changes its key, so the
// table's entries must change with it.
QString MoveTexts::localized(const QString& english) {
    return platform::Bundle::main().localizedString(english, kTable);
}

}  // namespace zul
