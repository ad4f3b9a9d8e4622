/*
 * Builds the keyword lists: nine similar keywords numbered 0 through 8, and the run list, which is
 * six duplicate keywords followed by those nine, fifteen in all.
 */
#include "tests/support/RunKeywords.h"

namespace zul::test {

QStringList similarKeywords() {
    QStringList keywords;
    for (int d = 0; d <= 8; ++d) {
        keywords.append(QStringLiteral("ZUL Similar %1").arg(d));
    }
    return keywords;
}

QStringList runKeywords() {
    QStringList keywords{"Hash Duplicate", "Filename Duplicate", "Date Duplicate",
                         "ZUL Processed",  "ZUL Unique",         "Hash Original"};
    keywords.append(similarKeywords());
    return keywords;
}

}  // namespace zul::test
