#pragma once

#include <QString>

namespace zul {

// The tool tips of the window's controls, as configureToolTips sets them.
struct ToolTipTexts {
    QString duplicatesDetectedBox;  // the hash duplicate count
    QString autoRejectBox;          // the originals and rejects counts
    QString selectionBox;           // the selection count
    QString scanSelection;          // the button that scans the selection
    QString vozarEzSelection;       // the button that finds similar photos
    QString libraryBox;             // the library count
    QString scanLibrary;            // the button that scans the library

    static ToolTipTexts standard();
};

}  // namespace zul
