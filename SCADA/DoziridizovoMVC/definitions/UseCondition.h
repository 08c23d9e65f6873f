#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

// When a field is in use: the value of the field named by `field` must be
// one of `values`. An empty `field` means the field is always in use.
struct UseCondition
{
    QString field;
    QSet<QString> values;
    // The deciding field is a parameter of the owning device, not of the row.
    bool deviceParam = false;

    // Reads the list form: the field id, then the accepted values. Fewer than
    // two elements give no condition.
    static UseCondition fromList(const QStringList& list, bool deviceParam = false);

    bool isEmpty() const { return field.isEmpty(); }

    // Whether the value text is accepted. A leading "!" inverts the answer;
    // every "!" is removed from the text before the look-up.
    bool matches(const QString& valueText) const;

    bool operator==(const UseCondition& other) const
    {
        return field == other.field && values == other.values && deviceParam == other.deviceParam;
    }
};
