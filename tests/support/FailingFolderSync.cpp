/*
 * Installs a sync function that counts each call and fails with the chosen errno while an instance
 * lives. Its state sits in shared atomics, so overlapping instances share one error and one count.
 */
#include "tests/support/FailingFolderSync.h"

#include "platform/FolderSync.h"

#include <atomic>
#include <cerrno>

namespace zul::test {
namespace {

std::atomic<int> g_error{0};
std::atomic<int> g_calls{0};

int failingSync(int) {
    ++g_calls;
    errno = g_error.load();
    return -1;
}

}  // namespace

FailingFolderSync::FailingFolderSync(int error) {
    g_error = error;
    g_calls = 0;
    platform::FolderSync::setFunction(&failingSync);
}

FailingFolderSync::~FailingFolderSync() {
    platform::FolderSync::setFunction(nullptr);
}

int FailingFolderSync::calls() const {
    return g_calls.load();
}

}  // namespace zul::test
