#pragma once

namespace zul::test {

// While it lives, every folder sync of the program (platform::FolderSync)
// fails with `error`, as it does on a file system that cannot sync a folder
// (EINVAL, ENOTSUP, ...) or on a failing disk (EIO); files still sync.
class FailingFolderSync {
public:
    explicit FailingFolderSync(int error);
    ~FailingFolderSync();
    FailingFolderSync(const FailingFolderSync&) = delete;
    FailingFolderSync& operator=(const FailingFolderSync&) = delete;

    // The folder syncs asked for so far.
    int calls() const;
};

}  // namespace zul::test
