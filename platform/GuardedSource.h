#pragma once

#include <vips/vips.h>

#include <QByteArray>

#include <functional>

namespace platform {

// A libvips source of a file that asks `stop` before each read on the thread
// that made it, so that a loader that reads as it decodes (JPEG, PNG, TIFF,
// HEIF, JPEG XL) is stopped inside a strip as well as between strips: a
// read refused fails the loader's operation. A loader that maps the file, or
// reads it whole first, asks nothing of it after that.
class GuardedSource {
public:
    // Opens the file at `path`; source() is null when it cannot be opened.
    GuardedSource(const QByteArray& path, std::function<bool()> stop);
    ~GuardedSource();
    GuardedSource(const GuardedSource&) = delete;
    GuardedSource& operator=(const GuardedSource&) = delete;

    VipsSource* source() const;

private:
    VipsSource* m_source = nullptr;
};

}  // namespace platform
