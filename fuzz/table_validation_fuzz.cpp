// Arbitrary bytes as the cells of a message table (text with placeholders,
// hex text, size) and of a type table (array size): class trees, derived
// types and table validation must take any content without hanging, and
// flag only cells that exist.
#include "ExtQVariant.h"

#include "classtrees/ClassTrees.h"
#include "definitions/TreeItemConfig.h"
#include "items/ConfigurationItem.h"
#include "models/DeviceTableModel.h"

#include <QCoreApplication>

#include <cstdint>
#include <cstdlib>

namespace {

// The id doubles as the title and each column starts as a plain string; Setup changes individual
// columns afterwards.
TreeItemConfigField field(const char* id)
{
    TreeItemConfigField f;
    f.id = QString::fromLatin1(id);
    f.title = f.id;
    f.type = QStringLiteral("string");
    return f;
}

// Definitions shared by every input, built once. The two kinds keep the addresses of the table
// definitions beside them, so an instance has to stay where it was built and must not be copied.
struct Setup
{
    Setup()
    {
        // QCoreApplication keeps a reference to argc and uses argv for as long as it exists, so
        // these have to be static rather than locals of the constructor.
        static int argc = 1;
        static char name[] = "table_validation_fuzz";
        static char* argv[] = {name, nullptr};
        app = new QCoreApplication(argc, argv);
        globalKind.appendField(field("id"));
        globalKind.appendField(field("title"));
        types.tableType = 8;
        for (const char* id : {"class_name", "field_name", "field_type", "array_size"})
            types.appendField(field(id));
        globalKind.tables.insert(8, &types);
        globalKind.tableTypes.insert(8);
        deviceKind.appendField(field("id"));
        deviceKind.appendField(field("title"));
        messages.tableType = 5;
        messages.keyFields = QStringList{QStringLiteral("name")};
        for (const char* id : {"name", "context", "context_type", "text", "hex", "size", "type"})
            messages.appendField(field(id));
        // The indexes follow the order of the name list above: 3 is text, 4 is hex, 6 is type. A
        // name added before one of them shifts the settings onto the wrong column.
        messages.fields[3].checkMesFormat = true;
        messages.fields[4].format = QStringLiteral("hex");
        messages.fields[6].options.autocomplete = QStringLiteral("type_list");
        messages.fields[6].options.isTypeCol = true;
        deviceKind.tables.insert(5, &messages);
        deviceKind.tableTypes.insert(5);
    }
    QCoreApplication* app = nullptr;
    TreeItemConfig globalKind{TreeItemConfig::KindGlobalDeclarations, nullptr};
    TreeItemConfig deviceKind{TreeItemConfig::KindDevice, nullptr};
    TreeItemConfig types{0, nullptr};
    TreeItemConfig messages{0, nullptr};
};

// The definition is set before the id, and the item is under its parent before its parameters and
// tables are set up from empty variants. The caller uses tableModel() on the result without a null
// check, so the table numbers it asks for must be registered in the kind.
ConfigurationItem* addItem(ConfigurationItem* parent, TreeItemConfig* kind, const QString& id)
{
    auto* item = new ConfigurationItem(parent);
    item->setDefinition(kind);
    item->setValue(QStringLiteral("id"), id);
    parent->appendChild(item);
    item->initParams(ExtQVariant());
    item->initTables(ExtQVariant());
    return item;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Setup setup;
    clearClassTreeCache(); // one new tree per input otherwise
    const QString input = QString::fromUtf8(reinterpret_cast<const char*>(data), int(size));
    const QStringList parts = input.split(QLatin1Char('\n'));

    ConfigurationItem top;
    ConfigurationItem* global = addItem(&top, &setup.globalKind, QStringLiteral("global"));
    ConfigurationItem* device = addItem(&top, &setup.deviceKind, QStringLiteral("dev"));
    DeviceTable& types = global->tableModel(8)->table;
    // Row 0 names the class and row 1, with no class name of its own, describes its member. "Ctx"
    // is repeated as the message's context type, which ties the two tables together.
    DeviceTableRowPtr cls = types.insertRow(0);
    cls->setValueByName(QStringLiteral("class_name"), ExtQVariant(QStringLiteral("Ctx")));
    DeviceTableRowPtr member = types.insertRow(1);
    // Only an absent fourth line falls back to "level"; an empty one gives an empty field name.
    member->setValueByName(QStringLiteral("field_name"), ExtQVariant(parts.value(3, QStringLiteral("level"))));
    member->setValueByName(QStringLiteral("field_type"), ExtQVariant(QStringLiteral("int8")));
    member->setValueByName(QStringLiteral("array_size"), ExtQVariant(parts.value(2)));

    DeviceTableModel* model = device->tableModel(5);
    DeviceTableRowPtr row = model->table.insertRow(0);
    row->setValueByName(QStringLiteral("name"), ExtQVariant(QStringLiteral("m")));
    row->setValueByName(QStringLiteral("context_type"), ExtQVariant(QStringLiteral("Ctx")));
    row->setValueByName(QStringLiteral("text"), ExtQVariant(parts.value(0)));
    row->setValueByName(QStringLiteral("hex"), ExtQVariant(parts.value(1)));
    row->setValueByName(QStringLiteral("size"), ExtQVariant(parts.value(2)));

    // Types and class trees are worked out only after all cells are filled, so that they reflect
    // this input.
    model->refreshTypes();
    global->getTableClassesTreeLinear();
    UniqueKeyStore keys;
    ValidationNotices notices;
    const DeviceTableRegistry none;
    // Both tables are validated against the same key store and notice list, messages first.
    for (DeviceTableModel* m : {model, global->tableModel(8)}) {
        m->reValidate(keys, notices, QStringLiteral("p"), {}, none, none, none);
        for (auto it = m->cellErrors.constBegin(); it != m->cellErrors.constEnd(); ++it) {
            // The error key is a row number. With the rows inserted above, only 0 is valid for
            // messages, and 0 or 1 for types.
            if (it.key() < 0 || it.key() >= m->table.rowCount())
                std::abort();
        }
    }
    return 0;
}
