/*
 * Stores the field's text and emits stringValueChanged only when the text differs.
 */
#include "app/TextFieldModel.h"

namespace zul {

void TextFieldModel::setStringValue(const QString& text) {
    if (m_stringValue == text) {
        return;
    }
    m_stringValue = text;
    Q_EMIT stringValueChanged(text);
}

}  // namespace zul
