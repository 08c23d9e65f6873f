/*
 * Finds contradictions between the rows of an iec104_s device table and keeps the process-wide
 * list of rules that do so. runDeviceValidationRules walks that list in order, asks each rule's
 * applies predicate about the context and lets check append its findings to the caller's issues
 * vector. Both built-in rules look up their columns by id and read the rows through ColumnCells
 * readers that share one memo per check. Both also depend on the use_force_iec_type parameter:
 * without it the type rule does nothing, and the pair rule only looks for repeated addresses among
 * rows that are not double points.
 */
#include "validation/DeviceValidationRules.h"

#include "items/ConfigurationItem.h"
#include "params/ParamsModel.h"
#include "tables/DeviceTable.h"
#include "tables/DeviceTableRow.h"
#include "validation/ColumnCells.h"
#include "validation/TableValidation.h"

#include <QCoreApplication>
#include <QMap>
#include <QSet>

namespace {

QString trText(const char* text)
{
    return QCoreApplication::translate("DeviceValidationRules", text);
}

bool isIec104Slave(const DeviceValidationContext& context)
{
    // Lower-casing first makes "IEC104_S" and "iec104_s" the same protocol.
    return context.protocol.toLower() == QLatin1String("iec104_s");
}

bool hasColumns(const DeviceValidationContext& context, std::initializer_list<const char*> ids)
{
    for (const char* id : ids) {
        if (context.columnIndex(QLatin1String(id)) < 0)
            return false;
    }
    return true;
}

// The device forces the IEC type of its tags.
bool forcedIecType(const DeviceValidationContext& context)
{
    // A missing device or parameter model counts as "not forced", so the checks can run on a
    // context without a device.
    if (!context.device || !context.device->paramsModel())
        return false;
    return context.device->paramsModel()->value(QStringLiteral("use_force_iec_type")).toBool();
}

bool rowSwitchedOff(ColumnCells& use, int useColumn, const DeviceTableRow& row)
{
    // The index test has to come first: _use is optional, and with column -1 the reader must not
    // be asked. Without that column every row takes part.
    return useColumn >= 0 && !use.scalar(row).toBool();
}

// The halves found so far for one address. A row of -1 means that half has not been seen;
// otherwise it is the index in table.rows(). The names are kept for the closing message about a
// missing half.
struct DpPair
{
    int onRow = -1;
    int offRow = -1;
    QString onName;
    QString offName;
};

// Double-point signals given as two single bits: one ON and one OFF row per
// address, and no single record on the same address.
void checkDpPairs(const DeviceValidationContext& context, QVector<ValidationIssue>& issues)
{
    if (!context.table)
        return;
    const int typeColumn = context.columnIndex(QStringLiteral("signal_type"));
    const int bitColumn = context.columnIndex(QStringLiteral("bit_number_dp"));
    const int addressColumn = context.columnIndex(QStringLiteral("adress1"));
    const int nameColumn = context.columnIndex(QStringLiteral("name"));
    const int useColumn = context.columnIndex(QStringLiteral("_use"));
    // These four columns are required, while a missing _use column is accepted and handled by
    // rowSwitchedOff.
    if (typeColumn < 0 || bitColumn < 0 || addressColumn < 0 || nameColumn < 0)
        return;
    const bool forced = forcedIecType(context);
    const QString addressId = QStringLiteral("adress1");
    const QString bitId = QStringLiteral("bit_number_dp");

    // Keyed by address text, so the closing loop reports in string order: "10" comes before "9".
    QMap<QString, DpPair> pairs;
    // Addresses of rows that stand alone: other signal types and, with forced types, double points
    // with bit 2. Rows with bit 0 or 1 go into pairs instead.
    UsedKeySet usedAddresses;
    const DeviceTable& table = *context.table;
    // Declared before the readers that are given its address, so it is destroyed after them.
    ColumnCells::OwnerMemo memo;
    ColumnCells use(table, useColumn, &memo);
    ColumnCells typeOf(table, typeColumn, &memo);
    ColumnCells addressOf(table, addressColumn, &memo);
    ColumnCells bitOf(table, bitColumn, &memo);
    ColumnCells nameOf(table, nameColumn, &memo);
    // Most rows give an address of a few characters.
    usedAddresses.reserve(size_t(table.rowCount()), size_t(table.rowCount()) * 8);
    QString addressSpare;
    QVarLengthArray<QChar, 24> addressDigits;
    const QList<DeviceTableRowPtr>& rows = table.rows();
    for (int row = 0; row < rows.size(); ++row) {
        const DeviceTableRow& r = *rows.at(row);
        if (rowSwitchedOff(use, useColumn, r))
            continue;
        // Text that is no number converts to 0, so such a row is treated as a simple signal.
        const int signalType = typeOf.scalar(r).toInt();
        const QStringView addressView = cellText(addressOf.scalar(r), addressSpare, addressDigits);
        // A row without an address yet shares it with no other row.
        if (blankText(addressView))
            continue;
        // A double point goes one of three ways when types are forced: bit 0 or 1 joins a pair,
        // bit 2 falls through and is treated like a simple record, and any other bit is skipped.
        // Without forced types it is left out altogether.
        if (signalType == 1) {
            if (!forced)
                continue;
            // The view owns no characters, so the map key needs a string of its own.
            const QString address = addressView.toString();
            // Only a double point's bit tells its part.
            const int bit = bitOf.scalar(r).toInt();
            if (bit == 0 || bit == 1) {
                // Catches a single record that came before the pair; the test after this block
                // catches the opposite order. With address 100 on a single row 3 and a DP_ON row
                // 7, row 7 is reported; with the two swapped, the single record on row 7 is.
                if (usedAddresses.contains(address))
                    addIssue(issues, row, addressId, trText("Address %1 already used by simple/DP_MIX record").arg(address));
                // The first row of an address creates the entry here. A row with an address
                // conflict still joins its pair, so its partner is not reported as lacking a half
                // as well.
                DpPair& pair = pairs[address];
                // Only the pair's message names its rows.
                const QString name = nameOf.scalar(r).toString();
                // The first row of each half keeps its place and later ones are reported. Bits 1,
                // 1, 0 on rows 4, 5, 6 of one address give a duplicate on row 5 and a complete
                // pair of rows 4 and 6.
                if (bit == 1) {
                    if (pair.onRow < 0) {
                        pair.onRow = row;
                        pair.onName = name;
                    } else {
                        addIssue(issues, row, bitId, trText("Duplicate DP_ON for address %1").arg(address));
                    }
                } else if (pair.offRow < 0) {
                    pair.offRow = row;
                    pair.offName = name;
                } else {
                    addIssue(issues, row, bitId, trText("Duplicate DP_OFF for address %1").arg(address));
                }
                continue;
            }
            if (bit != 2)
                continue; // the type rule reports it
        }
        // The isEmpty test saves building a string for each row while no pair exists.
        if (!pairs.isEmpty() && pairs.contains(addressView.toString()))
            addIssue(issues, row, addressId, trText("Address %1 already used by DP pair").arg(addressView.toString()));
        // insert tells whether the address was new, so the first holder stays unmarked and each
        // later one is reported. A row can get this finding and the one above together.
        if (!usedAddresses.insert(addressView))
            addIssue(issues, row, addressId, trText("Duplicate address %1").arg(addressView.toString()));
    }
    // Without forced types no row was ever put into pairs.
    if (!forced)
        return;
    for (auto it = pairs.cbegin(); it != pairs.cend(); ++it) {
        const DpPair& pair = it.value();
        // An entry is made only together with one of its halves, so at most one of these two
        // messages appears per address, placed on the row that exists. The two-argument arg fills
        // both places in one pass, so a percent sign in the address is not taken for a
        // placeholder.
        if (pair.onRow < 0 && pair.offRow >= 0)
            addIssue(issues, pair.offRow, bitId,
                     trText("Missing DP_ON pair for address %1 (found only DP_OFF: %2)").arg(it.key(), pair.offName));
        if (pair.offRow < 0 && pair.onRow >= 0)
            addIssue(issues, pair.onRow, bitId,
                     trText("Missing DP_OFF pair for address %1 (found only DP_ON: %2)").arg(it.key(), pair.onName));
    }
}

// With forced IEC types every row names one, and double points the DP type.
void checkDpTagTypes(const DeviceValidationContext& context, QVector<ValidationIssue>& issues)
{
    if (!context.table)
        return;
    const int typeColumn = context.columnIndex(QStringLiteral("signal_type"));
    const int bitColumn = context.columnIndex(QStringLiteral("bit_number_dp"));
    const int iecColumn = context.columnIndex(QStringLiteral("iec_type"));
    const int useColumn = context.columnIndex(QStringLiteral("_use"));
    // Unlike the pair rule, this one has nothing to check unless types are forced.
    if (typeColumn < 0 || bitColumn < 0 || iecColumn < 0 || !forcedIecType(context))
        return;
    const QString iecId = QStringLiteral("iec_type");
    const DeviceTable& table = *context.table;
    ColumnCells::OwnerMemo memo;
    ColumnCells use(table, useColumn, &memo);
    ColumnCells typeOf(table, typeColumn, &memo);
    ColumnCells bitOf(table, bitColumn, &memo);
    ColumnCells iecOf(table, iecColumn, &memo);
    const QList<DeviceTableRowPtr>& rows = table.rows();
    for (int row = 0; row < rows.size(); ++row) {
        const DeviceTableRow& r = *rows.at(row);
        if (rowSwitchedOff(use, useColumn, r))
            continue;
        const int signalType = typeOf.scalar(r).toInt();
        const int bit = bitOf.scalar(r).toInt();
        const int iecType = iecOf.scalar(r).toInt();
        // An empty cell and a stored 0 both read as 0. This applies to rows of every signal type,
        // not just double points.
        if (iecType == 0)
            addIssue(issues, row, iecId,
                     trText("When 'Set tag type explicitly' is enabled, iec_type must be specified (cannot be empty)"));
        if (signalType != 1)
            continue;
        // Leaving out 0 keeps a row without a type at one finding: 0 is reported above, 5 is
        // reported here, and 2 passes.
        if (iecType != 0 && iecType != 2)
            addIssue(issues, row, iecId, trText("For DP signal type, iec_type must be 'M_DP_NA, M_DP_TB' (index 2)"));
        // checkDpPairs silently skips a bit such as 3 and relies on this finding to report it.
        if (bit < 0 || bit > 2)
            addIssue(issues, row, QStringLiteral("bit_number_dp"),
                     trText("For DP signal type, bit_number_dp must be 0 (DP_OFF), 1 (DP_ON) or 2 (DP_MIX)"));
    }
}

QList<DeviceValidationRule> builtInRules()
{
    QList<DeviceValidationRule> rules;
    rules.append({QStringLiteral("dp_pair_iec104s"),
                  [](const DeviceValidationContext& c) {
                      return isIec104Slave(c) && hasColumns(c, {"signal_type", "bit_number_dp", "adress1", "name"});
                  },
                  checkDpPairs});
    rules.append({QStringLiteral("dp_tag_type_iec104s"),
                  [](const DeviceValidationContext& c) {
                      return isIec104Slave(c) && hasColumns(c, {"signal_type", "bit_number_dp", "iec_type"});
                  },
                  checkDpTagTypes});
    return rules;
}

} // namespace

// The built-in rules are in place from the first use on, whether or not
// the linker kept a static initialiser of this file.
QList<DeviceValidationRule>& deviceValidationRules()
{
    // The language guarantees that this is built once even when several threads arrive together.
    // That covers the building only, not later changes made through the returned reference.
    static QList<DeviceValidationRule> rules = builtInRules();
    return rules;
}

bool deviceValidationRulesBuiltIn()
{
    // Comparing sizes is enough as long as the list only grows, which is how
    // registerDeviceValidationRule changes it: 2 equals 2 until a third rule is added.
    static const int builtIn = builtInRules().size();
    return deviceValidationRules().size() == builtIn;
}

void runDeviceValidationRules(const DeviceValidationContext& context, QVector<ValidationIssue>& issues)
{
    // The const view keeps the loop from detaching the shared list. A check must not register
    // rules itself, since appending can move the elements being walked.
    for (const DeviceValidationRule& rule : qAsConst(deviceValidationRules())) {
        if (rule.applies && !rule.applies(context))
            continue;
        // Calling an empty std::function throws, so a rule without a check is passed over.
        if (rule.check)
            rule.check(context, issues);
    }
}

bool registerDeviceValidationRule(const DeviceValidationRule& rule)
{
    QList<DeviceValidationRule>& rules = deviceValidationRules();
    // Names are compared exactly, including case. The built-in names are already taken here,
    // because fetching the list has created them.
    for (const DeviceValidationRule& present : rules) {
        if (present.name == rule.name)
            return false;
    }
    rules.append(rule);
    return true;
}

// The row is the index in table.rows(), and the column is the column's id rather than its
// position.
void addIssue(QVector<ValidationIssue>& issues, int row, const QString& column, const QString& message)
{
    ValidationIssue issue;
    issue.row = row;
    issue.column = column;
    issue.message = message;
    issue.level = 2;
    issues.append(issue);
}
