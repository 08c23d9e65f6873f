#pragma once

#include <QString>
#include <QVariant>

// Values that the block operations of the device table view write; kept
// free of widgets so that they can be tested and fuzzed on their own.

// A double (or float) value; copy writes those with a decimal comma.
bool isRealValue(const QVariant& value);

// What a pasted text becomes in a cell holding current. Numeric cells take
// the text with a decimal comma or point; integral text stays an integer in
// an integer cell. An empty cell follows its column's field type ("int",
// "hexint", "double"). Returns an invalid variant when the text is no
// number for a numeric cell: the cell keeps its value.
QVariant pastedCellValue(const QString& text, const QVariant& current, const QString& fieldType = QString());

// A column's series of Fill values, started from the values of the first
// two selected rows.
class FillSeries
{
public:
    FillSeries(const QVariant& first, const QVariant& second);

    // The value of row n (n >= 2). Without a step the first two rows
    // alternate; a number over a non-number repeats the number.
    QVariant valueAt(int n) const;

    bool hasStep() const { return integral ? integerStep != 0 : realStep != 0; }
    QString prefix() const { return textPrefix; }

private:
    QVariant first;
    QVariant second;
    QString textPrefix;
    bool numbered = false; // text with a trailing number
    bool repeatFirst = false; // a number over something that is none
    bool integral = false;
    qlonglong integerStart = 0;
    qlonglong integerStep = 0;
    double realStart = 0;
    double realStep = 0;
};
