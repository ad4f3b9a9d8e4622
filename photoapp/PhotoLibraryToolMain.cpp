#include "photoapp/FileNameBytes.h"
#include "photoapp/PhotoLibraryTool.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    photoapp::PhotoLibraryTool tool(out, err);
    // The arguments as given: a path that is not valid UTF-8 keeps its bytes.
    QStringList arguments;
    for (int i = 1; i < argc; ++i) {
        arguments.append(photoapp::FileNameBytes::decode(argv[i]));
    }
    const int status = tool.run(arguments);
    out.flush();
    err.flush();
    return status;
}
