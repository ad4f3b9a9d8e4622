#pragma once

#include <QString>

namespace platform {
class UserDefaults;
}

namespace zul {

// The start-up offer to move the application into an Applications folder.
//
// Nothing is offered when the user said so before (the user default
// "moveToApplicationsFolderAlertSuppress"), when the bundle lies in an
// Applications folder (its path begins with one) or in any folder named
// "Applications", its path and the folders taken as given or with links
// resolved. Otherwise the disk image the bundle may have been started
// from is looked up, the destination chosen (the user's ~/Applications when it
// already holds an application, else the local one) and the user asked in an
// application-modal alert. Refusing with the check box on stores the
// suppression default; accepting moves the bundle (MoveToApplicationsFolder),
// which ends the process when it succeeds.
//
// Main thread, once per launch; `defaults` are the application's user
// defaults.
void OfferMoveToApplicationsFolder(platform::UserDefaults& defaults);

// The user default that turns the offer off for good.
extern const QString kMoveToApplicationsFolderAlertSuppressKey;

}  // namespace zul
