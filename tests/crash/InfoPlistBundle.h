#pragma once

#include <QTemporaryDir>
#include <QVariantMap>

namespace zul::test {

// A bundle in a temporary folder whose Info.plist holds exactly `info` (texts
// and booleans); it is the main bundle while it lives, the build's bundle
// again afterwards.
class InfoPlistBundle {
public:
    explicit InfoPlistBundle(const QVariantMap& info);
    ~InfoPlistBundle();
    InfoPlistBundle(const InfoPlistBundle&) = delete;
    InfoPlistBundle& operator=(const InfoPlistBundle&) = delete;

    // What the build's Info.plist says of ZUL, with a submission address.
    static QVariantMap zulInfo();

private:
    QTemporaryDir m_dir;
};

}  // namespace zul::test
