#pragma once

#include <QString>

namespace zul::test {

// Runs `sql` on the library's database from a connection of its own, as
// another program would.
void executeAsAnotherProgram(const QString& libraryPath, const QString& sql);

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
    QString m_libraryPath;
};

}  // namespace zul::test
