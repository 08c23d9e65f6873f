/*
 * Works out the values that a paste or a fill writes, without touching a view or model.
 * pastedCellValue chooses between integer, real and plain text by the cell's present value, or by
 * the field type when the cell is empty. The FillSeries constructor settles once how a column goes
 * on; valueAt only reads the result, so rows can be asked for in any order.
 */
#include "TableBlockValues.h"

#include <QtMath>

#include <limits>

namespace {

// A bool is not counted, so a text pasted over a bool stays a text.
bool isIntegerValue(const QVariant& value)
{
    switch (value.userType()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return true;
    default:
        return false;
    }
}

QVariant integerVariant(qlonglong value)
{
    // 2147483647 stays an int, 2147483648 becomes a qlonglong.
    if (value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max())
        return QVariant(int(value));
    return QVariant(value);
}

bool finiteNumber(const QString& text, double& number)
{
    bool ok = false;
    number = text.toDouble(&ok);
    return ok && qIsFinite(number);
}

// Position where the trailing run of ASCII digits starts; -1 without one.
// Scanned by hand: a lazy pattern would backtrack over long digit texts.
int trailingDigits(const QString& text)
{
    int start = text.size();
    while (start > 0 && text.at(start - 1) >= QLatin1Char('0') && text.at(start - 1) <= QLatin1Char('9'))
        --start;
    return start < text.size() ? start : -1;
}

} // namespace

bool isRealValue(const QVariant& value)
{
    return value.userType() == QMetaType::Double || value.userType() == QMetaType::Float;
}

QVariant pastedCellValue(const QString& text, const QVariant& current, const QString& fieldType)
{
    const bool emptyCell = !current.isValid();
    const bool integerCell = isIntegerValue(current)
        || (emptyCell && (fieldType == QLatin1String("int") || fieldType == QLatin1String("hexint")));
    const bool realCell = isRealValue(current) || (emptyCell && fieldType == QLatin1String("double"));
    if (!integerCell && !realCell)
        return text;
    QString number = text.trimmed();
    // Only one separator can survive this: 1,5 reads as 1.5, but 1.234,5 becomes 1.234.5, which is
    // no number, and is refused below.
    number.replace(QLatin1Char(','), QLatin1Char('.'));
    if (integerCell) {
        bool ok = false;
        const qlonglong value = number.toLongLong(&ok);
        if (ok)
            return integerVariant(value);
    }
    // Real cells come here, and so do integer cells whose text is not integral: 1,5 or 1e3 is
    // written there as a double.
    double value = 0;
    if (!finiteNumber(number, value))
        return QVariant();
    return value;
}

FillSeries::FillSeries(const QVariant& first, const QVariant& second) : first(first), second(second)
{
    const QString a = first.toString();
    const QString b = second.toString();
    double startNumber = 0;
    if (finiteNumber(a, startNumber)) {
        double nextNumber = 0;
        const bool nextIsNumber = finiteNumber(b, nextNumber);
        // Nothing to step towards: a step of minus the start would run the
        // series into negatives.
        if (!nextIsNumber) {
            repeatFirst = true;
            return;
        }
        realStart = startNumber;
        realStep = (nextIsNumber ? nextNumber : 0) - startNumber;
        // Integral texts in cells that hold no floating value make an
        // integer series, so a cell never turns into 5.0 or 1e+06.
        bool startOk = false;
        bool nextOk = !nextIsNumber;
        const qlonglong start = a.trimmed().toLongLong(&startOk);
        const qlonglong next = nextIsNumber ? b.trimmed().toLongLong(&nextOk) : 0;
        qlonglong step = 0;
        // 5 and 7 give the integer step 2; 5 and 7.5, or a step that overflows, stay with the real
        // series.
        if (startOk && nextOk && !isRealValue(first) && !isRealValue(second)
            && !__builtin_sub_overflow(next, start, &step)) {
            integral = true;
            integerStart = start;
            integerStep = step;
        }
        return;
    }
    // Text with a trailing number: the whole number counts, so Tag10, Tag11
    // go on with Tag12 rather than Tag1 and a last digit.
    const int aDigits = trailingDigits(a);
    if (aDigits < 0)
        return;
    bool ok = false;
    const qlonglong start = a.midRef(aDigits).toLongLong(&ok);
    if (!ok)
        return;
    // Set before the second text is read: if that has no usable number, the step stays 0 and the
    // two rows alternate.
    numbered = true;
    integral = true;
    integerStart = start;
    const int bDigits = trailingDigits(b);
    if (bDigits < 0)
        return;
    const qlonglong next = b.midRef(bDigits).toLongLong(&ok);
    qlonglong step = 0;
    if (!ok || __builtin_sub_overflow(next, start, &step))
        return;
    // The second text gives the prefix: A9 and B10 go on with B11.
    textPrefix = b.left(bDigits);
    integerStep = step;
}

QVariant FillSeries::valueAt(int n) const
{
    // Must come before the step test, since the step is 0 here too and the rows would alternate.
    if (repeatFirst)
        return first;
    if (!hasStep())
        return n % 2 ? second : first;
    // Counted from the start each time, so rounding errors do not add up: 0.5 and 1 give 1.5 for
    // row 2.
    if (!integral)
        return realStart + n * realStep;
    qlonglong offset = 0;
    qlonglong value = 0;
    // A result beyond qlonglong goes on as a double instead of wrapping round.
    if (__builtin_mul_overflow(qlonglong(n), integerStep, &offset)
        || __builtin_add_overflow(integerStart, offset, &value)) {
        const double real = double(integerStart) + double(n) * double(integerStep);
        return numbered ? QVariant(textPrefix + QString::number(real, 'f', 0)) : QVariant(real);
    }
    return numbered ? QVariant(textPrefix + QString::number(value)) : integerVariant(value);
}
