#include "photoapp/ExtensionLink.h"

#include <QDir>
#include <QFile>

#include <unistd.h>

#include <atomic>
#include <cstdlib>

namespace photoapp {
namespace {

// The process's folder of links, removed when the process exits normally
// (the links in it are gone by then).
class LinkFolder {
public:
    LinkFolder() {
        QByteArray name = QFile::encodeName(QDir::tempPath()) + "/photolibrary-links-XXXXXX";
        if (::mkdtemp(name.data()) != nullptr) {
            m_path = name;
        }
    }
    ~LinkFolder() {
        if (!m_path.isEmpty()) {
            ::rmdir(m_path.constData());
        }
    }
    LinkFolder(const LinkFolder&) = delete;
    LinkFolder& operator=(const LinkFolder&) = delete;

    // Empty when the folder could not be made.
    const QByteArray& path() const { return m_path; }

private:
    QByteArray m_path;
};

const LinkFolder& linkFolder() {
    static const LinkFolder folder;
    return folder;
}

}  // namespace

ExtensionLink::ExtensionLink(const QByteArray& target, const QString& extension) {
    static std::atomic<unsigned long long> s_next{0};
    const QByteArray& folder = linkFolder().path();
    if (folder.isEmpty()) {
        return;
    }
    const QByteArray link =
        folder + '/' + QByteArray::number(s_next++) + '.' + QFile::encodeName(extension);
    if (::symlink(target.constData(), link.constData()) == 0) {
        m_path = QFile::decodeName(link);
    }
}

ExtensionLink::~ExtensionLink() {
    if (!m_path.isEmpty()) {
        ::unlink(QFile::encodeName(m_path).constData());
    }
}

}  // namespace photoapp
