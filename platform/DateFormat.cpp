/*
 * Formats a moment through ICU. The two styles map to ICU's date and time styles, and the locale
 * comes from the given identifier or ICU's default. The formatter's UTF-16 result is copied into a
 * QString, and Qt's own text form stands in when ICU gives no formatter.
 */
#include "platform/DateFormat.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <memory>

namespace platform {
namespace {

icu::DateFormat::EStyle icuStyle(DateFormatStyle style) {
    switch (style) {
        case DateFormatStyle::None:
            return icu::DateFormat::kNone;
        case DateFormatStyle::Short:
            return icu::DateFormat::kShort;
        case DateFormatStyle::Medium:
            return icu::DateFormat::kMedium;
        case DateFormatStyle::Long:
            return icu::DateFormat::kLong;
        case DateFormatStyle::Full:
            return icu::DateFormat::kFull;
    }
    // Reached only for a value outside the enum's named cases; that part of the moment is then
    // left out.
    return icu::DateFormat::kNone;
}

icu::Locale userLocale(const QString& localeId) {
    if (!localeId.isEmpty()) {
        return icu::Locale(localeId.toUtf8().constData());
    }
    // ICU's default locale follows LC_ALL / LC_MESSAGES / LANG.
    return icu::Locale::getDefault();
}

}  // namespace

QString localizedStringFromDate(const QDateTime& date, DateFormatStyle dateStyle,
                                DateFormatStyle timeStyle, const QString& localeId) {
    std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createDateTimeInstance(
        icuStyle(dateStyle), icuStyle(timeStyle), userLocale(localeId)));
    // ICU can give no formatter for a style and locale pair or on failure; Qt's text form is used
    // instead.
    if (!format) {
        return date.toString(Qt::TextDate);
    }
    icu::UnicodeString text;
    // UDate counts milliseconds since the epoch as a double, the unit QDateTime gives, so the
    // value passes unchanged.
    format->format(static_cast<UDate>(date.toMSecsSinceEpoch()), text);
    // QChar and ICU's UChar are both UTF-16 code units, so the buffer is copied as it stands, its
    // length counted in units.
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

}  // namespace platform
