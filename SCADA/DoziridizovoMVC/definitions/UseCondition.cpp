/*
 * Builds a use condition from its list form and tests value texts against the accepted set.
 */
#include "definitions/UseCondition.h"

UseCondition UseCondition::fromList(const QStringList& list, bool deviceParam)
{
    UseCondition condition;
    condition.deviceParam = deviceParam;
    // The result still carries deviceParam, which operator== compares, so two empty conditions can
    // differ.
    if (list.size() < 2)
        return condition;
    condition.field = list.first();
    for (int i = 1; i < list.size(); ++i)
        condition.values.insert(list.at(i));
    return condition;
}

bool UseCondition::matches(const QString& valueText) const
{
    if (!valueText.startsWith(QLatin1Char('!')))
        return values.contains(valueText);
    QString cleaned = valueText;
    cleaned.remove(QLatin1Char('!'));
    return !values.contains(cleaned);
}
