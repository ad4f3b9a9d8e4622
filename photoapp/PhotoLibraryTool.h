#pragma once

// The `photolibrary` command: the user's hand on the stand-in photo
// application. Each command checks all of its input before it changes
// anything; bad input gives one line on the error stream and a non-zero
// exit status.

#include "photoapp/PhotoLibrary.h"

#include <QString>
#include <QStringList>
#include <QTextStream>

namespace photoapp {

class PhotoLibraryTool {
public:
    enum ExitStatus { Success = 0, Failure = 1, UsageError = 2 };

    PhotoLibraryTool(QTextStream& out, QTextStream& err);

    // `arguments` without the program name.
    int run(const QStringList& arguments);

    static QString usage();

private:
    int create(const QStringList& args);
    int open(const QStringList& args);
    int quit(const QStringList& args);
    int status(const QStringList& args);
    int import(const QStringList& args);
    int list(const QStringList& args);
    int select(const QStringList& args);
    int keywords(const QStringList& args);
    int rate(const QStringList& args);
    int comment(const QStringList& args);
    int version(const QStringList& args);

    // The library the application has open; throws ScriptingError when none.
    PhotoLibrary openLibrary() const;
    void printPlain(const PhotoRecord& photo);

    QTextStream& m_out;
    QTextStream& m_err;
};

}  // namespace photoapp
