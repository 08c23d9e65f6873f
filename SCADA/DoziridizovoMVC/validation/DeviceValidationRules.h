#pragma once

#include "validation/ValidationIssue.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QVector>

#include <functional>

class ConfigurationItem;
class DeviceTable;
class DeviceTableModel;

// What a device validation rule is given: one table of one item.
struct DeviceValidationContext
{
    ConfigurationItem* device = nullptr; // may be null
    DeviceTableModel* model = nullptr;
    DeviceTable* table = nullptr;
    int tableType = -1;                  // -1 without table definition
    QString protocol;                    // the item's "protocol" value
    bool templateMode = false;
    QHash<QString, int> columns;         // column id -> table column

    int columnIndex(const QString& id) const { return columns.value(id, -1); }
};

// A check over several rows and columns of a table.
struct DeviceValidationRule
{
    QString name; // unique in the registry
    std::function<bool(const DeviceValidationContext&)> applies; // empty: always
    std::function<void(const DeviceValidationContext&, QVector<ValidationIssue>&)> check;
};

// Process-wide rule list, in registration (= run) order; created on first
// use with the built-in rules "dp_pair_iec104s" and "dp_tag_type_iec104s".
QList<DeviceValidationRule>& deviceValidationRules();

// True while only the built-in rules are registered: they read the table,
// the device and its parameters, nothing else, and may run on any thread.
bool deviceValidationRulesBuiltIn();

// Appends the rule unless one of the same name is registered. True when added.
bool registerDeviceValidationRule(const DeviceValidationRule& rule);

// Runs every rule that applies, in order, appending their findings.
void runDeviceValidationRules(const DeviceValidationContext& context, QVector<ValidationIssue>& issues);

// Appends a finding of level 2.
void addIssue(QVector<ValidationIssue>& issues, int row, const QString& column, const QString& message);
