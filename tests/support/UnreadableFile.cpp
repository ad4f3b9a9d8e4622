#include "tests/support/UnreadableFile.h"

#include <QFile>

#include <stdexcept>

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace zul::test {
namespace {

constexpr std::uint32_t kReadOverride = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);

bool capabilities(__user_cap_data_struct (&data)[2]) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return ::syscall(SYS_capget, &header, data) == 0;
}

bool setCapabilities(__user_cap_data_struct (&data)[2]) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return ::syscall(SYS_capset, &header, data) == 0;
}

}  // namespace

UnreadableFile::ThreadScope::ThreadScope() {
    __user_cap_data_struct data[2]{};
    if (!capabilities(data)) {
        return;
    }
    m_savedEffective[0] = data[0].effective;
    m_savedEffective[1] = data[1].effective;
    if ((data[0].effective & kReadOverride) == 0) {
        return;
    }
    data[0].effective &= ~kReadOverride;
    m_changed = setCapabilities(data);
}

UnreadableFile::ThreadScope::~ThreadScope() {
    if (!m_changed) {
        return;
    }
    __user_cap_data_struct data[2]{};
    if (capabilities(data)) {
        data[0].effective = m_savedEffective[0];
        data[1].effective = m_savedEffective[1];
        setCapabilities(data);
    }
}

UnreadableFile::UnreadableFile(const QString& path, const QByteArray& contents) : m_path(path) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size()) {
        throw std::runtime_error("cannot write " + path.toStdString());
    }
    file.close();
    ::chmod(QFile::encodeName(path).constData(), 0);
}

bool UnreadableFile::unreadableHere() const {
    const int fd = ::open(QFile::encodeName(m_path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        return false;
    }
    return true;
}

void UnreadableFile::grantRead() {
    ::chmod(QFile::encodeName(m_path).constData(), 0644);
}

}  // namespace zul::test
