#pragma once

#include "Shared Code/KTLCrashLogFile.h"

#include <QByteArray>
#include <QString>
#include <QVariantMap>

#include <map>

namespace zul {

// A multipart/form-data body and what went into it.
struct FormData {
    QByteArray body;
    QString boundary;                          // the boundary the body uses
    std::map<QString, KTLCrashLogFile> files;  // each file sent, by field name
};

// Encodes form values as a multipart/form-data body.
//
// Each value becomes one part, in the map's key order: a text as UTF-8, a
// number as its decimal text (a boolean as 1 or 0), both as
// "text/plain; charset=utf-8"; a URL of a local file (the crash log) as
// "application/octet-stream" holding the file's bytes as they are now, under
// the file's name. Field names and file names go into the part header as
// UTF-8 with ", CR and LF percent-encoded (%22, %0D, %0A), so no name can
// end the header early or add lines to it. A value of any other kind is
// logged and leaves an empty part.
//
// The parts are separated by `boundary`, unless it occurs in one of them:
// then by another boundary of 32 random hexadecimal digits that occurs in
// none, so that no content can end its part early or add parts of its own.
//
// The file is read as a crash log is (KTLCrashLogFile, at most its read
// limit): one that cannot be read, or is no regular file of the user's own
// reached without following a link, throws KTLCrashReporterException, so
// that no report goes out without its log.
FormData GenerateFormData(const QVariantMap& formValues, const QString& boundary);

}  // namespace zul
