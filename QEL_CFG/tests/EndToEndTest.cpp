#include "WindowFixture.h"

#include <DeviceTableView.h>
#include <ParamsView.h>
#include <ViewTestSupport.h>
#include <definitions/TreeItemConfigField.h>
#include <items/ConfigurationItem.h>
#include <log/OstrelLogger.h>
#include <models/ItemDataRoles.h>
#include <models/TreeModelConfiguration.h>
#include <views/TreeViewConfiguration.h>

#include <QAbstractSpinBox>
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QTabWidget>
#include <QTest>

// The whole road of a user: the window built as the program builds it opens
// a copy of the sample project given after "-open", a device is selected in
// the configuration tree, one parameter and one table cell are edited
// through their editors, Ctrl+S saves; the saved file, the settings file and
// the run log are then read by independent readers.

namespace {

const QString Python = QStringLiteral("/usr/bin/python3");

// Lists every difference between two YAML documents, one line each:
// "<path> <old> -> <new>" with JSON values. List entries that carry an "id"
// are named by it, so the path does not depend on positions in the tree.
const char* const YamlDiff = R"PY(
import json, sys, yaml

def load(path):
    with open(path, encoding="utf-8") as f:
        return yaml.safe_load(f)

def name(value, index):
    if isinstance(value, dict) and isinstance(value.get("id"), str):
        return value["id"]
    return str(index)

def walk(a, b, path, out):
    if isinstance(a, dict) and isinstance(b, dict):
        for key in sorted(set(a) | set(b), key=str):
            if key not in a or key not in b:
                out.append("%s/%s %s -> %s" % (path, key, json.dumps(a.get(key), default=str),
                                               json.dumps(b.get(key), default=str)))
            else:
                walk(a[key], b[key], "%s/%s" % (path, key), out)
    elif isinstance(a, list) and isinstance(b, list) and len(a) == len(b):
        for i, (x, y) in enumerate(zip(a, b)):
            walk(x, y, "%s/%s" % (path, name(x, i)), out)
    elif a != b or type(a) != type(b):
        out.append("%s %s -> %s" % (path, json.dumps(a, default=str), json.dumps(b, default=str)))

out = []
walk(load(sys.argv[1]), load(sys.argv[2]), "", out)
print("\n".join(out))
)PY";

// Prints "<key>=<value>" for every key of the [General] section, as Python's
// own ini reader sees the file.
const char* const IniKeys = R"PY(
import configparser, sys
parser = configparser.ConfigParser(interpolation=None)
parser.optionxform = str
with open(sys.argv[1], encoding="utf-8") as f:
    parser.read_file(f)
for key, value in parser.items("General"):
    print("%s=%s" % (key, value))
)PY";

struct PythonResult
{
    bool ran = false;
    QStringList lines;
    QString errors;
};

PythonResult runPython(const char* script, const QStringList& arguments)
{
    QProcess process;
    process.start(Python, QStringList{QStringLiteral("-c"), QString::fromUtf8(script)} + arguments);
    PythonResult result;
    if (!process.waitForStarted(30000) || !process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished(5000);
        result.errors = QStringLiteral("python did not run to its end");
        return result;
    }
    result.ran = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    result.errors = QString::fromUtf8(process.readAllStandardError());
    for (const QString& line : QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        if (!line.trimmed().isEmpty())
            result.lines << line.trimmed();
    }
    return result;
}

// The index in column 1 of the parameter with the field id, anywhere in the tree.
QModelIndex parameterIndex(const QAbstractItemModel* model, const QString& id, const QModelIndex& parent = {})
{
    for (int row = 0; row < model->rowCount(parent); ++row) {
        const QModelIndex name = model->index(row, 0, parent);
        for (int column : {0, 1}) {
            const QVariant field = model->index(row, column, parent).data(FieldDefinitionRole);
            if (field.isValid() && field.value<TreeItemConfigField>().id == id)
                return model->index(row, 1, parent);
        }
        const QModelIndex inner = parameterIndex(model, id, name);
        if (inner.isValid())
            return inner;
    }
    return {};
}

// The column of a table model whose cells belong to the field id.
int tableColumn(const QAbstractItemModel* model, const QString& id)
{
    for (int column = 0; column < model->columnCount(); ++column) {
        const QVariant field = model->index(0, column).data(FieldDefinitionRole);
        if (field.isValid() && field.value<TreeItemConfigField>().id == id)
            return column;
    }
    return -1;
}

// The editor the view opened on its current cell: the focused widget inside
// the viewport.
QWidget* openEditor(const QAbstractItemView& view)
{
    QWidget* focus = QApplication::focusWidget();
    return focus && view.viewport()->isAncestorOf(focus) ? focus : nullptr;
}

// Types a new value into a cell: a double click opens the delegate's editor
// (F2 is the window's "PLC panel" key), the old text is replaced, Return
// commits.
void typeIntoCell(QAbstractItemView& view, const QModelIndex& index, const QString& text)
{
    view.scrollTo(index);
    const QPoint centre = view.visualRect(index).center();
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, centre);
    QTest::mouseDClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, centre);
    QWidget* editor = openEditor(view);
    ASSERT_NE(editor, nullptr) << "no editor opened";
    ASSERT_TRUE(qobject_cast<QLineEdit*>(editor) || qobject_cast<QAbstractSpinBox*>(editor)
                || editor->findChild<QLineEdit*>())
        << editor->metaObject()->className();
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(editor, text);
    QTest::keyClick(editor, Qt::Key_Return);
    // The delegate commits and closes on its next turn of the event loop.
    const QPointer<QWidget> open(editor);
    EXPECT_TRUE(QTest::qWaitFor([&open] { return !open || !open->isVisible(); }, 5000)) << "the editor stayed open";
}

QString lastLine(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("(cannot read %1)").arg(path);
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QRegExp(QStringLiteral("[\r\n]+")),
                                                                      Qt::SkipEmptyParts);
    return lines.isEmpty() ? QString() : lines.last();
}

std::string text(const QStringList& lines)
{
    return lines.join(QLatin1Char('\n')).toStdString();
}

} // namespace

using EndToEnd = WindowTest;

TEST_F(EndToEnd, OpenEditSaveCloseAsAUserWould)
{
    const QString folder = home->copyProject(QStringLiteral(SCADA_SAMPLE_PROJECT));
    ASSERT_FALSE(folder.isEmpty());
    const QString input = QStringLiteral(SCADA_SAMPLE_PROJECT "/configuration.qelcfg-yaml");
    const QString saved = folder + QStringLiteral("/configuration.qelcfg-yaml");

    // As main() does: the arguments, settings and start project, then show.
    MainWindowQEL& window = build({QStringLiteral("-open"), saved});
    window.LoadSettings();
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    ConfigurationManager* manager = window.configurationManager();
    ASSERT_EQ(manager->projectPath(), folder);
    EXPECT_TRUE(window.windowTitle().startsWith("Vozov odevizadezez - " + folder)) << window.windowTitle().toStdString();
    ASSERT_TRUE(manager->validateModels(false, false)) << "the sample has validation errors";
    ScopedPrompts prompts(QMessageBox::Cancel);

    // Select the IEC 104 slave device with the mouse.
    TreeViewConfiguration* tree = window.configurationView();
    ConfigurationItem* top = manager->configurationModel()->baseItem();
    ASSERT_NE(top, nullptr);
    ConfigurationItem* device = top->findByPath(QStringLiteral("/plc1/IEC104_s/i1/d1"), QStringLiteral("/"));
    ASSERT_NE(device, nullptr);
    const QModelIndex deviceIndex = tree->indexOfItem(device, 0);
    ASSERT_TRUE(deviceIndex.isValid());
    tree->scrollTo(deviceIndex);
    const QRect deviceRect = tree->visualRect(deviceIndex);
    ASSERT_FALSE(deviceRect.isEmpty());
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, deviceRect.center());
    ASSERT_EQ(tree->currentIndex(), deviceIndex);

    // A parameter, through the parameter view's delegate.
    ParamsView* params = window.parametersView();
    ASSERT_TRUE(params->isVisible());
    const QModelIndex stationAddress = parameterIndex(params->model(), QStringLiteral("station_address"));
    ASSERT_TRUE(stationAddress.isValid());
    typeIntoCell(*params, stationAddress, QStringLiteral("7"));
    EXPECT_EQ(stationAddress.data(Qt::EditRole).toInt(), 7);

    // A table cell, through the table delegate.
    const int slave = TreeItemConfig::Slave;
    window.itemTabs()->setCurrentWidget(window.tablePage(slave));
    ASSERT_EQ(window.itemTabs()->currentWidget(), window.tablePage(slave));
    DeviceTableView* table = window.tableView(slave);
    ASSERT_TRUE(table->isVisible());
    const int addressColumn = tableColumn(table->model(), QStringLiteral("adress1"));
    ASSERT_GE(addressColumn, 0);
    const QModelIndex firstAddress = table->model()->index(0, addressColumn);
    ASSERT_EQ(firstAddress.data(Qt::EditRole).toInt(), 100);
    typeIntoCell(*table, firstAddress, QStringLiteral("200"));
    EXPECT_EQ(table->model()->index(0, addressColumn).data(Qt::EditRole).toInt(), 200);
    EXPECT_TRUE(manager->isModified(false));

    // Ctrl+S where the user is.
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    QTest::keyClick(focus, Qt::Key_S, Qt::ControlModifier);
    EXPECT_FALSE(manager->isModified(false));
    EXPECT_TRUE(prompts.boxes.isEmpty()) << prompts.boxes.value(0).text.toStdString();

    const PythonResult diff = runPython(YamlDiff, {input, saved});
    ASSERT_TRUE(diff.ran) << diff.errors.toStdString();
    const QStringList expected{
        "/configuration/children/plc1/children/IEC104_s/children/i1/children/d1/params/main/station_address 1 -> 7",
        "/configuration/children/plc1/children/IEC104_s/children/i1/children/d1/table-slave/rows/0/3 100 -> 200",
    };
    EXPECT_EQ(text(diff.lines), text(expected));

    // Closing asks nothing (all saved) and writes the settings.
    const QString logFile = QFileInfo(MainWindowQEL::runLogger()->fileName()).absoluteFilePath();
    EXPECT_TRUE(window.close());
    EXPECT_TRUE(prompts.boxes.isEmpty());

    const PythonResult ini = runPython(IniKeys, {home->filePath(QStringLiteral("Doziridizovo.ini"))});
    ASSERT_TRUE(ini.ran) << ini.errors.toStdString();
    QMap<QString, QString> keys;
    for (const QString& line : ini.lines)
        keys.insert(line.section(QLatin1Char('='), 0, 0), line.section(QLatin1Char('='), 1));
    for (const char* key :
         {"showDeprecated", "hexEnabled", "theme", "ftpLocalNeedUpdate", "telnetLogsEnabled", "ftpLogsEnabled",
          "confLogsEnabled", "ftpOnlyLocal", "ftpExportState", "windowGeometry", "windowState",
          "windowGeometryScript", "windowStateScript", "lastConfigurationsDesc", "lastConfigurationsPath",
          "lastConfiguration", "splitter1sizes", "splitter2sizes"}) {
        EXPECT_TRUE(keys.contains(QLatin1String(key))) << key << " missing from:\n" << text(ini.lines);
    }
    EXPECT_EQ(keys.value("lastConfigurationsPath"), folder);
    EXPECT_EQ(keys.value("lastConfiguration"), folder);
    EXPECT_EQ(keys.value("theme"), "light");
    EXPECT_EQ(keys.value("showDeprecated"), "false");

    this->window.reset();
    EXPECT_TRUE(lastLine(logFile).endsWith(QStringLiteral("Program exited normally"))) << lastLine(logFile).toStdString();
}
