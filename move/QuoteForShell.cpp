/*
 * Quotes text for a POSIX shell, so it's becomes 'it'\''s'.
 */
#include "move/QuoteForShell.h"

namespace zul {

QString QuoteForShell(const QString& text) {
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QStringLiteral("'%1'").arg(quoted);
}

}  // namespace zul
