#pragma once

#include <QProxyStyle>
#include <QString>

namespace platform {
class UserDefaults;
}

namespace zul {

// Shows tool tips after the delay in milliseconds that the user default
// "NSInitialToolTipDelay" holds (read at each tool tip), or after the style's
// own delay while it holds none. `defaults` must outlive the style.
class ToolTipDelayStyle : public QProxyStyle {
    Q_OBJECT

public:
    explicit ToolTipDelayStyle(platform::UserDefaults& defaults);

    int styleHint(StyleHint hint, const QStyleOption* option = nullptr,
                  const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;

private:
    platform::UserDefaults& m_defaults;
};

}  // namespace zul
