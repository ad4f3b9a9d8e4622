// make-sample-library LIBRARY [PICTURE_FOLDER]
// Makes the sample library LIBRARY (a new "NAME.photolibrary" folder) from
// pictures written into PICTURE_FOLDER ("Sample pictures" beside LIBRARY when
// not given). scripts/run-sample calls it.

#include "scripts/sample-library/SampleLibrary.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTextStream>

#include <algorithm>
#include <exception>

// Checks the arguments, passes the library path and picture folder to SampleLibrary::make, and
// prints how many photos were imported and how many selected. It exits with 0 on success or on a
// lone --help or -h, with 2 on a usage error, and with 1 when make throws, after printing the
// reason on stderr.
int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    QTextStream out(stdout);
    QTextStream err(stderr);
    const char* usage = "usage: make-sample-library LIBRARY [PICTURE_FOLDER]\n";
    if (args.size() == 1 &&
        (args[0] == QLatin1String("--help") || args[0] == QLatin1String("-h"))) {
        out << usage;
        return 0;
    }
    const bool option = std::any_of(args.begin(), args.end(), [](const QString& arg) {
        return arg.startsWith(QLatin1Char('-'));
    });
    // Once help is ruled out, any argument that starts with '-' is refused, so a path beginning
    // with a dash cannot be given.
    if (args.isEmpty() || args.size() > 2 || option) {
        err << usage;
        return 2;
    }
    const QString library = QFileInfo(args.at(0)).absoluteFilePath();
    // The default folder goes in the library's parent folder, because absolutePath of the absolute
    // library path is that parent. A folder that is given is passed on as typed, relative or not.
    const QString pictures =
        args.size() > 1 ? args.at(1)
                        : QFileInfo(library).absolutePath() + QStringLiteral("/Sample pictures");
    try {
        const zul::sample::SampleLibrary sample =
            zul::sample::SampleLibrary::make(library, pictures);
        out << "Made " << sample.libraryPath() << " with " << sample.photoIds().size()
            << " photos (" << sample.selectedIds().size() << " selected) from " << pictures << "\n";
    } catch (const std::exception& e) {
        err << "make-sample-library: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
