#pragma once

#include <QObject>
#include <QString>

namespace zul {

// A one-line text field of the window (the information text). Main thread
// only; the window follows `stringValueChanged`.
class TextFieldModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString stringValue READ stringValue WRITE setStringValue NOTIFY stringValueChanged)

public:
    explicit TextFieldModel(QObject* parent = nullptr) : QObject(parent) {}

    QString stringValue() const { return m_stringValue; }
    void setStringValue(const QString& text);

Q_SIGNALS:
    void stringValueChanged(const QString& text);

private:
    QString m_stringValue;
};

}  // namespace zul
