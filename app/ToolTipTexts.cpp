/*
 * Holds the window's fixed tool tip texts. standard fills all seven fields, and the window applies
 * them to its controls.
 */
#include "app/ToolTipTexts.h"

namespace zul {

ToolTipTexts ToolTipTexts::standard() {
    ToolTipTexts tips;
    // The "\n\n" gives a paragraph break, which toolTipMarkup keeps while wrapping the text.
    tips.duplicatesDetectedBox = QStringLiteral(
        "Hash duplicate count represents the total number of images tagged with Hash Duplicate or "
        "Hash Original keywords.  The images detected by this process are supplied by the File "
        "Size potential duplicates.\n\nWARNING: Unless you have enabled the Auto-Reject option in "
        "preferences all images in a set of duplicates will be tagged with the \"Hash Duplicate\" "
        "keyword.  Be sure you always save one image in a set of duplicates when you process them "
        "in iPhoto.");
    tips.autoRejectBox = QStringLiteral(
        "Auto-Reject declares an original in a set of duplicates.  The originals count is the "
        "number of images that have been declared an original and received the \"Hash Original\" "
        "keyword.  The reject count is the number of images that have been declared duplicates, "
        "received the \"Hash Duplicate\" keyword, and have been moved to iPhoto's Trash.");
    tips.selectionBox = QStringLiteral("The number of images currently selected in iPhoto.");
    // The two selection buttons share their first sentence and differ only in what the scan looks
    // for.
    tips.scanSelection = QStringLiteral(
        "Once you have selected a subset of images in iPhoto you can scan just that selection for "
        "duplicates.");
    tips.vozarEzSelection = QStringLiteral(
        "Once you have selected a subset of images in iPhoto you can scan just that selection for "
        "similarities regardless of their Potential Duplicate status.");
    tips.libraryBox = QStringLiteral("The number of images in your current iPhoto library.");
    tips.scanLibrary = QStringLiteral("This will scan your entire iPhoto library.");
    return tips;
}

}  // namespace zul
