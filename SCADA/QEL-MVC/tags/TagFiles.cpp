/*
 * Moves tag rows from a slave device table to a master one by way of a yaml document. The export
 * turns each addressed row into a map; the import checks all entries first and only then appends
 * the accepted ones to the master model as new rows. Type and access mode are carried separately
 * in the document and become a single type code on import. Load and save only handle the file, so
 * the caller joins the steps.
 */
#include "tags/TagFiles.h"

#include <definitions/FieldOptions.h>
#include <definitions/TreeItemConfig.h>
#include <models/DeviceTableModel.h>
#include <models/ItemDataRoles.h>
#include <tables/DeviceTable.h>
#include <tables/DeviceTableRow.h>

#include <ExtQVariant.h>

#include <QCoreApplication>
#include <QHash>
#include <QVector>

namespace TagFiles {

namespace {

const QString kUse = QStringLiteral("_use");
const QString kName = QStringLiteral("name");
const QString kComment = QStringLiteral("comment");
const QString kAddress = QStringLiteral("address");
const QString kExtType = QStringLiteral("ext_type");
const QString kAccessMode = QStringLiteral("access_mode");
const QString kTagType = QStringLiteral("tag_type");

// A non-zero integer, else 0.
int addressOf(const QVariant& value)
{
    bool ok = false;
    const int address = value.type() == QVariant::String ? value.toString().trimmed().toInt(&ok)
                                                         : value.toInt(&ok);
    return ok ? address : 0;
}

// Hands out names that no row of the table and no earlier entry has: a
// taken name gets "_" and the next free number of that name's counter.
class UniqueNames
{
public:
    void take(const QString& name) { m_counters.insert(name, 0); }

    QString unique(const QString& name)
    {
        auto it = m_counters.find(name);
        if (it == m_counters.end()) {
            m_counters.insert(name, 0);
            return name;
        }
        int counter = it.value();
        QString candidate;
        do {
            ++counter;
            candidate = name + QLatin1Char('_') + QString::number(counter);
        } while (m_counters.contains(candidate));
        m_counters[name] = counter;
        // The new name gets a counter of its own, so a later entry that is itself called "T_2"
        // becomes "T_2_1".
        m_counters.insert(candidate, 0);
        return candidate;
    }

private:
    QHash<QString, int> m_counters;
};

struct Entry
{
    QVariant use;
    // Tells a missing member from an empty one: a missing one leaves the new row's cell as
    // insertRows made it.
    bool hasUse = false;
    QString name;
    QVariant comment;
    bool hasComment = false;
    int address = 0;
    int code = 0;
};

} // namespace

// Access mode 1 changes the code for bool, the 16-bit types and float32 only: "int16" gives 14
// with mode 1 and 4 with any other. Signed and unsigned types of one width share a code. The type
// text must match exactly; anything else gives -1, which the import skips.
int tagTypeCode(const QString& extType, int accessMode)
{
    const bool mode1 = accessMode == 1;
    if (extType == QLatin1String("bool"))
        return mode1 ? 12 : 1;
    if (extType == QLatin1String("uint8"))
        return 3;
    if (extType == QLatin1String("uint16") || extType == QLatin1String("int16"))
        return mode1 ? 14 : 4;
    if (extType == QLatin1String("uint32") || extType == QLatin1String("int32"))
        return 8;
    if (extType == QLatin1String("float32"))
        return mode1 ? 16 : 9;
    return -1;
}

ExtQVariant exportSlaveTable(const DeviceTable& slave)
{
    ExtQVariant document;
    // Made a list at once, so a table without usable rows still gives a list, the only kind
    // appendToMaster accepts.
    document.makeList();
    const int use = slave.columnIndex(kUse);
    const int name = slave.columnIndex(kName);
    const int comment = slave.columnIndex(kComment);
    const int address = slave.columnIndex(QStringLiteral("adress1"));
    const int extType = slave.columnIndex(kExtType);
    // Without the address column no row could qualify; the other columns may be missing and then
    // give empty values.
    if (address < 0)
        return document;
    auto cell = [](const DeviceTableRowPtr& row, int column) {
        return column >= 0 ? row->value(column).scalar : QVariant();
    };
    for (const DeviceTableRowPtr& row : slave.rows()) {
        const int number = addressOf(cell(row, address));
        if (number == 0)
            continue;
        ExtQVariant entry;
        entry[kUse] = ExtQVariant(cell(row, use));
        entry[kName] = ExtQVariant(cell(row, name));
        entry[kComment] = ExtQVariant(cell(row, comment));
        // The number is written, not the cell's text, so the document holds a plain integer under
        // "address" though the source column is "adress1".
        entry[kAddress] = ExtQVariant(number);
        entry[kExtType] = ExtQVariant(cell(row, extType).toString());
        entry[kAccessMode] = ExtQVariant(row->accessMode());
        document.append(entry);
    }
    return document;
}

// Returns the number of rows added. The model is left untouched until every entry has been
// checked, so a document without a usable entry changes nothing. The refusals pointer may be null.
int appendToMaster(DeviceTableModel& master, const ExtQVariant& document, QStringList* refusals)
{
    if (document.kind != ExtQVariant::List || document.itemList.isEmpty())
        return 0;
    const DeviceTable& table = master.table;
    const int nameColumn = table.columnIndex(kName);
    // The cell editor turns a code outside a choice list into the first
    // choice; an imported code is kept or refused, never replaced.
    const TreeItemConfig* definition = master.tableDefinition();
    const int typeField = definition ? definition->fieldIndex(kTagType) : -1;
    const FieldOptions* typeOptions = typeField >= 0 ? &definition->fields.at(typeField).options : nullptr;
    // Tests a code by letting clampIndex work on a copy: if the copy comes back changed, the
    // choice list lacks the code. Without a definition or such a field, every code fits.
    auto typeFits = [typeOptions](int code) {
        QVariant stored = code;
        if (typeOptions)
            typeOptions->clampIndex(stored);
        return stored.toInt() == code;
    };

    UniqueNames names;
    if (nameColumn >= 0) {
        // The names already in the table are registered first, so the imported entry is the one
        // renamed, never an existing row.
        for (const DeviceTableRowPtr& row : table.rows())
            names.take(row->value(nameColumn).scalar.toString());
    }

    // Every entry takes its name, also one that is skipped afterwards.
    QVector<Entry> entries;
    entries.reserve(document.itemList.size());
    for (int number = 0; number < document.itemList.size(); ++number) {
        const ExtQVariant& item = document.itemList.at(number);
        Entry entry;
        // Two entries called "A" become "A" and "A_1" even if the first is skipped below, so a
        // name does not depend on which entries are accepted.
        entry.name = names.unique(item.value(kName).scalarText());
        entry.code = tagTypeCode(item.value(kExtType).scalarText(), item.value(kAccessMode).scalar.toInt());
        // An unknown type or a missing address is passed over without a message; only a code the
        // column does not offer is reported.
        if (entry.code < 0)
            continue;
        entry.address = addressOf(item.value(kAddress).scalar);
        if (entry.address == 0)
            continue;
        if (!typeFits(entry.code)) {
            if (refusals) {
                refusals->append(QCoreApplication::translate("TagFiles",
                                                             "Entry %1 (\"%2\"): column \"%3\" has no type code %4")
                                     .arg(number + 1)
                                     .arg(item.value(kName).scalarText(), kTagType)
                                     .arg(entry.code));
            }
            continue;
        }
        entry.hasUse = item.contains(kUse);
        entry.use = item.value(kUse).scalar;
        entry.hasComment = item.contains(kComment);
        entry.comment = item.value(kComment).scalar;
        entries.append(entry);
    }
    if (entries.isEmpty())
        return 0;

    // Model columns looked up once; a column that a device parameter hides
    // is written on the row itself.
    struct Column
    {
        int table = -1;
        int visible = -1;
    };
    auto column = [&](const QString& id) {
        Column c;
        c.table = table.columnIndex(id);
        // Leaves three cases for the writer: both indexes set, only the table index set for a
        // hidden column, or both -1 when the table lacks the column.
        c.visible = c.table >= 0 ? master.visibleColumn(c.table) : -1;
        return c;
    };
    const Column use = column(kUse);
    const Column name = column(kName);
    const Column comment = column(kComment);
    const Column address = column(kAddress);
    const Column type = column(kTagType);

    // Opens the bulk change that EndBulkChangeRole closes below. The two must stay paired, so no
    // early return may be put between them.
    master.setData(QModelIndex(), 1, BeginBulkChangeRole);
    // Read before the insertion, this is the index of the first new row; entry i then goes to row
    // first + i.
    const int first = master.rowCount();
    master.insertRows(first, entries.size());
    auto write = [&master](int row, const Column& c, const QVariant& value) {
        if (c.table < 0)
            return;
        if (c.visible >= 0) {
            // Visible cells go through the model's own edit path. A hidden column has no model
            // index, so its value is put on the table row directly, after a check that the row
            // exists.
            master.setData(master.index(row, c.visible), value, Qt::EditRole);
        } else if (row < master.table.rowCount()) {
            master.table.row(row)->setValue(c.table, ExtQVariant(value));
        }
    };
    for (int i = 0; i < entries.size(); ++i) {
        const Entry& entry = entries.at(i);
        const int row = first + i;
        if (entry.hasUse)
            write(row, use, entry.use);
        write(row, name, entry.name);
        if (entry.hasComment)
            write(row, comment, entry.comment);
        write(row, address, entry.address);
        write(row, type, entry.code);
    }
    master.setData(QModelIndex(), 1, EndBulkChangeRole);
    return entries.size();
}

// Always reads yaml whatever the file's suffix, and save writes the same format, so a file with
// any name can be read back.
bool load(const QString& path, ExtQVariant& document)
{
    return document.load(path, ExtQVariant::Yaml);
}

bool save(const ExtQVariant& document, const QString& path)
{
    return document.saveReplacing(path, ExtQVariant::Yaml);
}

} // namespace TagFiles
