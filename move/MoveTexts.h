#pragma once

#include <QString>

namespace zul {

// The texts the move shows, in English; the strings table "MoveApplication"
// of the main bundle translates them, and a missing entry shows the English.
struct MoveTexts {
    static const QString kTable;  // "MoveApplication"

    static const QString kHomeMessage;      // "Move to Applications folder in your Home folder?"
    static const QString kMessage;          // "Move to Applications folder?"
    static const QString kInformative;      // "I can move myself to the Applications folder..."
    static const QString kAdministrator;    // "Note that this will require an administrator..."
    static const QString kDownloads;        // "This will keep your Downloads folder uncluttered."
    static const QString kMoveButton;       // "Move to Applications Folder"
    static const QString kDoNotMoveButton;  // "Do Not Move"
    static const QString kCouldNotMove;     // "Could not move to Applications folder"

    // `english` looked up in the table.
    static QString localized(const QString& english);
};

}  // namespace zul
