// Copy and paste of configuration items, tag files and the template refill
// of the configuration tree view, over a copy of the project fixture.
#include "ChildProcess.h"
#include "ItemTreeTestSupport.h"
#include "ScopedDataFolder.h"
#include "ViewTestSupport.h"
#include "XvfbChild.h"

#include <items/ConfigurationItem.h>
#include <manager/ConfigurationManager.h>
#include <models/DeviceTableModel.h>
#include <models/TagListModel.h>
#include <models/TreeModelConfiguration.h>
#include <models/TreeModelTemplates.h>
#include <params/ParamsModel.h>
#include <definitions/TreeItemConfig.h>
#include <tables/DeviceTable.h>
#include <tags/TagFiles.h>
#include <views/TreeViewConfiguration.h>

#include <ExtQVariant.h>
#include <JsonTree.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Both macros must expand to string literals: the "/project" part is joined to the first one at
// compile time.
const QString kFixture = QStringLiteral(SCADA_TEST_DATA_DIR "/project");
const QString kPython = QStringLiteral(SCADA_PYTHON);
// Name of the environment variable that tells a child process from the normal run. Its presence
// alone counts, whatever its value.
const char kChildMarker[] = "SCADA_XCB_TREE_CLIPBOARD_CHILD";

bool isChild()
{
    return qEnvironmentVariableIsSet(kChildMarker);
}

// Copies files with their relative paths, so "from/a/b.yaml" lands in "to/a/b.yaml". The walk
// lists files alone, which means an empty folder is not recreated. The function returns void
// because the ASSERT macros need that.
void copyFolder(const QString& from, const QString& to)
{
    QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        const QString target = to + QLatin1Char('/') + QDir(from).relativeFilePath(source);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(target).absolutePath()));
        ASSERT_TRUE(QFile::copy(source, target)) << source.toStdString();
    }
}

// Reads copied text back into a document so that tests can look at single values. A parse failure
// is reported with EXPECT, since ASSERT cannot be used in a function that returns a value; the
// caller then still gets a document and goes on.
ExtQVariant parseYaml(const QString& text)
{
    QByteArray bytes = text.toUtf8();
    bytes.append('\0');
    bytes.append('\0');
    JsonTree tree;
    EXPECT_TRUE(tree.parseText(bytes.constData()));
    ExtQVariant document;
    document.assignFromJsonTree(tree);
    return document;
}

// Every key of the document, at any depth.
void collectKeys(const ExtQVariant& node, QStringList& out)
{
    // Goes depth first through map values and list items. A key that occurs in several places is
    // listed each time, which does not matter to the contains() checks made on the result.
    for (const QString& key : node.keys()) {
        out << key;
        collectKeys(node.value(key), out);
    }
    for (const ExtQVariant& item : node.itemList)
        collectKeys(item, out);
}

// The document without the item of the id path's last step and without the
// slave rows that name it.
void dropItem(ExtQVariant& node, const QString& idPath, const QStringList& steps)
{
    // Each level uses up one step: for plc1, modbus_m, i1, dev8 the first three calls descend and
    // the fourth, with one step left, removes the child. If a step matches no child, nothing is
    // removed.
    if (steps.isEmpty() || node.kind != ExtQVariant::Map)
        return;
    QList<ExtQVariant>& children = node[QStringLiteral("children")].items();
    for (int i = 0; i < children.size(); ++i) {
        if (children[i].value(QStringLiteral("id")).scalarText() != steps.first())
            continue;
        if (steps.size() == 1)
            children.removeAt(i);
        else
            dropItem(children[i], idPath, steps.mid(1));
        // Leaving right after the first match also means that the loop does not go on with an
        // index shifted by removeAt().
        return;
    }
}

// Removes the slave rows in which some cell refers to a table of the given item, in this node and
// all its descendants. The "%" that ends the path in such a reference is part of the comparison,
// so dropping ".../dev8" leaves rows of ".../dev80" alone.
void dropSlaveRows(ExtQVariant& node, const QString& idPath)
{
    if (node.contains(QStringLiteral("table-slave"))) {
        QList<ExtQVariant>& rows = node[QStringLiteral("table-slave")][QStringLiteral("rows")].items();
        // Counting down keeps the indexes still to be visited valid when a row is removed.
        for (int i = rows.size() - 1; i >= 0; --i) {
            for (const ExtQVariant& cell : rows.at(i).itemList) {
                if (cell.scalarText().startsWith(idPath + QLatin1Char('%'))) {
                    rows.removeAt(i);
                    // The inner loop walks the cells of the row that has just been removed, so it
                    // must end here.
                    break;
                }
            }
        }
    }
    if (node.contains(QStringLiteral("children"))) {
        for (ExtQVariant& child : node[QStringLiteral("children")].items())
            dropSlaveRows(child, idPath);
    }
}

// Fixture with two lifetimes. The home folder and the data folder set on it are static and serve
// the whole suite, while the project copy, the manager and the view are made anew for each test.
// Tests may therefore edit and save the project freely without touching the fixture files or one
// another.
class TreeViewConfigurationData : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        home = new QTemporaryDir;
        data = new ScopedDataFolder(home->path());
    }
    static void TearDownTestSuite()
    {
        // The data folder was set up on the path of home, so it is released before that directory
        // is deleted.
        delete data;
        delete home;
        data = nullptr;
        home = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(work.isValid());
        // The order matters from here on: the copy must exist before the manager opens it, and the
        // view needs the manager's model.
        project = work.path() + QStringLiteral("/project");
        copyFolder(kFixture, project);
        manager = openProject();
        ASSERT_TRUE(manager);
        view = std::make_unique<TreeViewConfiguration>();
        view->setModel(model());
        view->setConfigurationManager(manager.get());
    }

    void TearDown() override
    {
        // The view works on the model and the manager through plain pointers, so it is destroyed
        // before the manager that owns them.
        view.reset();
        manager.reset();
    }

    // Opens the project folder in a new, independent manager. SetUp() uses it for the manager
    // under test; tests call it again after saveConfig() to see what really reached the disk.
    std::unique_ptr<ConfigurationManager> openProject()
    {
        auto opened = std::make_unique<ConfigurationManager>();
        // Set before openConfig() so that the answer is in place while the project loads: a
        // request to confirm a deletion gets "no" from here instead of waiting for a person.
        opened->templatesModel()->setDeletionConfirmation([](const QString&, const QStringList&) { return false; });
        EXPECT_TRUE(opened->openConfig(project));
        return opened;
    }

    TreeModelConfiguration* model() const { return manager->configurationModel(); }
    ConfigurationItem* item(const QString& path) const { return model()->baseItem()->findByPath(path); }

    // Makes the item current and checks that the view agrees, because the copy, paste and tag
    // commands take no item argument and work on the current one.
    void select(ConfigurationItem* target)
    {
        ASSERT_NE(target, nullptr);
        view->setCurrentIndex(model()->indexFromItem(target));
        ASSERT_EQ(view->currentItem(), target);
    }

    // Copies through the view's own command and returns the clipboard text. It leaves the copied
    // item selected, so a test that goes on with another item has to select it.
    QString copyOf(ConfigurationItem* target)
    {
        select(target);
        view->doCopy();
        return QApplication::clipboard()->text();
    }

    // Puts the text on the clipboard before pasting, so the outcome does not depend on what was
    // copied last. In pasteText(copyOf(a), b) the copy has finished before b is selected.
    void pasteText(const QString& text, ConfigurationItem* target)
    {
        QApplication::clipboard()->setText(text);
        select(target);
        view->doPaste();
    }

    // Takes the "configuration" part alone, so other parts of the model's document have no
    // influence on the before and after comparisons.
    ExtQVariant configurationDocument() const
    {
        ExtQVariant document;
        model()->toDocument(document);
        return document.value(QStringLiteral("configuration"));
    }

    // An archiver device with both passwords set, below plc1.
    ConfigurationItem* addArchiver()
    {
        // Builds the chain protocol, interface, device, whose kinds are 2, 3 and 4. Each level is
        // inserted below the previous one, so the order cannot change.
        ConfigurationItem* plc = item("/plc1");
        ConfigurationItem* protocol = model()->insertItem("archiver_s", 2, plc);
        protocol->setupNew("archiver_s", "archiver", "archiver_s");
        ConfigurationItem* line = model()->insertItem("archiver_s", 3, protocol);
        line->setupNew("i1", "i1", "archiver_s");
        ConfigurationItem* device = model()->insertItem("archiver_s", 4, line);
        device->setupNew("a1", "a1", "archiver_s");
        // A missing parameter model fails the test here without a crash; the function has to
        // return a value, which rules out ASSERT.
        EXPECT_NE(device->paramsModel(), nullptr);
        if (device->paramsModel()) {
            device->paramsModel()->setValue("main_password", "pw-main-secret");
            device->paramsModel()->setValue("resv_password", "pw-resv-secret");
        }
        return device;
    }

    inline static QTemporaryDir* home = nullptr;
    inline static ScopedDataFolder* data = nullptr;

    QTemporaryDir work;
    QString project;
    std::unique_ptr<ConfigurationManager> manager;
    std::unique_ptr<TreeViewConfiguration> view;
};

// --- copy and paste -------------------------------------------------------------------

TEST_F(TreeViewConfigurationData, CopyGivesTheSubtreeWithKindAndWithoutPasswords)
{
    ConfigurationItem* plc = item("/plc1");
    ASSERT_NE(plc->paramsModel(), nullptr);
    plc->paramsModel()->setValue("configFtpPass", "ftp-secret");
    ConfigurationItem* archiver = addArchiver();
    // Counter-check: the plain export does contain all three secrets. Without it, their absence
    // from the copied text could simply mean that they had not been set.
    ExtQVariant plain;
    plc->exportToVariant(plain, false, false, true);
    QString plainText;
    plain.writeText(plainText, false, 0);
    ASSERT_TRUE(plainText.contains("ftp-secret") && plainText.contains("pw-main-secret")
                && plainText.contains("pw-resv-secret"))
        << "the item export itself carries them";

    const QString text = copyOf(plc);
    for (const char* secret : {"ftp-secret", "pw-main-secret", "pw-resv-secret"})
        EXPECT_FALSE(text.contains(QLatin1String(secret))) << secret;
    const ExtQVariant document = parseYaml(text);
    EXPECT_EQ(document.value("_config").scalar.toInt(), 1);
    EXPECT_EQ(document.value("id").scalarText(), QStringLiteral("plc1"));
    // The values were looked for in the text above; here the parameter names must be gone too, at
    // whatever depth they might stand.
    QStringList keys;
    collectKeys(document, keys);
    for (const char* key : {"configFtpPass", "main_password", "resv_password"})
        EXPECT_FALSE(keys.contains(QLatin1String(key))) << key;
    EXPECT_TRUE(keys.contains("table-master") && keys.contains("table-slave"));
    // Children at every level carry their kind.
    const ExtQVariant protocol = document.value("children").itemList.value(0);
    EXPECT_EQ(protocol.value("_config").scalar.toInt(), 2);
    EXPECT_EQ(protocol.value("children").itemList.value(0).value("_config").scalar.toInt(), 3);
    // The rest of the parameters stay.
    EXPECT_EQ(document.value("params").memberMap.size(), plain.value("params").memberMap.size());

    // A paste gets the defaults back.
    pasteText(copyOf(archiver), archiver->parent());
    // The archiver was the one child of its interface, so the pasted device is at index 1. Its id
    // follows from a1: the number goes up to a2.
    ConfigurationItem* pasted = archiver->parent()->children().value(1);
    ASSERT_NE(pasted, nullptr);
    EXPECT_EQ(pasted->id(), QStringLiteral("a2"));
    EXPECT_EQ(pasted->paramsModel()->value("main_password"),
              archiver->definition()->paramsDefinition->defaultValue("main_password"));
    // Guards the comparison above: if the default happened to equal the secret, that check would
    // pass even for a leaked password.
    EXPECT_NE(pasted->paramsModel()->value("main_password").toString(), QStringLiteral("pw-main-secret"));
}

TEST_F(TreeViewConfigurationData, PastedDeviceTakesTheNextNumberAndTheProjectReloads)
{
    // The interface holds dev7, dev3 (both on templates) and a device with
    // its own tables.
    ConfigurationItem* line = item("/plc1/modbus_m/i1");
    auto rename = [this](const QString& path, const QString& id) {
        ASSERT_TRUE(model()->setData(model()->indexFromItem(item(path)), id, Qt::EditRole));
    };
    // dev3 gives up its id first, because dev2 takes it in the next step. Afterwards dev1 is dev7,
    // dev2 is dev3 and the old dev3 is "spare".
    rename("/plc1/modbus_m/i1/dev3", "spare");
    rename("/plc1/modbus_m/i1/dev2", "dev3");
    rename("/plc1/modbus_m/i1/dev1", "dev7");
    ASSERT_EQ(childIds(line), (QStringList{"dev7", "dev3", "spare"}));
    const ExtQVariant before = configurationDocument();

    const QString text = copyOf(item("/plc1/modbus_m/i1/dev3"));
    pasteText(text, line);
    // The number comes from the highest one among the siblings, not from the copied device or the
    // first gap: 7 is the highest, so a copy of dev3 becomes dev8 and not dev4.
    ASSERT_EQ(childIds(line), (QStringList{"dev7", "dev3", "spare", "dev8"}));

    // The new device is dev3 under another id.
    ExtQVariant original;
    ExtQVariant copy;
    item("/plc1/modbus_m/i1/dev3")->exportToVariant(original, false, true, false);
    item("/plc1/modbus_m/i1/dev8")->exportToVariant(copy, false, true, false);
    // The id and the script id are blanked on both sides because they belong to one device;
    // everything else has to be equal.
    for (ExtQVariant* record : {&original, &copy}) {
        (*record)["id"] = ExtQVariant();
        (*record)["script"]["scriptId"] = ExtQVariant();
    }
    EXPECT_TRUE(original == copy);

    // Saved and opened again: the same tree, which is the old one plus the new device.
    ASSERT_TRUE(manager->saveConfig());
    // Taken after the save, so that the state in memory and the state read back by the second
    // manager can be compared directly.
    const ExtQVariant after = configurationDocument();
    std::unique_ptr<ConfigurationManager> reopened = openProject();
    ExtQVariant reloaded;
    reopened->configurationModel()->toDocument(reloaded);
    EXPECT_TRUE(reloaded.value("configuration") == after);

    // Works backwards from the result: once dev8 and the slave rows that refer to it are taken
    // out, the text must equal the one from before the paste. This catches side effects on other
    // items, and comparing text makes a difference readable in the test output.
    ExtQVariant without = after;
    dropItem(without, "/plc1/modbus_m/i1/dev8", {"plc1", "modbus_m", "i1", "dev8"});
    dropSlaveRows(without, "/plc1/modbus_m/i1/dev8");
    QString expectedText;
    QString actualText;
    before.writeText(expectedText, false, 0);
    without.writeText(actualText, false, 0);
    EXPECT_EQ(actualText.toStdString(), expectedText.toStdString());
}

TEST_F(TreeViewConfigurationData, PasteOnADeviceGoesToItsInterfaceAndRebuildsTheTagList)
{
    ConfigurationItem* plc = item("/plc1");
    // Lists the controller's tags as "<device>#<signal>". It reads the table anew on each call, so
    // calling it before and after the paste shows the change.
    auto tagKeys = [plc] {
        const DeviceTable* table = plc->attached<TagListModel>()->deviceTable();
        const int device = table->columnIndex("id_device");
        const int signal = table->columnIndex("id_signal");
        QStringList keys;
        for (const DeviceTableRowPtr& row : table->rows())
            keys << row->value(device).scalar.toString() + "#" + row->value(signal).scalar.toString();
        return keys;
    };
    // Brings the tag list to a known state once. There is no such call after the paste, so the
    // dev4 keys found later show that the paste itself rebuilt the list.
    model()->refreshAllDeviceLists(plc);
    ASSERT_TRUE(tagKeys().contains("/plc1/modbus_m/i1/dev1%table-master#trip"));

    pasteText(copyOf(item("/plc1/modbus_m/i1/dev1")), item("/plc1/modbus_m/i1/dev2"));
    ASSERT_EQ(childIds(item("/plc1/modbus_m/i1")), (QStringList{"dev1", "dev2", "dev3", "dev4"}));
    // The same template object is expected, not an equal one: the pasted device is linked to the
    // template by which dev1 gets its rows.
    EXPECT_EQ(item("/plc1/modbus_m/i1/dev4")->templateItem(), item("/plc1/modbus_m/i1/dev1")->templateItem());
    const QStringList keys = tagKeys();
    EXPECT_TRUE(keys.contains("/plc1/modbus_m/i1/dev4%table-master#trip")) << keys.join(", ").toStdString();
    EXPECT_TRUE(keys.contains("/plc1/modbus_m/i1/dev4%table-master#ready")) << keys.join(", ").toStdString();
}

TEST_F(TreeViewConfigurationData, RefusedPastesChangeNothing)
{
    struct Case
    {
        const char* what;
        const char* copied;
        const char* target;
        QString text; // used instead of a copy when not empty
    };
    // The cases run one after another on the same project, which works because each must leave it
    // unchanged. In the last one the part before the zero byte would read as a device by itself,
    // so the text must be refused as a whole and not cut at the zero.
    const Case cases[] = {
        {"an id without digits that the parent has", "/plc1/modbus_m", "/plc1", {}},
        {"a modbus device on an IEC 104 interface", "/plc1/modbus_m/i1/dev3", "/plc1/IEC104_s/i1", {}},
        {"a modbus device on another family's device", "/plc1/modbus_m/i1/dev3", "/plc1/IEC104_s/i1/d1", {}},
        {"an empty text", nullptr, "/plc1/modbus_m/i1", QStringLiteral("")},
        {"a list", nullptr, "/plc1/modbus_m/i1", QStringLiteral("- 1\n- 2\n")},
        {"a zero byte", nullptr, "/plc1/modbus_m/i1", QStringLiteral("_config: 4\nid: dev9\n") + QChar(0) + "x: 1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The choice depends on copied being null and not on the text, so the empty text really is
        // pasted as an empty text.
        const QString text = c.copied ? copyOf(item(QLatin1String(c.copied))) : c.text;
        QString before;
        configurationDocument().writeText(before, false, 0);
        pasteText(text, item(QLatin1String(c.target)));
        QString after;
        configurationDocument().writeText(after, false, 0);
        EXPECT_EQ(after.toStdString(), before.toStdString());
    }
}

// A device with its own tables is not taken by an interface (nor, through
// it, by a device): the refusal says why, once, at severity 4.
TEST_F(TreeViewConfigurationData, RefusedOwnTableDeviceTellsWhy)
{
    const QString text = copyOf(item("/plc1/modbus_m/i1/dev3"));
    // Makes sure that dev3 is copied as a device with its own tables; otherwise the refusals below
    // would have another cause.
    ASSERT_TRUE(text.contains("device: _")) << text.toStdString();
    // Both targets must give the same message, naming the interface: a paste on dev2 is passed on
    // to the interface that holds it.
    for (const char* target : {"/plc1/modbus_m/i1", "/plc1/modbus_m/i1/dev2"}) {
        SCOPED_TRACE(target);
        QList<QPair<QString, int>> told;
        const QMetaObject::Connection connection = QObject::connect(
            model(), &TreeModelConfiguration::Message,
            [&told](const QString& text, const QString&, int severity) { told.append({text, severity}); });
        QString before;
        configurationDocument().writeText(before, false, 0);
        pasteText(text, item(QLatin1String(target)));
        // The lambda refers to told, which lives for one pass of the loop, so the connection must
        // not outlast it.
        QObject::disconnect(connection);
        QString after;
        configurationDocument().writeText(after, false, 0);
        EXPECT_EQ(after.toStdString(), before.toStdString());
        ASSERT_EQ(told.size(), 1);
        EXPECT_EQ(told.at(0).second, 4);
        EXPECT_EQ(told.at(0).first,
                  QStringLiteral("Device dev3 carries its own tables (\"-confTpl\"): it cannot be pasted onto "
                                 "interface /plc1/modbus_m/i1."));
    }
    // Other refusals stay silent here.
    int others = 0;
    const QMetaObject::Connection connection =
        QObject::connect(model(), &TreeModelConfiguration::Message, [&others] { ++others; });
    // dev1 rests on a template, so this paste is refused because of the protocol family and not
    // because of own tables. The counter must stay at 0.
    pasteText(copyOf(item("/plc1/modbus_m/i1/dev1")), item("/plc1/IEC104_s/i1"));
    QObject::disconnect(connection);
    EXPECT_EQ(others, 0);
}

TEST_F(TreeViewConfigurationData, PastedTopItemsKeepTheProjectLoadable)
{
    // Global declarations without their "plc" mark get it; controllers
    // without their "plc" variant or marked as global declarations, and
    // items whose id is no text (it would stay empty, twice), are refused.
    pasteText(QStringLiteral("_config: 8\nid: g1\ntitle: G\n"), item("/plc1"));
    // Three controllers to be refused: plc5 has no "plc" entry, plc6 has a "device" entry in its
    // place, and plc7 is marked as a global declaration.
    pasteText(QStringLiteral("_config: 1\nid: plc5\n"), item("/plc1"));
    pasteText(QStringLiteral("_config: 1\nid: plc6\ndevice: _\n"), item("/plc1"));
    pasteText(QStringLiteral("_config: 1\nid: plc7\nplc: globalDeclarations\n"), item("/plc1"));
    for (int i = 0; i < 2; ++i) {
        pasteText(QStringLiteral("_config: 1\nplc: plc\nid: {pid: main}\n"), item("/plc1"));
        pasteText(QStringLiteral("_config: 8\nid: [a, b]\n"), item("/plc1"));
    }
    // Of all the pasted texts g1 alone has arrived, and at the top level, although plc1 was the
    // selected item.
    ASSERT_EQ(childIds(model()->baseItem()), (QStringList{"plc1", "plc2", "global", "g1"}));
    EXPECT_EQ(item("/g1")->value("plc").toString(), QStringLiteral("globalDeclarations"));

    // Saving and opening again shows that the added item can be read back, with the same ids in
    // the same order and an equal document.
    ASSERT_TRUE(manager->saveConfig());
    const ExtQVariant saved = configurationDocument();
    std::unique_ptr<ConfigurationManager> reopened = openProject();
    EXPECT_EQ(childIds(reopened->configurationModel()->baseItem()), (QStringList{"plc1", "plc2", "global", "g1"}));
    ExtQVariant reloaded;
    reopened->configurationModel()->toDocument(reloaded);
    EXPECT_TRUE(reloaded.value("configuration") == saved);
}

// --- tag files ------------------------------------------------------------------------

TEST_F(TreeViewConfigurationData, ExportTagsWritesTheSlaveTableOrReportsTheFailure)
{
    ScopedPrompts prompts;
    const QString file = work.path() + QStringLiteral("/tags.any");
    // Each file dialog takes the next path from this list; when the list is empty, the dialog
    // counts as cancelled.
    prompts.paths << file;
    select(item("/plc1/IEC104_s/i1/d1"));
    view->ExportTags();
    ASSERT_EQ(prompts.choices.size(), 1);
    EXPECT_TRUE(prompts.choices.at(0).save);
    EXPECT_EQ(prompts.choices.at(0).title, QStringLiteral("Save File"));
    EXPECT_EQ(prompts.choices.at(0).filter, QStringLiteral("YAML (*.yaml)"));
    EXPECT_TRUE(prompts.boxes.isEmpty());
    ExtQVariant written;
    // Loaded from exactly the chosen path: the name "tags.any" is kept, with no ending from the
    // filter added.
    ASSERT_TRUE(written.load(file, ExtQVariant::Yaml));
    ASSERT_EQ(written.itemList.size(), 2) << "rows with addresses 100 and 101";
    EXPECT_EQ(written.itemList.at(0).value("name").scalarText(), QStringLiteral("trip"));
    EXPECT_EQ(written.itemList.at(1).value("address").scalar.toInt(), 101);

    // Into a folder: the critical box, and the folder stays.
    ASSERT_TRUE(QDir(work.path()).mkdir("taken.yaml"));
    prompts.paths << work.path() + QStringLiteral("/taken.yaml");
    view->ExportTags();
    ASSERT_EQ(prompts.boxes.size(), 1);
    EXPECT_EQ(prompts.boxes.at(0).icon, QMessageBox::Critical);
    EXPECT_EQ(prompts.boxes.at(0).title, QStringLiteral("QEL-ZOD export operation"));
    EXPECT_EQ(prompts.boxes.at(0).text, QStringLiteral("Error write file"));
    EXPECT_TRUE(QFileInfo(work.path() + QStringLiteral("/taken.yaml")).isDir());

    // Cancelled, or not a device with a slave table: nothing is asked or written.
    view->ExportTags();
    select(item("/plc1/modbus_m/i1/dev3"));
    view->ExportTags();
    // Four calls but three dialogs: the good export, the one onto the folder and the cancelled
    // one. The fourth call, on dev3, ends before a dialog is opened.
    EXPECT_EQ(prompts.choices.size(), 3);
    EXPECT_EQ(prompts.boxes.size(), 1);
}

TEST_F(TreeViewConfigurationData, ImportTagsAppendsToTheMasterTable)
{
    ScopedPrompts prompts;
    ConfigurationItem* dev3 = item("/plc1/modbus_m/i1/dev3");
    DeviceTableModel* master = dev3->tableModel(0);
    ASSERT_NE(master, nullptr);
    // Kept to show later that the import leaves the existing rows as they were.
    const ExtQVariant before = master->exportToVariant(true);

    const QString file = work.path() + QStringLiteral("/tags.txt");
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    // Two entries that exercise different rules: "door" is already taken in the table and has to
    // be renamed, while the second has _use false and has to be left out.
    out.write("- {_use: true, name: door, comment: again, address: 7, ext_type: bool, access_mode: 0}\n"
              "- {_use: false, name: x, comment: skipped, address: 8, ext_type: float64, access_mode: 0}\n");
    out.close();

    // The first import gets the missing file and the second the real one.
    prompts.paths << work.path() + QStringLiteral("/missing.yaml") << file;
    select(dev3);
    view->ImportTags();
    EXPECT_EQ(master->table.rowCount(), 2) << "a file that does not load imports nothing";
    view->ImportTags();
    ASSERT_EQ(prompts.choices.size(), 2);
    EXPECT_FALSE(prompts.choices.at(1).save);
    EXPECT_EQ(prompts.choices.at(1).title, QStringLiteral("Open File"));
    EXPECT_EQ(prompts.choices.at(1).filter, QStringLiteral("YAML (*.yaml)"));
    // Two rows plus the one entry marked for use make 3. The clash of names is solved with a
    // suffix, so "door" arrives as "door_1".
    ASSERT_EQ(master->table.rowCount(), 3);
    EXPECT_EQ(master->table.row(2)->valueByName("name").scalarText(), QStringLiteral("door_1"));
    EXPECT_EQ(master->table.row(2)->valueByName("comment").scalarText(), QStringLiteral("again"));
    const ExtQVariant after = master->exportToVariant(true);
    EXPECT_TRUE(after.value("rows").itemList.mid(0, 2) == before.value("rows").itemList);

    // A device without a master table is left alone.
    select(item("/plc1/IEC104_s/i1/d1"));
    view->ImportTags();
    // Still the two dialogs from before: without a master table the command ends before it asks
    // for a file.
    EXPECT_EQ(prompts.choices.size(), 2);
}

// --- fill from template ---------------------------------------------------------------

TEST_F(TreeViewConfigurationData, FillFromTemplateWithoutTemplateOnlyTellsSo)
{
    ScopedPrompts prompts;
    ConfigurationItem* dev3 = item("/plc1/modbus_m/i1/dev3");
    // The whole configuration is compared, so a change to another item would be noticed as well.
    QString before;
    configurationDocument().writeText(before, false, 0);
    select(dev3);
    view->fillFromTemplate();
    ASSERT_EQ(prompts.boxes.size(), 1);
    EXPECT_EQ(prompts.boxes.at(0).icon, QMessageBox::Information);
    EXPECT_EQ(prompts.boxes.at(0).title, QStringLiteral("Fill from template"));
    EXPECT_EQ(prompts.boxes.at(0).text, QStringLiteral("This device has no template."));
    QString after;
    configurationDocument().writeText(after, false, 0);
    EXPECT_EQ(after.toStdString(), before.toStdString());
}

TEST_F(TreeViewConfigurationData, FillFromTemplateRestoresTheTemplateRowsOnYesOnly)
{
    ConfigurationItem* dev1 = item("/plc1/modbus_m/i1/dev1");
    DeviceTableModel* master = dev1->tableModel(0);
    ASSERT_NE(master, nullptr);
    DeviceTable& table = master->table;
    ASSERT_EQ(table.rowCount(), 2);
    const int comment = table.columnIndex("comment");
    const int name = table.columnIndex("name");
    const int use = table.columnIndex("_use");
    // The test needs one column of each sort. "_use" is primary, so its value belongs to the
    // device and outlives the refill; "comment" is not, so it comes from the template until the
    // device sets a value of its own.
    ASSERT_TRUE(table.isPrimaryColumn(use));
    ASSERT_FALSE(table.isPrimaryColumn(comment));
    ASSERT_FALSE(table.row(0)->hasValue(comment)) << "inherited from the template";
    // Sorted here and again after the refill, because the order of the restored rows is not part
    // of what is tested.
    QStringList inherited{table.row(0)->value(comment).scalarText(), table.row(1)->value(comment).scalarText()};
    inherited.sort();
    ASSERT_TRUE(inherited.at(1).endsWith("Trip")) << inherited.at(1).toStdString();

    // User edits: a comment, the primary "_use", a row of the instance
    // only, a template row gone.
    table.row(0)->setValue(comment, ExtQVariant("edited"));
    table.row(0)->setValue(use, ExtQVariant(false));
    // With the template's second row gone and a row of the device's own added, the table again has
    // two rows. The row count alone therefore proves nothing, and the names are compared below.
    table.removeRows(1, 1, false);
    DeviceTableRowPtr own = table.insertRow(-1);
    own->setValue(name, ExtQVariant("instance_only"));
    own->setValue(comment, ExtQVariant("mine"));
    QString edited;
    configurationDocument().writeText(edited, false, 0);

    // No is the standing answer for the first call, which must leave the edited state untouched.
    ScopedPrompts prompts(QMessageBox::No);
    select(dev1);
    view->fillFromTemplate();
    ASSERT_EQ(prompts.boxes.size(), 1);
    const UserPrompts::Box question = prompts.boxes.at(0);
    EXPECT_EQ(question.title, QStringLiteral("Fill from template"));
    EXPECT_EQ(question.text, QStringLiteral("All table data of device \"Feeder relay\" will be replaced by data "
                                            "from its template.\nAll user edits and rows added directly in the "
                                            "instance will be lost.\n\nContinue?"));
    EXPECT_EQ(question.buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(question.defaultButton, QMessageBox::No);
    QString afterNo;
    configurationDocument().writeText(afterNo, false, 0);
    EXPECT_EQ(afterNo.toStdString(), edited.toStdString());

    // Queued for the next question, so the second call is the one that really refills.
    prompts.answers << QMessageBox::Yes;
    // Created after the declined call, so resets are counted for the accepted one alone.
    QSignalSpy resets(master, &QAbstractItemModel::modelReset);
    view->fillFromTemplate();
    EXPECT_GE(resets.count(), 1);
    QStringList names;
    QStringList comments;
    for (const DeviceTableRowPtr& row : table.rows()) {
        names << row->value(name).scalarText();
        comments << row->value(comment).scalarText();
        // The comment must be inherited again. A refill that copied the template's text into the
        // cell would show the same value but cut the device off from later template changes.
        EXPECT_FALSE(row->hasValue(comment));
    }
    EXPECT_EQ(names.size(), 2);
    const int trip = names.indexOf("trip");
    ASSERT_GE(trip, 0);
    // The edited row 0 was "trip". Its _use was set to false before the refill and has to stay
    // false, although its comment is back to the template's.
    EXPECT_EQ(table.row(trip)->value(use).scalar, QVariant(false)) << "primary cells stay";
    names.sort();
    EXPECT_EQ(names, (QStringList{"ready", "trip"}));
    comments.sort();
    EXPECT_EQ(comments, inherited);
    EXPECT_TRUE(dev1->pendingChange());
}

// A template of a slave protocol supplies no table: the device's tables
// (signals mirroring the controller's masters, its own tags) keep every
// cell and row. Tables fed by the template refill (the test above).
TEST_F(TreeViewConfigurationData, FillFromTemplateLeavesTablesWithoutTemplateAlone)
{
    ConfigurationItem* a1 = addArchiver();
    TreeModelTemplates* templates = manager->templatesModel();
    // Builds a matching template by hand: a protocol node with one device "arch" below it. The
    // archiver is then tied to it by that id in its "device" value, and the refresh resolves the
    // link.
    ConfigurationItem* node = templates->insertItem("archiver_s-template", TreeItemConfig::KindProtocol, nullptr);
    node->setupNew("archiver_s", "archiver_s", "archiver_s");
    ConfigurationItem* templ = templates->insertItem("archiver_s-template", TreeItemConfig::KindDevice, node);
    templ->setupNew("arch", "arch", "archiver_s");
    a1->setValue("device", "arch");
    model()->refreshAllDeviceLists();
    // Without this link the command would stop at the message that there is no template, and
    // unchanged tables would prove nothing.
    ASSERT_EQ(a1->templateItem(), templ);

    DeviceTable& slave = a1->tableModel(TreeItemConfig::Slave)->table;
    DeviceTable& soft = a1->tableModel(TreeItemConfig::Soft)->table;
    // The loop below would do nothing on an empty table, and the test would then compare less than
    // it claims.
    ASSERT_GT(slave.rowCount(), 0);
    for (int i = 0; i < slave.rowCount(); ++i) {
        // Gives each row a comment of its own, such as "slave 0" and "slave 1", so that cleared,
        // replaced or reordered rows show up in the text.
        slave.row(i)->setValueByName("comment", ExtQVariant(QStringLiteral("slave %1").arg(i)));
        slave.row(i)->setValueByName("db_save_archive", ExtQVariant(true));
    }
    DeviceTableRowPtr tag = soft.insertRow(-1);
    tag->setValueByName("name", ExtQVariant("t1"));
    tag->setValueByName("comment", ExtQVariant("mine"));
    tag->setValueByName("tag_type", ExtQVariant(2));
    // Writes both tables into one string; calling it again after the refill gives the comparison
    // value.
    auto tables = [&] {
        QString text;
        slave.exportToVariant().writeText(text, false, 0);
        soft.exportToVariant().writeText(text, false, 0);
        return text.toStdString();
    };
    const std::string before = tables();

    ScopedPrompts prompts(QMessageBox::Yes);
    select(a1);
    view->fillFromTemplate();
    // The question was asked and answered with Yes, so the refill did run and the tables were not
    // spared by a refusal.
    ASSERT_EQ(prompts.boxes.size(), 1);
    EXPECT_EQ(tables(), before);
}

// --- the real clipboard ---------------------------------------------------------------

TEST_F(TreeViewConfigurationData, RealClipboardThroughAnXServer)
{
    // Keeps a child from starting a further child, whatever test filter it runs with.
    if (isChild())
        GTEST_SKIP() << "the child runs only its own part";
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty())
        GTEST_SKIP() << "Xvfb or xclip is not installed; the real clipboard is not tested";
    const XvfbChildOutcome child =
        runOnXvfb(QStringLiteral("TreeViewConfigurationDataChild.*"), QString::fromLatin1(kChildMarker));
    ASSERT_TRUE(child.error.isEmpty()) << child.error.toStdString() << child.output.toStdString();
    EXPECT_EQ(child.exitCode, 0) << child.output.toStdString();
    // An exit code of 0 is not enough, because skipped tests give it too. Exactly one passed test
    // shows that the child did its part.
    EXPECT_TRUE(child.output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << child.output.toStdString();
}

// A suite name of its own lets the parent pick this test with a filter, while the set-up of the
// base fixture is reused unchanged.
class TreeViewConfigurationDataChild : public TreeViewConfigurationData
{
};

// Waits with the event loop running. The copied text belongs to this process, and xclip gets it by
// asking for it, so a blocking wait would leave the request unanswered until the time ran out.
// Gives false after 15 seconds.
bool waitForExit(QProcess& process)
{
    return QTest::qWaitFor([&process] { return process.state() == QProcess::NotRunning; }, 15000);
}

TEST_F(TreeViewConfigurationDataChild, CopyToXclipAndPasteFromIt)
{
    if (!isChild())
        GTEST_SKIP() << "runs as the child of TreeViewConfigurationData.RealClipboardThroughAnXServer";
    // On another platform plugin the clipboard could stay inside the process, and the exchange
    // with xclip would not be tested.
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    const QString xclip = QStandardPaths::findExecutable(QStringLiteral("xclip"));
    ConfigurationItem* plc = item("/plc1");
    plc->paramsModel()->setValue("configFtpPass", "ftp-secret");
    select(plc);
    view->doCopy();

    QProcess reader;
    reader.start(xclip, {"-o", "-selection", "clipboard"});
    ASSERT_TRUE(reader.waitForStarted(10000));
    ASSERT_TRUE(waitForExit(reader));
    ASSERT_EQ(reader.exitCode(), 0) << reader.readAllStandardError().toStdString();
    const QByteArray text = reader.readAllStandardOutput();
    const QString file = work.path() + QStringLiteral("/clipboard.yaml");
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(text);
    out.close();
    // The copied text is read by a second YAML parser, so the check does not rest on the project's
    // own reader. The script searches the whole document for the password's key, at any depth, and
    // prints a short JSON summary.
    const ProcessOutcome parsed = runProcess(
        kPython, {"-c",
                  "import json, sys, yaml\n"
                  "d = yaml.safe_load(open(sys.argv[1], encoding='utf-8'))\n"
                  "print(json.dumps({'config': d['_config'], 'id': d['id'],\n"
                  "                  'ftp': 'configFtpPass' in json.dumps(d), 'children': len(d['children'])}))\n",
                  file});
    ASSERT_EQ(parsed.exitCode, 0) << parsed.err.toStdString() << text.toStdString();
    const QJsonObject result = QJsonDocument::fromJson(parsed.out).object();
    EXPECT_EQ(result.value("config").toInt(), 1);
    EXPECT_EQ(result.value("id").toString(), QStringLiteral("plc1"));
    EXPECT_FALSE(result.value("ftp").toBool());
    EXPECT_GT(result.value("children").toInt(), 0);
    EXPECT_FALSE(text.contains("ftp-secret"));

    // Text put by another program pastes.
    ExtQVariant device;
    // Exported directly and not through doCopy(), so the text can reach this process's clipboard
    // through xclip alone.
    item("/plc1/modbus_m/i1/dev2")->exportToVariant(device, false, false, true);
    QString deviceText;
    device.writeText(deviceText, false, 0);
    QProcess owner;
    // With -quiet, xclip stays in the foreground. This process object then remains the owner of
    // the selection and can be ended below.
    owner.start(xclip, {"-selection", "clipboard", "-quiet", "-i"});
    ASSERT_TRUE(owner.waitForStarted(10000));
    owner.write(deviceText.toUtf8());
    // xclip reads its input to the end before it offers the text, so the channel has to be closed.
    owner.closeWriteChannel();
    // The selection changes hands some time after the write, hence the polling. Pasting earlier
    // could still use the text copied above.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::clipboard()->text() == deviceText; }, 15000));
    select(item("/plc1/modbus_m/i1"));
    view->doPaste();
    EXPECT_EQ(childIds(item("/plc1/modbus_m/i1")), (QStringList{"dev1", "dev2", "dev3", "dev4"}));
    // Ended after the paste, not before: xclip hands out the text on request, and the selection is
    // lost when it exits.
    owner.kill();
    owner.waitForFinished(10000);
}

} // namespace
