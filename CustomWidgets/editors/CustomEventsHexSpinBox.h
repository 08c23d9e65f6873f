#pragma once

#include "CustomEventsSpinBox.h"

// A spin box in base 16 with the prefix "0x". Deliberately no Q_OBJECT: it
// shares the meta-object and the signals of CustomEventsSpinBox.
class CustomEventsHexSpinBox : public CustomEventsSpinBox
{
public:
    explicit CustomEventsHexSpinBox(QWidget* parent = nullptr);

    QValidator::State validate(QString& text, int& pos) const override;
    int valueFromText(const QString& text) const override;
    QString textFromValue(int value) const override;
};
