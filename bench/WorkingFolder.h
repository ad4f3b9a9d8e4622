#pragma once

#include <filesystem>

namespace zul::bench {

// The working folder: made here, or found empty; emptied (and removed when
// made here) at the end unless it is kept.
class WorkingFolder {
public:
    // An empty `folder` makes a new one in the temporary folder. Throws
    // std::runtime_error when it cannot be made or is not empty.
    WorkingFolder(std::filesystem::path folder, bool keep);
    ~WorkingFolder();
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;
    const std::filesystem::path& path() const { return m_path; }
    bool keep() const { return m_keep; }

private:
    std::filesystem::path m_path;
    bool m_keep;
    bool m_made = false;
};

}  // namespace zul::bench
