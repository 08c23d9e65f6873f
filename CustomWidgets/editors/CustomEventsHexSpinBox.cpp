/*
 * Switches the spin box to base 16 by overriding the conversions that QSpinBox calls: validate
 * checks and normalizes typed text, and the other two translate between text and value.
 */
#include "CustomEventsHexSpinBox.h"

namespace {
const QString hexPrefix = QStringLiteral("0x");
}

CustomEventsHexSpinBox::CustomEventsHexSpinBox(QWidget* parent)
    : CustomEventsSpinBox(parent)
{
    setPrefix(hexPrefix);
}

QValidator::State CustomEventsHexSpinBox::validate(QString& text, int& pos) const
{
    QString copy = text;
    if (copy.startsWith(hexPrefix))
        copy.remove(0, hexPrefix.length());
    const QString trimmed = copy.trimmed();
    // Trimming " ff" removes one character, so the cursor moves back by one.
    pos += trimmed.length() - copy.length();
    copy = trimmed;
    // A bare "0x" is only Intermediate, so the digits can be deleted and typed anew.
    if (copy.isEmpty()) {
        pos = qBound(0, pos, text.length());
        return QValidator::Intermediate;
    }

    text = hexPrefix + copy.toUpper();
    pos = qBound(0, pos, text.length());
    bool ok = false;
    copy.toUInt(&ok, 16);
    return ok ? QValidator::Acceptable : QValidator::Invalid;
}

int CustomEventsHexSpinBox::valueFromText(const QString& text) const
{
    bool ok = false;
    // Base 16 parsing also accepts a leading "0x".
    const uint v = text.toUInt(&ok, 16);
    return ok ? int(v) : 0;
}

// Widening to qint64 first lets even the lowest int be negated without overflow.
QString CustomEventsHexSpinBox::textFromValue(int value) const
{
    // QString::number would print a negative int in two's complement.
    const QString digits = QString::number(qAbs(qint64(value)), 16).toUpper();
    return value < 0 ? QLatin1Char('-') + digits : digits;
}
