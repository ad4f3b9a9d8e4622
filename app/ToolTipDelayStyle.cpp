/*
 * Overrides only the tool tip wake-up hint, reading the user default each time a tool tip asks.
 * Any other hint, a missing key or an unusable value goes to the base style.
 */
#include "app/ToolTipDelayStyle.h"

#include "app/AppDelegate.h"
#include "platform/UserDefaults.h"

#include <limits>

namespace zul {

ToolTipDelayStyle::ToolTipDelayStyle(platform::UserDefaults& defaults) : m_defaults(defaults) {}

int ToolTipDelayStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                                 QStyleHintReturn* returnData) const {
    if (hint == SH_ToolTip_WakeUpDelay &&
        m_defaults.containsKey(AppDelegate::kInitialToolTipDelayKey)) {
        const qint64 delay = m_defaults.integerForKey(AppDelegate::kInitialToolTipDelayKey);
        // A negative value, or one above the int range such as 3000000000, falls back to the base
        // delay instead of being truncated.
        if (delay >= 0 && delay <= std::numeric_limits<int>::max()) {
            return static_cast<int>(delay);
        }
    }
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

}  // namespace zul
