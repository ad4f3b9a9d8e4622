#pragma once

#include <QString>

namespace zul {

// `text` as one word that a POSIX shell reads back exactly: between single
// quotes, each single quote of the text written as '\''.
QString QuoteForShell(const QString& text);

}  // namespace zul
