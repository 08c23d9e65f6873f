/*
 * Turns the Modbus master configuration into emulator listeners, units and tags, and into the
 * server list of the client. For each enabled interface on a new port, generate starts a listener,
 * adds a unit per enabled device and lets addTags read that device's table. A tag's kind and size
 * come from its data type option through shapeOf, with the row's function as a fallback for the
 * kind. The small helpers at the top read values that may be stored either as text or as numbers.
 */
#include "ModbusEmulatorSetup.h"

#include <ModbusServer.h>
#include <ModbusServerWidget.h>
#include <ModbusTagsModel.h>

#include <ExtQVariant.h>
#include <definitions/FieldOptions.h>
#include <definitions/TreeItemConfig.h>
#include <definitions/TreeItemConfigField.h>
#include <items/ConfigurationItem.h>
#include <models/DeviceTableModel.h>
#include <params/ParamsModel.h>
#include <tables/DeviceTable.h>
#include <tables/DeviceTableRow.h>

#include <QComboBox>
#include <QRegularExpression>
#include <QSet>
#include <QVariantMap>

namespace {

// Rows whose `datatype` code is above this make no tag.
constexpr int lastTagCode = 14;

// An item without a parameter model gives an empty map, whose lookups then read as number 0 and
// flag false.
QVariantMap exportedParams(const ConfigurationItem* item)
{
    return item->paramsModel() ? item->paramsModel()->exportToVariant(false).toVariantMap() : QVariantMap();
}

// A cell or parameter as a number: hexadecimal cells may hold "0x10".
bool numberOf(const QVariant& value, int& out)
{
    // Base 0 takes the base from the prefix: "10" is 10, "0x10" is 16 and "010" is 8. Text beyond
    // the int range is retried as unsigned, so "0xFFFFFFFF" becomes -1. On failure `out` is
    // overwritten with 0, so a caller's own default does not survive.
    bool ok = false;
    if (value.type() == QVariant::String) {
        const QString text = value.toString().trimmed();
        out = text.toInt(&ok, 0);
        if (!ok)
            out = int(text.toUInt(&ok, 0));
    } else {
        out = value.toInt(&ok);
    }
    return ok;
}

// Text counts as set only when it is "1" or "true" in any case. QVariant's own conversion would
// also take other text, such as "no", as true.
bool flagOf(const QVariant& value)
{
    if (value.type() == QVariant::String) {
        const QString text = value.toString().trimmed().toLower();
        return text == QLatin1String("1") || text == QLatin1String("true");
    }
    return value.toBool();
}

// The value type an option implies: its `type`, else what its title names
// after "=>".
QString impliedType(const FieldOption& option)
{
    if (!option.type.isEmpty())
        return option.type.trimmed().toLower();
    // A title such as "Word => Float" gives "float"; one without an arrow gives an empty type,
    // which later counts as one register.
    const int arrow = option.title.indexOf(QLatin1String("=>"));
    return arrow < 0 ? QString() : option.title.mid(arrow + 2).trimmed().toLower();
}

// These are 32-bit types and fill two 16-bit registers. The names are compared in lower case, as
// impliedType returns them.
bool isWideType(const QString& type)
{
    static const QSet<QString> wide{QStringLiteral("int32"),  QStringLiteral("uint32"), QStringLiteral("float32"),
                                    QStringLiteral("float"),  QStringLiteral("real"),   QStringLiteral("dword"),
                                    QStringLiteral("dint"),   QStringLiteral("udint")};
    return wide.contains(type);
}

// The option a `datatype` cell holds and its position, the row's code.
int optionIndexOf(const FieldOptions& options, const QVariant& cell)
{
    // A cell that reads as a number is matched by value alone, so "0x10" finds an option stored as
    // 16. Other text must equal an option's title exactly. The first match wins, and the result is
    // the position in the list, not the option's value.
    int number = 0;
    const bool numeric = numberOf(cell, number);
    for (int i = 0; i < options.options.size(); ++i) {
        const FieldOption& option = options.options.at(i);
        int value = 0;
        if (numeric && numberOf(option.value, value) && value == number)
            return i;
        if (!numeric && cell.toString() == option.title)
            return i;
    }
    return -1;
}

// The pointer leads into the model's definition and must not be kept beyond it. Null means that
// there is no definition or no such field.
const TreeItemConfigField* columnField(const DeviceTableModel* model, const QString& id)
{
    const TreeItemConfig* definition = model->tableDefinition();
    if (!definition)
        return nullptr;
    const int index = definition->fieldIndex(id);
    return index < 0 ? nullptr : &definition->fields.at(index);
}

// The function a `function` cell holds: the number its option's title
// starts with ("3 (Read Holding Registers)").
int functionOf(const TreeItemConfigField* field, const QVariant& cell)
{
    // Zero stands for a missing field, an unmatched cell or a title without a leading number, and
    // kindOfFunction turns it into "no kind".
    if (!field)
        return 0;
    const int index = optionIndexOf(field->options, cell);
    if (index < 0)
        return 0;
    static const QRegularExpression leading(QStringLiteral("^\\s*(\\d+)"));
    const QRegularExpressionMatch match = leading.match(field->options.options.at(index).title);
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

void addTags(ModbusTagsModel& tags, const ConfigurationItem* device)
{
    const DeviceTableModel* model = device->tableModel(TreeItemConfig::Master, false);
    if (!model)
        return;
    const DeviceTable& table = model->table;
    const int nameColumn = table.columnIndex(QStringLiteral("name"));
    const int typeColumn = table.columnIndex(QStringLiteral("datatype"));
    const int addressColumn = table.columnIndex(QStringLiteral("adress"));
    const int bitColumn = table.columnIndex(QStringLiteral("bit_number"));
    const int functionColumn = table.columnIndex(QStringLiteral("function"));
    const TreeItemConfigField* typeField = columnField(model, QStringLiteral("datatype"));
    // Only the data type column is required; without the others, tags get an empty name, address 0
    // or no bit number.
    if (typeColumn < 0 || !typeField)
        return;
    const TreeItemConfigField* functionField = columnField(model, QStringLiteral("function"));
    for (int r = 0; r < table.rowCount(); ++r) {
        const DeviceTableRowPtr row = table.row(r);
        const int code = optionIndexOf(typeField->options, row->value(typeColumn).toVariant());
        // Drops rows whose cell matches no option as well as those past the limit: position 14
        // still makes a tag, 15 does not.
        if (code < 0 || code > lastTagCode)
            continue;
        // Definitions whose data types name no object kind take it from the
        // row's function.
        const int functionKind = functionColumn >= 0 ? ModbusEmulatorSetup::kindOfFunction(functionOf(
                                     functionField, row->value(functionColumn).toVariant()))
                                                     : 0;
        const ModbusEmulatorSetup::TagShape shape =
            ModbusEmulatorSetup::shapeOf(typeField->options.options.at(code), functionKind);
        if (shape.kind == 0)
            continue;
        ModbusTagsModel::Tag tag;
        tag.id = nameColumn >= 0 ? row->valueText(nameColumn) : QString();
        int address = 0;
        if (addressColumn >= 0)
            numberOf(row->value(addressColumn).toVariant(), address);
        // The cast keeps the low 16 bits, so 65537 becomes 1.
        tag.address = static_cast<std::uint16_t>(address);
        tag.type = static_cast<std::uint16_t>(shape.kind);
        tag.size = static_cast<std::uint16_t>(shape.size);
        // The reset to -1 is needed because a failed numberOf leaves 0, which would pass for bit 0
        // of the register.
        int bit = -1;
        if (shape.bit && bitColumn >= 0 && !numberOf(row->value(bitColumn).toVariant(), bit))
            bit = -1;
        tag.bit = shape.bit ? bit : -1;
        tags.appendTag(tag);
    }
}

} // namespace

namespace ModbusEmulatorSetup {

// Scope 4 with the title "Word => Float" gives kind 3, size 2 and no bit. Scope 2 with type "bool"
// gives kind 1, size 1 and no bit either, since a coil is a single bit already.
TagShape shapeOf(const FieldOption& option, int otherKind)
{
    TagShape shape;
    switch (option.addressScope) {
    case 1: shape.kind = 2; break;
    case 2: shape.kind = 1; break;
    case 3: shape.kind = 4; break;
    case 4: shape.kind = 3; break;
    default: shape.kind = otherKind; break;
    }
    const QString type = impliedType(option);
    shape.size = isWideType(type) ? 2 : 1;
    const bool inRegister = shape.kind == 3 || shape.kind == 4;
    shape.bit = inRegister
                && (type == QLatin1String("bool") || option.title.contains(QLatin1String(" bit"), Qt::CaseInsensitive));
    return shape;
}

int kindOfFunction(int function)
{
    // Read and write codes of the same objects share a kind: 3 reads holding registers, 6 and 16
    // write them.
    switch (function) {
    case 1:
    case 5:
    case 15: return 1;
    case 2: return 2;
    case 3:
    case 6:
    case 16: return 3;
    case 4: return 4;
    default: return 0;
    }
}

// Disabled interfaces are listed too, unlike in generate; only null entries are left out.
QList<QPair<QString, QString>> clientDevices(const QList<ConfigurationItem*>& interfaces)
{
    QList<QPair<QString, QString>> out;
    for (const ConfigurationItem* item : interfaces) {
        if (!item)
            continue;
        const QVariantMap params = exportedParams(item);
        // Written as "1" or "0" whatever form the parameter is stored in, so the text after "#"
        // has one spelling.
        const QString rtu = flagOf(params.value(QStringLiteral("emulate_rtu"))) ? QStringLiteral("1")
                                                                                 : QStringLiteral("0");
        out.append({item->idPath(0), params.value(QStringLiteral("ip_i")).toString() + QLatin1Char(':')
                                         + params.value(QStringLiteral("ip_port")).toString() + QLatin1Char('#')
                                         + rtu});
    }
    return out;
}

void generate(ModbusServerWidget& emulator, const QList<ConfigurationItem*>& interfaces)
{
    // Starting from an empty emulator lets generate be called again after a configuration change
    // without doubling servers or units.
    emulator.deleteServers();
    emulator.deleteClients();
    QSet<int> served;
    for (const ConfigurationItem* item : interfaces) {
        if (!item || !item->isEnabled())
            continue;
        const QVariantMap params = exportedParams(item);
        int port = 0;
        numberOf(params.value(QStringLiteral("ip_port")), port);
        // With two enabled interfaces on port 502, the second is skipped together with its
        // devices. A disabled one was passed over earlier and does not reserve its port.
        if (served.contains(port))
            continue;
        served.insert(port);
        emulator.modbusServer()->startServer(static_cast<std::uint16_t>(port),
                                             flagOf(params.value(QStringLiteral("emulate_rtu"))),
                                             emulator.listenAddress());
        emulator.portList()->addItem(QString::number(port));
        for (const ConfigurationItem* device : item->children()) {
            if (!device->isEnabled())
                continue;
            int unit = 0;
            numberOf(exportedParams(device).value(QStringLiteral("address")), unit);
            emulator.addClient(port, unit, item->id() + QLatin1Char('/') + device->id());
            // Fills the entry that addClient has just put last, so nothing may add another entry
            // between these two calls.
            addTags(*emulator.deviceEntries().last().tags, device);
        }
    }
}

} // namespace ModbusEmulatorSetup
