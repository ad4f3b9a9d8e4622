#pragma once

#include <QObject>

namespace zul {

// A two-state button of the window (the cancel button): on while pressed in,
// off otherwise. Main thread only; the window follows `stateChanged`.
class ButtonModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool on READ isOn WRITE setOn NOTIFY stateChanged)

public:
    explicit ButtonModel(QObject* parent = nullptr) : QObject(parent) {}

    bool isOn() const { return m_on; }
    void setOn(bool on);

Q_SIGNALS:
    void stateChanged(bool on);

private:
    bool m_on = false;
};

}  // namespace zul
