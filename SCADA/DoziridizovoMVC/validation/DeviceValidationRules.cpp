#include "validation/DeviceValidationRules.h"

QList<DeviceValidationRule>& deviceValidationRules()
{
    static QList<DeviceValidationRule> rules;
    return rules;
}

bool registerDeviceValidationRule(const DeviceValidationRule& rule)
{
    QList<DeviceValidationRule>& rules = deviceValidationRules();
    for (const DeviceValidationRule& present : rules) {
        if (present.name == rule.name)
            return false;
    }
    rules.append(rule);
    return true;
}

void addIssue(QVector<ValidationIssue>& issues, int row, const QString& column, const QString& message)
{
    ValidationIssue issue;
    issue.row = row;
    issue.column = column;
    issue.message = message;
    issue.level = 2;
    issues.append(issue);
}
