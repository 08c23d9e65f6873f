/*
 * Runs whole-program checks on a project opened from disk: its contents, export for a controller,
 * validation, saving, and edits that must survive a device's move and rename. The fixture copies
 * the project into a temporary folder, opens it through the manager and collects the manager's
 * messages, so each test edits its own copy. Tests reach items by path, change cells through a
 * table model or directly in its table, then read back the exported or saved files. Two Python
 * scripts, run as child processes, judge some of those files independently of the program's own
 * reader.
 */
#include "ChildProcess.h"
#include "CopyFolder.h"
#include "ShippedManager.h"
#include "TestFixtures.h"

#include <definitions/TreeItemConfig.h>
#include <items/ConfigurationItem.h>
#include <manager/ConfigurationManager.h>
#include <models/DeviceTableModel.h>
#include <models/TreeModelConfiguration.h>
#include <params/ParamsModel.h>
#include <validation/ValidationNotice.h>
#include <registry/TreeItemConfigManager.h>

#include <ExtQVariant.h>

#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using T = TreeItemConfig;

// One controller with one protocol item per shipped protocol, each with one
// interface and one device whose every table holds a few rows; a logic node
// and a global channel beside them.
const QString kProject = QStringLiteral(SCADA_TEST_DATA_DIR "/everykind/project");

// SCADA_PYTHON and SCADA_SOURCE_DIR must expand to string literals, because QStringLiteral and the
// joining of adjacent literals work only on those.
const QString kPython = QStringLiteral(SCADA_PYTHON);
const QString kCellsCheck = QStringLiteral(SCADA_SOURCE_DIR "/SCADA/QEL-MVC/tests/peers/cells_check.py");
const QString kExportCheck = QStringLiteral(SCADA_SOURCE_DIR "/SCADA/QEL-MVC/tests/peers/export_check.py");

// A file that cannot be opened gives a marker text instead of an empty array, so a failure message
// tells it from a file that is there but empty.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The type names accepted for both coreType and inputType of an exported tag; a tag with an empty
// or misspelt type fails the lookup.
const QSet<QString> kBasicTypes{"bool",  "int8",  "uint8", "int16",   "uint16",  "int32",
                                "uint32", "int64", "uint64", "float32", "float64", "string"};

// One manager message as the fixture stores it; the signal's second text is dropped.
struct Reported
{
    QString text;
    int severity;
};

// Each test gets a fresh copy of the project, so edits and saves never touch the test data or
// reach another test. Paths run controller, protocol, interface, device, as in
// /plc1/modbus_m/i1/d1.
class EveryKindProject : public ShippedManagerTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        project = root.filePath(QStringLiteral("project"));
        copyFolder(kProject, project);
        // Connected before openConfig so that messages raised while loading are kept too. The
        // lambda captures the fixture and has no context object, so Qt will not cut the connection
        // when the fixture goes; TearDown has to.
        connection = QObject::connect(manager, &ConfigurationManager::Message,
                                      [this](const QString& text, const QString&, int severity) {
                                          messages.append({text, severity});
                                      });
        ASSERT_TRUE(manager->openConfig(project));
    }

    void TearDown() override
    {
        // Disconnecting first keeps messages raised by clearConfig out of a fixture that is being
        // torn down.
        QObject::disconnect(connection);
        manager->clearConfig();
    }

    ConfigurationItem* item(const QString& path) const
    {
        return manager->configurationModel()->baseItem()->findByPath(path);
    }

    TreeModelConfiguration* model() const { return manager->configurationModel(); }

    QString projectFile() const
    {
        return project + QLatin1Char('/') + QLatin1String(TreeModelConfiguration::ProjectFileName);
    }

    // Lists the collected messages whose severity number is at or below the limit, each as number,
    // bar, text. With a limit of 3, a message of severity 3 is listed and one of severity 4 is
    // not.
    QStringList reported(int severity) const
    {
        QStringList out;
        for (const Reported& m : messages) {
            if (m.severity <= severity)
                out << QStringLiteral("%1|%2").arg(m.severity).arg(m.text);
        }
        return out;
    }

    // The folder and all in it, the project copy and any export, is deleted when this member is
    // destroyed.
    QTemporaryDir root;
    QString project;
    QMetaObject::Connection connection;
    QList<Reported> messages;
};

// The expected protocols come from the registry, not from a fixed list, so registering another
// protocol makes this test fail until the project holds an item for it.
TEST_F(EveryKindProject, HoldsEveryShippedProtocol)
{
    QStringList shipped;
    for (const TreeItemConfig* config : manager->itemConfigManager()->configsOf(T::KindProtocol)) {
        // Configurations without a registry name and those ending in -template are not expected in
        // the project.
        if (!config->registryName.isEmpty() && !config->registryName.endsWith(QLatin1String("-template")))
            shipped << config->registryName;
    }
    // With an empty list the loop below would check nothing and the test would pass.
    ASSERT_FALSE(shipped.isEmpty());
    for (const QString& id : qAsConst(shipped)) {
        // The registry name doubles as the id of the protocol item: modbus_m leads to
        // /plc1/modbus_m/i1/d1.
        ConfigurationItem* device = item(QStringLiteral("/plc1/%1/i1/d1").arg(id));
        ASSERT_NE(device, nullptr) << id.toStdString();
        const auto tables = device->tableModels();
        for (auto it = tables.constBegin(); it != tables.constEnd(); ++it) {
            // A table without columns has nothing to fill, so only tables with columns must hold
            // at least two rows.
            if (!it.value()->table.columnIds().isEmpty())
                EXPECT_GE(it.value()->rowCount(), 2) << id.toStdString() << " table " << it.key();
        }
    }
}

// Every tag of the controller reaches the core document with a type the
// runtime knows; a Modbus device's messages table takes the alarm import.
TEST_F(EveryKindProject, ExportsForItsControllerWithTypedTags)
{
    ConfigurationItem* plc = item(QStringLiteral("/plc1"));
    ASSERT_NE(plc, nullptr);
    // Generated scripts and compiled modules need the script toolchain; the
    // HMI message module would let untyped tags through.
    for (const char* off : {"softPLC_s", "n1", "messageHMI_m"})
        item(QStringLiteral("/plc1/") + QLatin1String(off))->setEnabled(false);
    // Drops what opening the project reported, so a failed export prints only its own messages.
    messages.clear();
    const QString out = root.filePath(QStringLiteral("out"));
    ASSERT_TRUE(manager->exportConfiguration(out, plc, 0)) << reported(4).join('\n').toStdString();

    ExtQVariant core;
    ASSERT_TRUE(core.load(out + QStringLiteral("/core.yaml"), 3));
    const QList<ExtQVariant> tags = core.value(QStringLiteral("tags")).itemList;
    // The lower bound also keeps the loop below from passing on a missing or nearly empty tag
    // list.
    EXPECT_GE(tags.size(), 30);
    QSet<QString> seen;
    for (const ExtQVariant& tag : tags) {
        const QString coreType = tag.value(QStringLiteral("coreType")).scalarText();
        EXPECT_TRUE(kBasicTypes.contains(coreType)) << coreType.toStdString();
        EXPECT_TRUE(kBasicTypes.contains(tag.value(QStringLiteral("inputType")).scalarText()));
        seen << coreType;
    }
    // The Modbus rows pick bool and int16 from their data type column.
    EXPECT_TRUE(seen.contains(QStringLiteral("int16")));

    const DeviceTableModel* alarms = item(QStringLiteral("/plc1/modbus_m/i1/d1"))->tableModel(T::Messages);
    ASSERT_NE(alarms, nullptr);
    for (const char* column : {"name", "tag_id", "condition_type", "can_deactivated", "message_format_act",
                               "message_format_deact", "group_act", "group_deact"})
        EXPECT_GE(alarms->table.columnIndex(QString::fromLatin1(column)), 0) << column;
}

// A text cell edited to a null text is null in both twins of the export;
// the project keeps the cell as it was.
TEST_F(EveryKindProject, NullTextCellIsNullInBothExportTwins)
{
    ConfigurationItem* plc = item(QStringLiteral("/plc1"));
    ASSERT_NE(plc, nullptr);
    for (const char* off : {"softPLC_s", "n1", "messageHMI_m"})
        item(QStringLiteral("/plc1/") + QLatin1String(off))->setEnabled(false);
    DeviceTableModel* master = item(QStringLiteral("/plc1/modbus_m/i1/d1"))->tableModel(T::Master);
    ASSERT_NE(master, nullptr);
    // Two numberings are in play: source counts the table's own columns and is used to read cells,
    // while the model's index and setData take the visible column mapped from it.
    const int source = master->table.columnIndex(QStringLiteral("telecontrol_group"));
    const int column = master->visibleColumn(source);
    ASSERT_GE(column, 0);
    // A default QString is null, which differs from an empty but non-null text; the test depends
    // on that difference.
    ASSERT_TRUE(master->setData(master->index(0, column), QString(), Qt::EditRole));
    // Confirms that the edit stored a null text before the export is judged by it.
    ASSERT_TRUE(master->table.row(0)->value(source).scalar.toString().isNull());

    messages.clear();
    const QString out = root.filePath(QStringLiteral("out"));
    ASSERT_TRUE(manager->exportConfiguration(out, plc, 0)) << reported(4).join('\n').toStdString();
    const QByteArray yaml = fileBytes(out + QStringLiteral("/modbus_m.yaml"));
    // The tilde is YAML's null. On failure only the first 2000 bytes are printed.
    EXPECT_TRUE(yaml.contains("telecontrol_group: ~")) << yaml.left(2000).toStdString();
    const ProcessOutcome twins = runProcess(kPython, {kExportCheck, QStringLiteral("twins"), out});
    EXPECT_EQ(twins.exitCode, 0) << twins.out.toStdString() << twins.err.toStdString();
    // Read again after the export, to show that exporting did not write back into the table.
    EXPECT_TRUE(master->table.row(0)->value(source).scalar.toString().isNull());
}

// Validation finds nothing to refuse, and a second save writes the bytes of
// the first.
TEST_F(EveryKindProject, ValidatesAndSavesTheSameBytesTwice)
{
    ValidationNotices notices;
    EXPECT_TRUE(model()->validate(notices));
    QStringList errors;
    for (const ValidationNotice& notice : notices) {
        // Validation levels count the other way from the limit used in reported(): here the levels
        // from 3 upwards are the ones collected.
        if (notice.level >= 3)
            errors << notice.node + QLatin1Char(' ') + notice.param + QLatin1Char(' ') + notice.text;
    }
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();

    ASSERT_TRUE(manager->saveConfig());
    // Read between the two saves, because the second one writes to the same path.
    const QByteArray first = fileBytes(projectFile());
    ASSERT_TRUE(manager->saveConfig());
    EXPECT_TRUE(fileBytes(projectFile()) == first);
    // The messages were not cleared in this test, so this covers opening the project as well as
    // validating and saving it.
    EXPECT_TRUE(reported(3).isEmpty()) << reported(3).join('\n').toStdString();
}

// Slave rows the user edited follow their master device through a move to
// another interface and a rename, every cell kept; the saved project holds
// the edits where PyYAML looks for them, and the controller still exports.
TEST_F(EveryKindProject, MovedAndRenamedDeviceKeepsTheEditedSlaveRows)
{
    ConfigurationItem* plc = item(QStringLiteral("/plc1"));
    ConfigurationItem* device = item(QStringLiteral("/plc1/modbus_m/i1/d1"));
    ConfigurationItem* slaveDevice = item(QStringLiteral("/plc1/IEC104_s/i1/d1"));
    ASSERT_TRUE(plc && device && slaveDevice);
    // The _conf cell of a slave row names its master table by device path plus table name, so
    // moving or renaming the device has to change it.
    const QString oldConf = QStringLiteral("/plc1/modbus_m/i1/d1%table-master");
    const QString newConf = QStringLiteral("/plc1/modbus_m/i2/meter%table-master");

    // The edits: two slave rows of the device, one master cell.
    DeviceTableModel* slave = slaveDevice->tableModel(T::Slave);
    ASSERT_NE(slave, nullptr);
    const int conf = slave->table.columnIndex(QStringLiteral("_conf"));
    const int name = slave->table.columnIndex(QStringLiteral("name"));
    // The value is what the model is given, with its type; saved is the text the Python script is
    // told to expect, so the number 501 pairs with the text 501.
    const struct
    {
        const char* row;
        const char* column;
        QVariant value;
        const char* saved;
    } edits[] = {
        {"modbus_m_t0", "adress1", 501, "501"},
        {"modbus_m_t1", "adress1", 502, "502"},
        {"modbus_m_t1", "comment", QStringLiteral("moved along"), "moved along"},
    };
    for (const auto& e : edits) {
        int row = -1;
        for (int r = 0; r < slave->rowCount(); ++r) {
            // Both cells must match, since the name alone does not say which master table a row
            // came from. If no row matches, row stays -1 and the assertion below stops the test.
            if (slave->table.row(r)->value(conf).scalarText() == oldConf
                && slave->table.row(r)->value(name).scalarText() == QLatin1String(e.row))
                row = r;
        }
        ASSERT_GE(row, 0) << e.row;
        const int column = slave->visibleColumn(slave->table.columnIndex(QLatin1String(e.column)));
        ASSERT_GE(column, 0) << e.column;
        ASSERT_TRUE(slave->setData(slave->index(row, column), e.value, Qt::EditRole)) << e.column;
    }
    DeviceTableModel* master = device->tableModel(T::Master);
    const int comment = master->visibleColumn(master->table.columnIndex(QStringLiteral("comment")));
    ASSERT_TRUE(master->setData(master->index(0, comment), QStringLiteral("edited master"), Qt::EditRole));

    // Moved to a new interface, then renamed.
    ConfigurationItem* modbus = item(QStringLiteral("/plc1/modbus_m"));
    ConfigurationItem* i2 = model()->insertItem(QStringLiteral("modbus_m"), T::KindInterface, modbus);
    ASSERT_NE(i2, nullptr);
    i2->setValue(QStringLiteral("protocol"), QStringLiteral("modbus_m"));
    // The id is assigned on insertion, and newConf above has i2 written into it, so another id
    // would make the later comparisons meaningless.
    ASSERT_EQ(i2->id(), QStringLiteral("i2"));
    // Taken before the move, because afterwards idPath gives the new place and the signal below
    // needs both paths.
    const QString oldPath = device->idPath(0);
    ASSERT_TRUE(model()->reparentItem(device, i2));
    emit model()->idPathChanged(model()->modelType, oldPath, device->idPath(0));
    ASSERT_TRUE(model()->setData(model()->indexFromItem(device), QStringLiteral("meter")));
    model()->refreshAllDeviceLists(plc);
    // Comparing pointers shows that the same item object was moved and renamed, not replaced by a
    // new one.
    ASSERT_EQ(item(QStringLiteral("/plc1/modbus_m/i2/meter")), device);

    QStringList expected;
    // Each expectation reads device path, table, row key, column, saved text. The slave row key
    // joins _conf and name with a hash sign, so the first one has the key
    // /plc1/modbus_m/i2/meter%table-master#modbus_m_t0, column adress1 and text 501.
    for (const auto& e : edits)
        expected << QStringLiteral("/plc1/IEC104_s/i1/d1|table-slave|%1#%2|%3|%4")
                        .arg(newConf, QLatin1String(e.row), QLatin1String(e.column), QLatin1String(e.saved));
    expected << QStringLiteral("/plc1/modbus_m/i2/meter|table-master|modbus_m_t0|comment|edited master");
    // Nothing of the device stays under its old path.
    for (int r = 0; r < slave->rowCount(); ++r)
        EXPECT_NE(slave->table.row(r)->value(conf).scalarText(), oldConf) << r;

    ASSERT_TRUE(manager->saveConfig());
    const ProcessOutcome check = runProcess(kPython, QStringList{kCellsCheck, projectFile()} + expected);
    EXPECT_EQ(check.exitCode, 0) << check.out.toStdString() << check.err.toStdString();

    // Switched off only after the save, so the project file checked above does not carry this
    // change.
    for (const char* off : {"softPLC_s", "n1", "messageHMI_m"})
        item(QStringLiteral("/plc1/") + QLatin1String(off))->setEnabled(false);
    messages.clear();
    EXPECT_TRUE(manager->exportConfiguration(root.filePath(QStringLiteral("out")), plc, 0))
        << reported(4).join('\n').toStdString();
}

// Slave rows in use whose address cells are still empty (a device just bound
// to a master) are not reported as sharing a key; two filled equal keys are.
TEST_F(EveryKindProject, SlaveRowsWithoutAddressesShareNoKey)
{
    DeviceTableModel* slave = item(QStringLiteral("/plc1/IEC104_s/i1/d1"))->tableModel(T::Slave);
    ASSERT_NE(slave, nullptr);
    ASSERT_GE(slave->rowCount(), 2);
    const QStringList keyColumns{"adress1", "ca_address", "directions", "bit_number_dp", "bit_number_mask"};
    const int use = slave->table.columnIndex(QStringLiteral("_use"));
    // Puts every slave row in use with the same five key cells cleared, the state in which a plain
    // comparison of keys would find them all equal.
    for (int r = 0; r < slave->rowCount(); ++r) {
        const DeviceTableRowPtr row = slave->table.row(r);
        row->setValue(use, ExtQVariant(true));
        for (const QString& column : keyColumns)
            row->clearCell(slave->table.columnIndex(column));
    }
    // Validates the whole model into a fresh list on each call and counts by the exact notice
    // text, so other notices do not matter but a change of that wording would.
    auto duplicates = [this] {
        ValidationNotices notices;
        model()->validate(notices);
        int count = 0;
        for (const ValidationNotice& notice : notices)
            count += notice.text == QLatin1String("Value already used") ? 1 : 0;
        return count;
    };
    EXPECT_EQ(duplicates(), 0);

    // Only adress1 is filled, with 7 in rows 0 and 1; the other four key cells stay empty. One
    // filled cell is thus enough for keys to be compared, and the pair gives one notice, not one
    // per row.
    for (int r = 0; r < 2; ++r)
        slave->table.row(r)->setValue(slave->table.columnIndex(QStringLiteral("adress1")), ExtQVariant(7));
    EXPECT_EQ(duplicates(), 1);
}

} // namespace
