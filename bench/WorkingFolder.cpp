/*
 * Sets up the benchmark's working folder and clears it at destruction. The constructor either
 * makes a fresh folder under the temporary folder, accepts an existing empty folder, or creates
 * the given path, and records in m_made whether it made the folder. The destructor prints a kept
 * folder's path, removes a folder it made, or empties a found folder but leaves it in place.
 */
#include "bench/WorkingFolder.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>

namespace zul::bench {

namespace fs = std::filesystem;

WorkingFolder::WorkingFolder(fs::path folder, bool keep) : m_keep(keep) {
    if (folder.empty()) {
        std::string pattern = (fs::temp_directory_path() / "large-library-bench-XXXXXX").string();
        // mkdtemp overwrites the trailing XXXXXX in the string's own buffer, so afterwards pattern
        // holds the new folder's path.
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("cannot make a folder in " +
                                     fs::temp_directory_path().string());
        }
        m_path = pattern;
        m_made = true;
    } else if (fs::exists(folder)) {
        if (!fs::is_directory(folder) || !fs::is_empty(folder)) {
            throw std::runtime_error(folder.string() + " is not an empty folder");
        }
        m_path = folder;
    } else {
        fs::create_directories(folder);
        m_path = folder;
        m_made = true;
    }
}

WorkingFolder::~WorkingFolder() {
    // The error_code overloads never throw, so a failed removal cannot escape the destructor.
    std::error_code ignored;
    if (m_keep) {
        std::printf("\nkept %s\n", m_path.c_str());
    } else if (m_made) {
        fs::remove_all(m_path, ignored);
    } else {
        for (const fs::directory_entry& entry : fs::directory_iterator(m_path, ignored)) {
            fs::remove_all(entry.path(), ignored);
        }
    }
}

}  // namespace zul::bench
