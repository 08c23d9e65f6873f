// The update of the workstation tables from QEL-ZOD projects: the rows and
// cells it writes, what a second run, user edits, excluded and removed
// controllers and failed loads do to them, the HMI device choice, the
// client look-up and the profiler sections.

#include "ArmId.h"
#include "ArmWindowFixture.h"

#include "ClientInfo.h"
#include "MainTab.h"
#include "TableTab.h"

#include <FileInput.h>
#include <log/Profiler.h>
#include <models/DeviceTableModel.h>
#include <params/ParamsModel.h>
#include <tables/DeviceTable.h>

#include <QComboBox>

namespace {

// The tables the update writes, in the order of the golden dump.
const char* const kTables[] = {"plcs", "devices", "ts", "ti", "messages", "mess_dict"};

// Gives the live table inside the window, so a dump or look-up made after an update sees its
// result at once. The name has to be one the window knows, because the pointer found is followed
// without a check.
DeviceTable& tableOf(MainWindowARM& window, const QString& name)
{
    return window.tables().value(name)->model->table;
}

// One line per row: the table, then "column=value" for every non-empty cell.
QStringList dumpTable(MainWindowARM& window, const QString& name)
{
    const DeviceTable& table = tableOf(window, name);
    const QStringList columns = table.columnIds();
    QStringList lines;
    // Rows are taken in table order, so comparing two dumps also compares the order of their rows.
    for (const DeviceTableRowPtr& row : table.rows()) {
        QStringList cells;
        for (int c = 0; c < columns.size(); ++c) {
            // A boolean cell becomes "true" or "false" here, the form that the "import=true"
            // replacement in the controller test relies on.
            const QString text = row->value(c).toVariant().toString();
            if (!text.isEmpty())
                cells.append(columns.at(c) + QLatin1Char('=') + text);
        }
        // A row whose cells are all empty still gives a line, so a dump has as many lines as the
        // table has rows.
        lines.append(name + QStringLiteral(": ") + cells.join(QLatin1Char('|')));
    }
    return lines;
}

QStringList dumpAll(MainWindowARM& window)
{
    QStringList lines;
    for (const char* name : kTables)
        lines += dumpTable(window, QLatin1String(name));
    return lines;
}

// Scans the rows in order and returns the first with this key, or a null pointer when there is
// none. Callers test the pointer before using it.
DeviceTableRowPtr rowByKey(MainWindowARM& window, const QString& table, const QString& key)
{
    DeviceTable& t = tableOf(window, table);
    for (const DeviceTableRowPtr& row : t.rows()) {
        if (row->key() == key)
            return row;
    }
    return DeviceTableRowPtr();
}

// A missing row reads as "<no row>" and not as an empty text, so a check that expects "" passes
// only when the row exists and its cell is empty.
QString cell(MainWindowARM& window, const QString& table, const QString& key, const QString& column)
{
    const DeviceTableRowPtr row = rowByKey(window, table, key);
    return row ? row->valueByName(column).toVariant().toString() : QStringLiteral("<no row>");
}

// A run of brackets and slashes shrinks to one underscore: the six characters between a and b in
// "a[[//]]b" become a single "_". Percent signs are replaced one by one, so "%%" gives "__". A
// leading slash leaves a leading underscore, and an empty path leaves just "@" and the id.
TEST(MakeArmIdTest, SeparatorRunsBecomeOneUnderscore)
{
    const struct
    {
        const char* path;
        const char* id;
        const char* expected;
    } cases[] = {
        {"PLC1/iec/if1/dev[2]", "T5", "PLC1_iec_if1_dev_2_@T5"},
        {"/PLC1/modbus_m/i1/dev1", "trip", "_PLC1_modbus_m_i1_dev1@trip"},
        {"a[[//]]b", "x", "a_b@x"},
        {"a%b%%c", "x", "a_b__c@x"},
        // The id is appended as it is.
        {"p/d", "id[1]/x", "p_d@id[1]/x"},
        {"", "x", "@x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(makeArmId(QLatin1String(c.path), QLatin1String(c.id)), QLatin1String(c.expected)) << c.path;
}

class UpdateFromPlcTest : public ArmWindowTest
{
protected:
    void SetUp() override
    {
        ArmWindowTest::SetUp();
        for (const char* name : {"main", "extra", "dup"}) {
            const QString folder = QLatin1String(name);
            // Each test works on its own copy of the configurations, so it may rewrite or delete
            // them without touching the test data.
            ASSERT_TRUE(copyRecursively(armTestData(QStringLiteral("update/") + folder), path(folder)));
        }
        build();
        boxAnswer = QMessageBox::Ok;
    }

    // Only builds the name and does not look for the file, so config("missing") is a valid way to
    // name a configuration that is not there.
    QString config(const char* name) const
    {
        return path(QLatin1String(name) + QStringLiteral("/configuration.qelcfg-yaml"));
    }

    void setExtra(const QString& file) { window->extraConfigInputs.first()->setText(file); }

    // The assertion covers the call itself, not the load: an update that ends in an error box
    // still passes here. Tests have to look at the boxes or the tables to learn the outcome.
    void update(const QString& file)
    {
        ASSERT_TRUE(invoke("updateFromPLCConfig", Q_ARG(QString, file)));
    }

    // A missing row fails the test, but the assertion returns from this helper only, so the test
    // body runs on after it.
    void setCell(const QString& table, const QString& key, const QString& column, const QVariant& value)
    {
        const DeviceTableRowPtr row = rowByKey(*window, table, key);
        ASSERT_TRUE(row) << key.toStdString();
        row->setValueByName(column, value);
    }
};

TEST_F(UpdateFromPlcTest, FillsTheTablesAsTheGoldenDumpSays)
{
    setExtra(config("extra"));
    update(config("main"));
    EXPECT_TRUE(boxes.isEmpty());
    // The golden text is read before it may be rewritten below, so a run that writes a different
    // dump still fails against the old text and only the next run passes.
    const QString golden = QString::fromUtf8(readBytes(armTestData(QStringLiteral("update/golden.txt"))));
    const QString dump = dumpAll(*window).join(QLatin1Char('\n')) + QLatin1Char('\n');
    if (qEnvironmentVariableIsSet("WKS_WRITE_GOLDEN"))
        writeBytes(armTestData(QStringLiteral("update/golden.txt")), dump.toUtf8());
    EXPECT_EQ(dump.toStdString(), golden.toStdString());

    // The cells the golden dump is about, spelled out.
    const QString trip = QStringLiteral("/PLC1/modbus_m/i1/dev1#trip");
    // The row key is the device path, "#" and the signal id. The arm_id is made from the same two
    // parts: each slash turns into "_", then "@" and the id follow.
    EXPECT_EQ(cell(*window, "ts", trip, "arm_id"), "_PLC1_modbus_m_i1_dev1@trip");
    EXPECT_EQ(cell(*window, "ts", trip, "address104"), "100");
    EXPECT_EQ(cell(*window, "ts", trip, "station104"), "5");
    EXPECT_EQ(cell(*window, "ts", trip, "arm_comment"), "Trip on panel");
    // Mirrored with an empty comment: the tag list's comment stays.
    EXPECT_EQ(cell(*window, "ti", "/PLC1/modbus_m/i1/dev1#energy", "arm_comment"), "Energy");
    EXPECT_EQ(cell(*window, "ti", "/PLC1/modbus_m/i1/dev1#energy", "address104"), "200");
    EXPECT_EQ(cell(*window, "ti", "/PLC1/modbus_m/i1/dev1#energy", "tag_type"), "float32");
    EXPECT_EQ(cell(*window, "plcs", "PLC1", "mainDB"), "10.0.0.5;5432;scada;arm;s3cret");
    // resv_ip "0.0.0.0": the setting is dropped.
    EXPECT_EQ(cell(*window, "plcs", "PLC1", "resvDB"), "");
    EXPECT_EQ(cell(*window, "plcs", "PLC1", "mainIP"), "10.0.0.1");
    // PLC3 comes from the extra configuration alone, so this row shows that both files were read
    // in the one update.
    EXPECT_EQ(cell(*window, "plcs", "PLC3", "mainIP"), "10.0.0.21");
    EXPECT_EQ(cell(*window, "devices", "/PLC1/modbus_m/i1/dev1", "plc"), "PLC1");
    EXPECT_EQ(tableOf(*window, "mess_dict").rowCount(), 2);
    EXPECT_EQ(window->hmiDeviceCombo->count(), 2);
    // With nothing chosen before, the first device is selected. That is why trip has address 100
    // here and not the 300 of the second device.
    EXPECT_EQ(window->hmiDeviceCombo->currentIndex(), 0);
    EXPECT_TRUE(window->isModified());
}

// Whole dumps are compared, so a second run may neither add, drop or reorder rows nor alter a
// cell.
TEST_F(UpdateFromPlcTest, ASecondRunChangesNothing)
{
    setExtra(config("extra"));
    update(config("main"));
    const QStringList first = dumpAll(*window);
    update(config("main"));
    EXPECT_EQ(dumpAll(*window), first);
}

TEST_F(UpdateFromPlcTest, AnEditedMessageIdSurvivesASignalIdDoesNot)
{
    update(config("main"));
    const QString message = QStringLiteral("/PLC1/modbus_m/i1/dev1#intrusion[0]");
    const QString signal = QStringLiteral("/PLC1/modbus_m/i1/dev1#trip");
    // Both kinds of row get an edited arm_id, and the next update treats them differently: the
    // message keeps "my_message", while the signal's id is built again from its path and id.
    setCell("messages", message, "arm_id", "my_message");
    setCell("ts", signal, "arm_id", "my_signal");
    setCell("ts", signal, "_use", false);
    update(config("main"));
    EXPECT_EQ(cell(*window, "messages", message, "arm_id"), "my_message");
    EXPECT_EQ(cell(*window, "ts", signal, "arm_id"), "_PLC1_modbus_m_i1_dev1@trip");
    // A column the update does not write keeps the user's value.
    EXPECT_EQ(cell(*window, "ts", signal, "_use"), "false");
}

TEST_F(UpdateFromPlcTest, AnExcludedControllerKeepsItsRowsARemovedOneLosesThem)
{
    // Both passes share one window, so the second starts with PLC3 still excluded by the first.
    for (const bool excluded : {true, false}) {
        SCOPED_TRACE(excluded);
        setExtra(config("extra"));
        update(config("main"));
        const QStringList withPlc3 = dumpAll(*window);
        ASSERT_TRUE(rowByKey(*window, "ts", "/PLC3/modbus_m/i1/dev1#gate"));
        // The first pass clears the import flag. The second sets it back to true, since otherwise
        // the rows would be kept again and the removal would not be tested.
        setCell("plcs", "PLC3", "import", !excluded);
        // Without the extra file no loaded configuration holds PLC3, so from here the import flag
        // alone decides whether its rows stay.
        setExtra(QString());
        update(config("main"));
        // The filter works on whole dump lines, so it catches every row of the six tables that
        // mentions PLC3 in any cell, not just the one in plcs.
        const QStringList plc3Rows = dumpAll(*window).filter(QStringLiteral("PLC3"));
        if (excluded) {
            // The import flag changed by the test is the only difference allowed; all other cells
            // must be as they were before the extra file was taken away.
            EXPECT_EQ(plc3Rows, withPlc3.filter(QStringLiteral("PLC3")).replaceInStrings(
                                    QStringLiteral("import=true"), QStringLiteral("import=false")));
        } else {
            EXPECT_TRUE(plc3Rows.isEmpty()) << plc3Rows.join(QLatin1Char('\n')).toStdString();
        }
        // The other controllers are untouched either way.
        EXPECT_TRUE(rowByKey(*window, "ts", "/PLC1/modbus_m/i1/dev1#trip"));
        EXPECT_TRUE(rowByKey(*window, "ti", "/PLC2/modbus_m/i1/dev1#temperature"));
    }
}

TEST_F(UpdateFromPlcTest, AFailedLoadShowsTheBoxAndLeavesTheTables)
{
    update(config("main"));
    const QStringList before = dumpAll(*window);
    const struct
    {
        const char* main;
        const char* extra;
        const char* failed; // empty: no box
    } cases[] = {
        // An id of the main configuration again.
        {"main", "dup", "dup"},
        {"missing", "", "missing"},
        {"main", "missing", "missing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.main + std::string(" ") + c.extra);
        boxes.clear();
        setExtra(*c.extra ? config(c.extra) : QString());
        ExtQVariant document;
        // The flag has to be down before the update, or the check further on could not show that a
        // failed update raises it again.
        window->configToTree(document); // clears the modified flag
        ASSERT_FALSE(window->isModified());
        update(config(c.main));
        ASSERT_EQ(boxes.size(), 1);
        EXPECT_EQ(boxes.first().title, "ERROR");
        // The box names the file that failed, which is the extra one when the main configuration
        // was read well.
        EXPECT_EQ(boxes.first().text, QStringLiteral("Configuration load failed:") + config(c.failed));
        EXPECT_EQ(boxes.first().icon, QMessageBox::Warning);
        EXPECT_EQ(boxes.first().parent, window.get());
        // In the first and third case the main configuration is fine and only the extra one fails,
        // yet nothing may reach the tables: the update is all or nothing.
        EXPECT_EQ(dumpAll(*window), before);
        EXPECT_TRUE(window->isModified());
        // The reason is in the log: the core's own line, or ours for a file not read.
        const QString reason = QLatin1String(c.failed) == QLatin1String("dup")
                                   ? QStringLiteral("Duplicate PLC Id:PLC1")
                                   : QStringLiteral("Configuration load failed:") + config(c.failed) + QStringLiteral(" (");
        // Only the start is compared, because for an unread file the reason in brackets follows
        // the name.
        EXPECT_TRUE(lastLogLine().startsWith(reason)) << lastLogLine().toStdString();
    }
    // No file name at all: the update ends without a word.
    boxes.clear();
    setExtra(QString());
    // The current directory becomes one whose configuration file is deleted next, so an empty name
    // finds no configuration there. This has to stay after the loop, whose first case still loads
    // that file.
    QDir::setCurrent(path("dup"));
    QFile::remove(config("dup"));
    update(QString());
    EXPECT_TRUE(boxes.isEmpty());
    EXPECT_EQ(dumpAll(*window), before);
}

TEST_F(UpdateFromPlcTest, AddressesComeFromTheChosenHmiDevice)
{
    update(config("main"));
    QComboBox* combo = window->hmiDeviceCombo;
    ASSERT_EQ(combo->count(), 2);
    // "(" in the title: the path travels as item data.
    EXPECT_EQ(combo->itemText(0), "PLC1\\HMI link\\Panel (north)(/PLC1/IEC104_s/i1/d1)");
    EXPECT_EQ(combo->itemData(0).toString(), "/PLC1/IEC104_s/i1/d1");
    EXPECT_EQ(combo->itemData(1).toString(), "/PLC1/IEC104_s/i1/d2");
    // The choice takes effect with the next update, which reads the addresses from the selected
    // device: trip goes from 100 to 300 and its station from 5 to 7. A signal the new device lacks
    // must not keep its old address, so energy falls from 200 to 0.
    combo->setCurrentIndex(1);
    update(config("main"));
    EXPECT_EQ(combo->currentIndex(), 1);
    const QString trip = QStringLiteral("/PLC1/modbus_m/i1/dev1#trip");
    const QString door = QStringLiteral("/PLC1/modbus_m/i1/dev1#door");
    EXPECT_EQ(cell(*window, "ts", trip, "address104"), "300");
    EXPECT_EQ(cell(*window, "ts", trip, "station104"), "7");
    EXPECT_EQ(cell(*window, "ts", trip, "arm_comment"), "Trip second");
    EXPECT_EQ(cell(*window, "ts", door, "address104"), "301");
    EXPECT_EQ(cell(*window, "ts", door, "arm_comment"), "Door open");
    // Not mirrored in the second panel.
    EXPECT_EQ(cell(*window, "ti", "/PLC1/modbus_m/i1/dev1#energy", "address104"), "0");
}

TEST_F(UpdateFromPlcTest, AHmiEntryRestoredFromTheProjectStaysSelected)
{
    update(config("main"));
    // As a saved project restores the list: texts only.
    QComboBox* combo = window->hmiDeviceCombo;
    const QStringList texts{combo->itemText(0), combo->itemText(1)};
    // Clearing also drops the item data with the device paths. The update then has only the texts
    // to recognise the selected device by.
    combo->clear();
    combo->addItems(texts);
    combo->setCurrentIndex(1);
    update(config("main"));
    EXPECT_EQ(combo->currentIndex(), 1);
    EXPECT_EQ(cell(*window, "ts", "/PLC1/modbus_m/i1/dev1#trip", "address104"), "300");
}

// The sections are recorded while an update runs, so one has to come before the report is taken.
TEST_F(UpdateFromPlcTest, TheProfilerReportListsTheFourSections)
{
    update(config("main"));
    const QString report = profileReportText();
    for (const char* section : {"[MainWindowARM::updateFromPLCConfig]", "[PLC update]", "[ARM removeRows]",
                                "[resetState]"})
        EXPECT_TRUE(report.contains(QLatin1String(section))) << section << " in " << report.toStdString();
    EXPECT_TRUE(report.contains(QLatin1String("[PLC update]:")));
}

TEST_F(UpdateFromPlcTest, CheckClientExistsIgnoresLetterCase)
{
    ClientInfo* client = window->mainTab->createClientTab(QStringLiteral("Iec104_clnt"));
    client->paramsModel()->setValue(QStringLiteral("ServerName"), QStringLiteral("Iec104_clnt"));
    const struct
    {
        const char* name;
        bool found;
    } cases[] = {{"Iec104_clnt", true}, {"IEC104_CLNT", true}, {"iec104_clnt", true},
                 {"Corba_clnt", false}, {"", false}};
    for (const auto& c : cases) {
        // Starts as the opposite of the expected answer, so a call that never sets the result
        // fails the check.
        bool found = !c.found;
        // A direct connection runs the method before invokeMethod returns, which is needed for the
        // returned value to be there.
        ASSERT_TRUE(QMetaObject::invokeMethod(window.get(), "checkClientExists", Qt::DirectConnection,
                                              Q_RETURN_ARG(bool, found), Q_ARG(QString, QLatin1String(c.name))));
        EXPECT_EQ(found, c.found) << c.name;
    }
    window->mainTab->clearClients();
    // Starts as true for the same reason: the look-up itself has to turn it to false once the
    // clients are gone.
    bool found = true;
    ASSERT_TRUE(QMetaObject::invokeMethod(window.get(), "checkClientExists", Qt::DirectConnection,
                                          Q_RETURN_ARG(bool, found), Q_ARG(QString, QStringLiteral("Iec104_clnt"))));
    EXPECT_FALSE(found);
}

} // namespace

// A signal id holding "#" keeps its whole text through the controller's tag
// list into the signal rows, and a second run keeps the row.
TEST_F(UpdateFromPlcTest, ASignalIdWithAHashKeepsItsRow)
{
    QByteArray text = readBytes(config("main"));
    // The whole line of "trip" in the master table, its indent and line end included.
    const int at = text.indexOf("- [true, trip, 0, 1,");
    ASSERT_GE(at, 0);
    // If the line is the first of the file, lastIndexOf gives -1 and the start becomes 0, which is
    // still right.
    const int start = text.lastIndexOf('\n', at) + 1;
    // A missing line end gives -1 + 1 = 0, which the assertion below catches.
    const int end = text.indexOf('\n', at) + 1;
    ASSERT_GT(end, 0);
    // Puts a copy of the line right after the original with the id changed. The quotes keep the
    // whole id one YAML text. The replacement minds letter case, so the comment "Trip" stays and
    // is expected below.
    text.insert(end, text.mid(start, end - start).replace("trip", "\"gate#2\""));
    ASSERT_TRUE(writeBytes(config("main"), text));

    const QString gate = QStringLiteral("/PLC1/modbus_m/i1/dev1#gate#2");
    // The first run creates the row; the second must find it again under the same key, although
    // that key holds two "#".
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        update(config("main"));
        EXPECT_TRUE(boxes.isEmpty());
        EXPECT_EQ(cell(*window, "ts", gate, "arm_id"), "_PLC1_modbus_m_i1_dev1@gate#2");
        EXPECT_EQ(cell(*window, "ts", gate, "arm_comment"), "Trip");
        EXPECT_NE(cell(*window, "ts", gate, "plc_unique"), "0");
        // A key cut at the second "#" would end in "#gate", so no such row may exist.
        EXPECT_FALSE(rowByKey(*window, "ts", QStringLiteral("/PLC1/modbus_m/i1/dev1#gate")));
    }
}
