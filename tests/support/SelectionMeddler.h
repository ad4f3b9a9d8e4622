#pragma once

#include <QString>

struct sqlite3;

namespace zul::test {

// Another program that changes the photo application's selection between a
// run's requests: each time a photo is selected, it selects every other photo
// of the library too, `times` times at most. It lives in the library's
// database (a trigger), so it acts at a known moment, right after the select.
class SelectionMeddler {
public:
    SelectionMeddler(const QString& libraryPath, int times);
    ~SelectionMeddler();
    SelectionMeddler(const SelectionMeddler&) = delete;
    SelectionMeddler& operator=(const SelectionMeddler&) = delete;

    // How many of its times are left.
    int left() const;

private:
    sqlite3* m_db = nullptr;
};

}  // namespace zul::test
