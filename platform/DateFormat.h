#pragma once

#include <QDateTime>
#include <QString>

namespace platform {

enum class DateFormatStyle { None, Short, Medium, Long, Full };

// The date and time in the user's locale (or the ICU locale identifier given),
// like the system's localized date formatting.
QString localizedStringFromDate(const QDateTime& date, DateFormatStyle dateStyle,
                                DateFormatStyle timeStyle, const QString& localeId = {});

}  // namespace platform
