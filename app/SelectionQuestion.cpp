/*
 * Builds the Selection Mode question as a dismissable warning with two buttons, so the user can
 * close it without an answer.
 */
#include "app/SelectionQuestion.h"

namespace zul {

platform::Alert SelectionQuestion::alert() {
    platform::Alert question;
    // Library is listed first; it is the button whose answer the header gives as kLibraryAnswer.
    question.buttons = {QStringLiteral("Library"), QStringLiteral("Selection")};
    question.messageText = QStringLiteral("Selection Mode");
    question.informativeText = QStringLiteral(
        "Do you wish to compare the selected images with the entire library to find duplicates?  "
        "Alternatively, ZUL will detect duplicates only amongst the selected images.");
    question.style = platform::AlertStyle::Warning;
    question.dismissable = true;
    return question;
}

}  // namespace zul
