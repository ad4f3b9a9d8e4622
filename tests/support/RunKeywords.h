#pragma once

#include <QStringList>

namespace zul::test {

// "ZUL Similar 0" to "ZUL Similar 8": the keywords Find Similar writes.
QStringList similarKeywords();

// Every keyword a scan may write: the duplicate keywords, then the similar
// ones. A library made with these lets every run tag.
QStringList runKeywords();

}  // namespace zul::test
