#pragma once

#include <QString>

#include <optional>

namespace zul {

// A web page whose address Info.plist gives, opened in the user's browser.
class WebPage {
public:
    // The title of the sheet that tells why a page did not open.
    static const QString kNotOpenedTitle;  // "Cannot Open Web Page"

    // Opens the page under `key`. A missing address, or one that nothing can
    // open, is logged and gives the message to tell the user.
    static std::optional<QString> open(const QString& key);
};

}  // namespace zul
