/*
 * Runs a TreeModelTemplates against a temporary devices folder: it checks which protocols get a
 * node, how template files are loaded, ordered and converted, and what a save writes, refuses or
 * offers to delete. Templates are files in a folder named after their protocol, and
 * templateOrders.yaml beside those folders holds their order. A test writes files, calls
 * loadTemplates, changes items and saves; the load also tells the model its folder, so it comes
 * before a save even when there is nothing to read. Unlike a refused save, a failure here concerns
 * single files: the other templates are still written. A model tester watches the model
 * throughout, and its complaints are judged in TearDown.
 */
#include "ShippedManager.h"
#include "ItemTreeTestSupport.h"
#include "TestFixtures.h"
#include "YamlCanonical.h"

#include <items/ConfigurationItem.h>
#include <manager/ConfigurationManager.h>
#include <models/TreeModelTemplates.h>
#include <registry/TreeItemConfigManager.h>

#include <QAbstractItemModelTester>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <memory>
#include <tuple>
#include <vector>

namespace {

// A message handler is a plain function and can't capture the fixture, so this pointer leads it to
// the list of the running test. It is null while no handler of ours is installed.
QStringList* testerSink = nullptr;

// Keeps what the model tester reports as a warning or worse. Messages of other categories are
// dropped while this handler is installed. The category is checked for null before it is turned
// into a string.
void collectTesterMessages(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (testerSink && context.category && QLatin1String(context.category) == QLatin1String("qt.modeltest")
        && type != QtDebugMsg && type != QtInfoMsg)
        testerSink->append(text);
}

// One emission of the model's Message signal. Severity 6 is the notice that a load starts, 4 the
// renaming of clashing tags, and 3 a file that could not be read, written or deleted.
struct Report
{
    QString message;
    QString extra;
    int severity;
};

// Gives each test its own project folder and a model built from the manager's protocol
// definitions.
class TemplatesModelTest : public ShippedManagerTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(project.isValid());
        // Only the path is set, with the closing "/" that path() relies on. The folder itself
        // appears when writeFile or a save makes it.
        devices = project.filePath(QStringLiteral("devices")) + QLatin1Char('/');
        model = makeModel(manager->protocolDefinitions());
    }

    void TearDown() override
    {
        // The order matters: the tester watches the model and goes first, and the handler stays in
        // place until the model is gone, so complaints made during the destruction are still
        // collected for the check below.
        tester.reset();
        model.reset();
        qInstallMessageHandler(previousHandler);
        testerSink = nullptr;
        EXPECT_TRUE(testerMessages.isEmpty()) << testerMessages.join("\n").toStdString();
    }

    // Builds a model with its tester. It serves SetUp as well as tests that need other definitions
    // or a fresh model in the middle of their run.
    std::unique_ptr<TreeModelTemplates> makeModel(const ExtQVariant& definitions)
    {
        // The caller is about to replace the current model, which the old tester still watches.
        tester.reset();
        auto made = std::make_unique<TreeModelTemplates>(nullptr, nullptr);
        made->definitions = manager->itemConfigManager();
        made->columnTitles = QStringList{QStringLiteral("id"), QStringLiteral("title")};
        made->addProtocols(definitions);
        QObject::connect(made.get(), &TreeModelTemplates::Message,
                         [this](const QString& message, const QString& extra, int severity) {
                             reports.push_back({message, extra, severity});
                         });
        // Installed once per test. A second installation would store our own handler as the
        // previous one, and TearDown would then put that back.
        if (!testerSink) {
            testerSink = &testerMessages;
            previousHandler = qInstallMessageHandler(collectTesterMessages);
        }
        // In warning mode the tester logs what it finds instead of ending the process, so a
        // violation arrives in testerMessages and the test runs on.
        tester = std::make_unique<QAbstractItemModelTester>(made.get(),
                                                             QAbstractItemModelTester::FailureReportingMode::Warning);
        return made;
    }

    QString path(const QString& relative) const { return devices + relative; }

    void writeFile(const QString& relative, const QByteArray& bytes)
    {
        // The folders on the way are made as needed. A relative path may also climb out with "..",
        // which the link test uses to put a file beside the devices folder.
        const QString target = path(relative);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(target).path()));
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << target.toStdString();
        file.write(bytes);
    }

    void setModified(const QString& relative, const QDateTime& time)
    {
        // setFileTime works on an open file only. Setting the time outright keeps the tests from
        // waiting for the clock or depending on how finely the file system stores times.
        QFile file(path(relative));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite)) << relative.toStdString();
        ASSERT_TRUE(file.setFileTime(time, QFileDevice::FileModificationTime));
    }

    QByteArray readFile(const QString& relative) const
    {
        QFile file(path(relative));
        // The marker tells a missing file from an empty one, so a comparison of bytes also shows
        // that the file is there.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    // Null for a protocol without node, which the first test relies on.
    ConfigurationItem* protocolNode(const QString& id) const { return model->baseItem()->findChild(id); }

    QStringList templateIds(const QString& protocol) const { return childIds(protocolNode(protocol)); }

    ConfigurationItem* addTemplate(const QString& protocol, const QString& id, const QString& title = QString())
    {
        // The item type is the protocol's name with a suffix, "modbus_m-template" for example, and
        // the item goes under the node of that protocol.
        ConfigurationItem* item = model->insertItem(protocol + QStringLiteral("-template"), 4, protocolNode(protocol));
        item->setValue(QStringLiteral("id"), id);
        item->setValue(QStringLiteral("title"), title.isEmpty() ? id : title);
        return item;
    }

    int reportsAt(int severity) const
    {
        int count = 0;
        for (const Report& report : reports)
            count += report.severity == severity ? 1 : 0;
        return count;
    }

    // Fails the test when the model asks to delete anything.
    void refuseDeletionQuestions()
    {
        // Answers no as well as failing the test, so the files stay even when the question comes
        // unexpectedly.
        model->setDeletionConfirmation([](const QString& protocol, const QStringList& paths) {
            ADD_FAILURE() << "unexpected deletion question for " << protocol.toStdString() << ": "
                          << paths.join(", ").toStdString();
            return false;
        });
    }

    QTemporaryDir project;
    QString devices;
    std::unique_ptr<TreeModelTemplates> model;
    // Declared after the model and therefore destroyed before it, should the two ever go without
    // TearDown.
    std::unique_ptr<QAbstractItemModelTester> tester;
    std::vector<Report> reports;
    QStringList testerMessages;
    QtMessageHandler previousHandler = nullptr;
};

// ---- protocol nodes ----------------------------------------------------------

TEST_F(TemplatesModelTest, ProtocolNodesExistForMastersAndSoftLogicOnly)
{
    // Covers both outcomes. The name's ending alone doesn't decide: "message_m" gets no node
    // although it ends like "modbus_m", and "OPCClient" gets one without such an ending.
    const struct
    {
        const char* protocol;
        bool node;
    } cases[] = {
        {"modbus_m", true},   {"IEC104_m", true},  {"OPCClient", true},     {"softPLC_s", true},
        {"modbus_s", false},  {"IEC104_s", false}, {"message_m", false},    {"messageHMI_m", false},
        {"archiver_s", false}, {"OPCServer", false},
    };
    for (const auto& c : cases) {
        ConfigurationItem* node = protocolNode(c.protocol);
        EXPECT_EQ(node != nullptr, c.node) << c.protocol;
        if (!node)
            continue;
        EXPECT_EQ(node->kind(), 2) << c.protocol;
        EXPECT_EQ(node->value("protocol").toString(), QString(c.protocol));
        const ExtQVariant& meta = manager->protocolDefinitions().value(c.protocol).value("meta");
        EXPECT_EQ(node->title(), meta.value("name").scalar.toString()) << c.protocol;
    }

    // The interface lists the same nodes in row order.
    const QList<TemplatesModelInterface::ProtocolItem> items = model->protocolItems();
    // The sizes must agree before the loop reads both sides by the same row number.
    ASSERT_EQ(items.size(), model->baseItem()->childCount());
    for (int row = 0; row < items.size(); ++row)
        EXPECT_EQ(items.at(row).id, model->baseItem()->childAt(row)->id());
}

TEST_F(TemplatesModelTest, SoftLogicGetsANodeWhateverItsTypeAndNodesFollowTheMapOrder)
{
    const ExtQVariant& shipped = manager->protocolDefinitions();
    ExtQVariant definitions;
    definitions["modbus_s"] = shipped.value("modbus_s");
    definitions["softPLC_s"] = shipped.value("softPLC_s");
    // The type is overwritten to show that this protocol gets its node even as a slave, while
    // modbus_s, also a slave, gets none.
    definitions["softPLC_s"]["meta"]["type"] = ExtQVariant("slave");
    definitions["modbus_m"] = shipped.value("modbus_m");
    // modbus_s comes first in the map but leaves no gap: softPLC_s takes row 0 and modbus_m row 1.
    model = makeModel(definitions);

    const QList<TemplatesModelInterface::ProtocolItem> items = model->protocolItems();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items.at(0).id, "softPLC_s");
    EXPECT_EQ(items.at(1).id, "modbus_m");

    model->removeProtocols();
    EXPECT_EQ(model->rowCount(), 0);
    EXPECT_TRUE(model->protocolItems().isEmpty());
}

// ---- loading -----------------------------------------------------------------

TEST_F(TemplatesModelTest, LoadOrdersTemplatesByTheOrderFileThenByName)
{
    writeFile("modbus_m/b.yaml", "title: B title\n");
    writeFile("modbus_m/A.yaml", "title: A title\n");
    // The id written in the file is ignored: the template is called "c" after its file. In the
    // same way A.yaml becomes "a".
    writeFile("modbus_m/c.yaml", "id: something-else\ntitle: C title\n");
    writeFile("templateOrders.yaml", "modbus_m: [c, a]\n");

    model->loadTemplates(devices);

    // The order file gives c and a; b isn't listed and follows after them.
    EXPECT_EQ(templateIds("modbus_m"), (QStringList{"c", "a", "b"}));
    const QList<TemplatesModelInterface::ProtocolItem> items = model->protocolItems();
    for (const auto& item : items) {
        if (item.id != "modbus_m")
            continue;
        ASSERT_EQ(item.templates.size(), 3);
        EXPECT_EQ(item.templates.at(0).title, "C title");
        EXPECT_EQ(item.templates.at(1).title, "A title");
        EXPECT_EQ(item.templates.at(2).title, "B title");
    }
    EXPECT_EQ(model->devicesFolder(), devices);
    EXPECT_EQ(model->orderFilePath(), devices + "templateOrders.yaml");

    ASSERT_FALSE(reports.empty());
    const QString absolute = QDir(devices).absolutePath();
    EXPECT_EQ(reports.front().message, QString("Loading templates from '%1'").arg(absolute));
    EXPECT_EQ(reports.front().extra, absolute);
    EXPECT_EQ(reports.front().severity, 6);
}

TEST_F(TemplatesModelTest, LoadReplacesTheTemplatesAndKeepsTheProtocolNodes)
{
    writeFile("modbus_m/one.yaml", "title: One\n");
    model->loadTemplates(devices);
    // Taken after the first load, to show that the second one neither adds nor drops a protocol
    // node.
    const int protocols = model->rowCount();
    ASSERT_EQ(templateIds("modbus_m"), QStringList{"one"});

    QFile::remove(path("modbus_m/one.yaml"));
    writeFile("modbus_m/two.yaml", "title: Two\n");
    // A folder that matches no protocol must not bring a node of its own.
    writeFile("unknown_protocol/three.yaml", "title: Three\n");
    model->loadTemplates(devices);
    EXPECT_EQ(templateIds("modbus_m"), QStringList{"two"});
    EXPECT_EQ(model->rowCount(), protocols);
}

TEST_F(TemplatesModelTest, ProtocolNodesFollowTheOrderFileKeys)
{
    // The keys hold places 0, 1 and 2. The middle one has no node, so modbus_m stands in row 2 and
    // some other protocol fills row 1.
    writeFile("templateOrders.yaml", "softPLC_s: []\nno_such_protocol: [x]\nmodbus_m: []\n");
    model->loadTemplates(devices);
    ASSERT_GE(model->rowCount(), 3);
    EXPECT_EQ(model->baseItem()->childAt(0)->id(), "softPLC_s");
    // The key without node still counts its place.
    EXPECT_EQ(model->baseItem()->childAt(2)->id(), "modbus_m");
}

TEST_F(TemplatesModelTest, SymbolicLinksAreNotTemplates)
{
    writeFile("modbus_m/real.yaml", "title: Real\n");
    // "../outside" lies beside the devices folder, so the link made next leads to a file that the
    // model wouldn't meet in any other way.
    writeFile("../outside/linked.yaml", "title: Linked\n");
    ASSERT_TRUE(QFile::link(path("../outside/linked.yaml"), path("modbus_m/link.yaml")));
    ASSERT_TRUE(QDir().mkpath(path("store")));
    writeFile("store/inside.yaml", "title: Inside\n");
    // Here a whole protocol folder is a link. Its target holds a real YAML file, yet the node must
    // stay empty.
    ASSERT_TRUE(QFile::link(path("store"), path("IEC104_m")));

    // The newest file is seen through a link only.
    setModified("../outside/linked.yaml", QFileInfo(path("modbus_m/real.yaml")).lastModified().addSecs(5));

    model->loadTemplates(devices);
    EXPECT_EQ(templateIds("modbus_m"), QStringList{"real"});
    EXPECT_TRUE(templateIds("IEC104_m").isEmpty());

    QSignalSpy resets(model.get(), &QAbstractItemModel::modelReset);
    // If the check followed the link it would see a file five seconds newer than the one loaded,
    // and reload. No reset means that loading and checking skip links alike.
    model->scanTemplateFiles(devices);
    EXPECT_EQ(resets.count(), 0);
}

TEST_F(TemplatesModelTest, SoftLogicTemplatesWithAMasterTableAreConverted)
{
    // The result type sorts the rows: 0 sends "signal_in" to the slave table, and 2 sends "total"
    // with its expression to the soft table.
    const QByteArray old = "title: Old logic\n"
                           "table-master:\n"
                           "  cols: [name, result_type, datatype, expression, comment]\n"
                           "  rows:\n"
                           "    - [signal_in, 0, bool, '', plain input]\n"
                           "    - [total, 2, real, 'a + b', computed]\n";
    writeFile("softPLC_s/old.yaml", old);
    // Other protocols keep their master table.
    writeFile("modbus_m/keep.yaml", "table-master:\n  cols: [name, result_type]\n  rows:\n    - [m1, 2]\n");

    model->loadTemplates(devices);

    ConfigurationItem* logic = protocolNode("softPLC_s")->childAt(0);
    ASSERT_NE(logic, nullptr);
    ExtQVariant exported;
    logic->exportToVariant(exported, true, true, false);
    const ExtQVariant slave = exported.value("table-slave");
    // Cells are found by column name, since the converted table has its own column order. For a
    // missing column indexOf gives -1, and QList::value then returns an empty cell, so the
    // comparison fails instead of reading out of range.
    const QStringList slaveCols = slave.value("cols").toStringList();
    ASSERT_EQ(slave.value("rows").itemList.size(), 1);
    EXPECT_EQ(slave.value("rows").itemList.at(0).itemList.value(slaveCols.indexOf("name")).scalar.toString(),
              "signal_in");

    const ExtQVariant soft = exported.value("table-soft");
    const QStringList softCols = soft.value("cols").toStringList();
    ASSERT_EQ(soft.value("rows").itemList.size(), 1);
    const QList<ExtQVariant> row = soft.value("rows").itemList.at(0).itemList;
    EXPECT_EQ(row.value(softCols.indexOf("name")).scalar.toString(), "total");
    EXPECT_EQ(row.value(softCols.indexOf("datatype")).scalar.toString(), "real");
    EXPECT_EQ(row.value(softCols.indexOf("expression")).scalar.toString(), "a + b");
    EXPECT_EQ(row.value(softCols.indexOf("comment")).scalar.toString(), "computed");
    // The old table must be gone after the conversion, or its rows would be there twice.
    EXPECT_FALSE(exported.contains("table-master"));

    ExtQVariant kept;
    protocolNode("modbus_m")->childAt(0)->exportToVariant(kept, true, true, false);
    EXPECT_EQ(kept.value("table-master").value("rows").itemList.size(), 1);
}

// A file written half-way through the change holds old and new tables: the
// new ones keep their rows, the old rows join them, and an old tag whose
// name is taken is renamed and reported, never merged away.
TEST_F(TemplatesModelTest, SoftLogicConversionKeepsTheNewTablesOfTheFile)
{
    // Both kinds of clash are in here. The old "both" finds its name taken and "both_1" as well,
    // so it becomes "both_2"; the old "new_sum" meets the new one in the soft table and becomes
    // "new_sum_1".
    writeFile("softPLC_s/mixed.yaml", "table-master:\n"
                                      "  cols: [name, result_type, datatype, expression, comment]\n"
                                      "  rows:\n"
                                      "    - [signal_in, 0, bool, '', old input]\n"
                                      "    - [total, 2, real, 'a + b', old computed]\n"
                                      "    - [both, 0, bool, '', old both]\n"
                                      "    - [new_sum, 2, int, 'z', old sum]\n"
                                      "table-slave:\n"
                                      "  cols: [_use, name]\n"
                                      "  rows:\n"
                                      "    - [true, new_in]\n"
                                      "    - [true, both]\n"
                                      "    - [true, both_1]\n"
                                      "table-soft:\n"
                                      "  cols: [name, expression]\n"
                                      "  rows:\n"
                                      "    - [new_sum, 'x + y']\n");
    QSignalSpy messages(model.get(), &TreeModelTemplates::Message);
    model->loadTemplates(devices);

    ConfigurationItem* logic = protocolNode("softPLC_s")->childAt(0);
    ASSERT_NE(logic, nullptr);
    ExtQVariant exported;
    logic->exportToVariant(exported, true, true, false);
    // Gives one column of a table as texts, row by row. A row without that cell adds an empty
    // text, so the lists keep one entry per row.
    auto column = [&exported](const char* table, const char* col) {
        const ExtQVariant t = exported.value(table);
        const int at = t.value("cols").toStringList().indexOf(col);
        QStringList out;
        for (const ExtQVariant& row : t.value("rows").itemList)
            out << row.itemList.value(at).scalarText();
        return out;
    };
    // The three rows of the file come first, untouched and in their order; the two old inputs
    // follow.
    EXPECT_EQ(column("table-slave", "name"), (QStringList{"new_in", "both", "both_1", "signal_in", "both_2"}));
    // The added rows leave "_use" empty, because the old table had no such column.
    EXPECT_EQ(column("table-slave", "_use"), (QStringList{"true", "true", "true", "", ""}));
    EXPECT_EQ(column("table-soft", "name"), (QStringList{"new_sum", "total", "new_sum_1"}));
    EXPECT_EQ(column("table-soft", "expression"), (QStringList{"x + y", "a + b", "z"}));
    EXPECT_EQ(column("table-soft", "comment"), (QStringList{"", "old computed", "old sum"}));
    EXPECT_FALSE(exported.contains("table-master"));

    int clashes = 0;
    for (const QList<QVariant>& message : qAsConst(messages)) {
        // The third argument is the severity; the spy also holds the notice of the load, which is
        // passed over.
        if (message.at(2).toInt() != 4)
            continue;
        ++clashes;
        // Compared by its ending, since the message starts with a path that differs from run to
        // run.
        EXPECT_TRUE(message.at(0).toString().endsWith("mixed.yaml' holds tags of the same name in its old and its "
                                                      "new tables; the old ones were renamed: both -> both_2, "
                                                      "new_sum -> new_sum_1"))
            << message.at(0).toString().toStdString();
    }
    // One message for the file, naming both renames, and not one for each tag.
    EXPECT_EQ(clashes, 1);
}

TEST_F(TemplatesModelTest, SoftLogicConversionWithoutResultTypeMakesSlaveSignals)
{
    // No column tells the result type, and the third row is a bare number instead of a list. All
    // three still arrive as slave rows, so no old row is lost.
    writeFile("softPLC_s/partial.yaml", "table-master:\n  cols: [name]\n  rows:\n    - [a]\n    - [b]\n    - 7\n");
    model->loadTemplates(devices);
    ExtQVariant exported;
    protocolNode("softPLC_s")->childAt(0)->exportToVariant(exported, true, true, false);
    EXPECT_EQ(exported.value("table-slave").value("rows").itemList.size(), 3);
    EXPECT_EQ(exported.value("table-soft").value("rows").itemList.size(), 0);
}

// A broken file keeps its bytes and its place: a save must not replace it by
// an empty template.
TEST_F(TemplatesModelTest, UnreadableTemplateFilesAreReportedAndNeverWrittenOver)
{
    const struct
    {
        const char* file;
        // A byte array instead of a C string, because the first case holds NUL bytes. Its length
        // of 19 counts 9 characters with the line break, two NULs, 7 more characters and the NUL
        // that closes the literal.
        QByteArray bytes;
    } cases[] = {
        {"modbus_m/nul.yaml", QByteArray("title: x\n\0\0garbage", 19)},
        {"modbus_m/scalar.yaml", "just some words, not a template\n"},
        {"modbus_m/list.yaml", "- a\n- b\n"},
    };
    for (const auto& c : cases)
        writeFile(c.file, c.bytes);
    writeFile("templateOrders.yaml", "modbus_m: [scalar, nul, list]\n");

    model->loadTemplates(devices);
    // Each broken file still has its template, at the place the order file gives it, so its name
    // stays taken.
    EXPECT_EQ(templateIds("modbus_m"), (QStringList{"scalar", "nul", "list"}));
    EXPECT_EQ(reportsAt(3), 3);
    for (const auto& c : cases) {
        const bool named = std::any_of(reports.begin(), reports.end(), [&](const Report& r) {
            // The message must name the very file, in the cleaned form of its path.
            return r.severity == 3 && r.message.contains(QDir::cleanPath(path(c.file)));
        });
        EXPECT_TRUE(named) << c.file;
    }

    // From here on the reports of the save alone are counted.
    reports.clear();
    refuseDeletionQuestions();
    addTemplate("modbus_m", "fresh");
    // A new template may not take a broken file's name either.
    addTemplate("modbus_m", "Scalar");
    EXPECT_FALSE(model->save());
    // Three for the broken files, which the save refuses to overwrite, and one for "Scalar", which
    // in lower case would take the name of scalar.yaml.
    EXPECT_EQ(reportsAt(3), 4);
    for (const auto& c : cases)
        EXPECT_EQ(readFile(c.file), c.bytes) << c.file;
    // The refusals don't stop the rest: the good new template is written although save returns
    // false.
    EXPECT_TRUE(QFileInfo::exists(path("modbus_m/fresh.yaml")));
    ExtQVariant order;
    ASSERT_TRUE(order.load(path("templateOrders.yaml")));
    // The broken files keep their places in the order, the written one is added and the refused
    // "Scalar" is left out.
    EXPECT_EQ(order.value("modbus_m").toStringList(), (QStringList{"scalar", "nul", "list", "fresh"}));
}

TEST_F(TemplatesModelTest, DottedFileNamesStayTheirOwnTemplates)
{
    writeFile("modbus_m/meter.v1.yaml", "title: first\n");
    writeFile("modbus_m/meter.v2.yaml", "title: second\n");
    model->loadTemplates(devices);
    // Only the last suffix is cut off. Cutting at the first dot would turn both files into "meter"
    // and let one overwrite the other.
    EXPECT_EQ(templateIds("modbus_m"), (QStringList{"meter.v1", "meter.v2"}));

    refuseDeletionQuestions();
    EXPECT_TRUE(model->save());
    ExtQVariant second;
    ASSERT_TRUE(second.load(path("modbus_m/meter.v2.yaml")));
    EXPECT_EQ(second.value("title").scalar.toString(), "second");
}

// ---- change check ------------------------------------------------------------

TEST_F(TemplatesModelTest, ChangeCheckReloadsOnlyForNewerFiles)
{
    writeFile("modbus_m/relay.yaml", "title: Before\n");
    // The newest file lies in a folder without protocol node.
    writeFile("modbus_s/ignored.yaml", "title: folder without node\n");
    // Five seconds newer than the template. The load has to note this time too, or the first check
    // would take the file for a change and reload.
    setModified("modbus_s/ignored.yaml", QFileInfo(path("modbus_m/relay.yaml")).lastModified().addSecs(5));
    model->loadTemplates(devices);
    QSignalSpy resets(model.get(), &QAbstractItemModel::modelReset);

    // The manager's form of the folder.
    const QString windowsStyle = project.path() + QStringLiteral("\\devices\\");
    // The backslashes have to be understood as the same folder, and devicesFolder() must still
    // give the form with "/" afterwards.
    model->scanTemplateFiles(windowsStyle);
    EXPECT_EQ(resets.count(), 0) << "nothing changed since the load";

    writeFile("modbus_m/relay.yaml", "title: After\n");
    // Ten seconds past the newest time the model knows. The write alone wouldn't do, since the
    // ignored file was dated into the future.
    setModified("modbus_m/relay.yaml", model->lastModification().addSecs(10));

    model->scanTemplateFiles(windowsStyle);
    // One reset for the whole reload, however many files it reads.
    EXPECT_EQ(resets.count(), 1);
    ASSERT_EQ(templateIds("modbus_m"), QStringList{"relay"});
    EXPECT_EQ(protocolNode("modbus_m")->childAt(0)->title(), "After");
    EXPECT_EQ(model->devicesFolder(), devices);

    // What a save writes is not news either.
    refuseDeletionQuestions();
    ASSERT_TRUE(model->save());
    model->scanTemplateFiles(windowsStyle);
    EXPECT_EQ(resets.count(), 1);
}

// ---- saving ------------------------------------------------------------------

TEST_F(TemplatesModelTest, SaveWritesLowerCaseIdsAndTheOrderFile)
{
    // The folder doesn't exist yet. Loading from it only sets the path, and the save below makes
    // the folders.
    model->loadTemplates(devices);
    addTemplate("modbus_m", "Relay", "Relay block");
    addTemplate("softPLC_s", "Logic");

    refuseDeletionQuestions();
    ASSERT_TRUE(model->save());

    // The file name and the id inside it go to lower case, while the title keeps its capitals.
    EXPECT_TRUE(QFileInfo(path("modbus_m/relay.yaml")).isFile());
    EXPECT_FALSE(QFileInfo::exists(path("modbus_m/Relay.yaml")));
    ExtQVariant relay;
    ASSERT_TRUE(relay.load(path("modbus_m/relay.yaml")));
    EXPECT_EQ(relay.value("id").scalar.toString(), "relay");
    EXPECT_EQ(relay.value("title").scalar.toString(), "Relay block");

    ExtQVariant order;
    ASSERT_TRUE(order.load(path("templateOrders.yaml")));
    EXPECT_EQ(order.value("modbus_m").toStringList(), QStringList{"relay"});
    EXPECT_EQ(order.value("softPLC_s").toStringList(), QStringList{"logic"});
    // Protocols in the order of their nodes.
    const bool modbusFirst = protocolNode("modbus_m")->row() < protocolNode("softPLC_s")->row();
    // Just two keys, although there are more protocol nodes: those without templates are not
    // listed.
    EXPECT_EQ(order.keys(),
              modbusFirst ? QStringList({"modbus_m", "softPLC_s"}) : QStringList({"softPLC_s", "modbus_m"}));
}

TEST_F(TemplatesModelTest, SaveWithoutALoadedFolderWritesNothing)
{
    addTemplate("modbus_m", "relay");
    EXPECT_FALSE(model->save());
    EXPECT_EQ(reportsAt(3), 1);
    // With an empty folder the joined path would begin at the root, so that is the place to look
    // for a file written by mistake.
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/modbus_m/relay.yaml")));
}

TEST_F(TemplatesModelTest, RemovedTemplatesAreDeletedOnlyWhenConfirmed)
{
    writeFile("modbus_m/keep.yaml", "title: Keep\n");
    writeFile("modbus_m/gone.yaml", "title: Gone\n");
    writeFile("modbus_m/also_gone.yaml", "title: Gone too\n");
    // Not this model's to delete: no node shows modbus_s.
    writeFile("modbus_s/other.yaml", "title: Slave side\n");
    model->loadTemplates(devices);
    ASSERT_EQ(templateIds("modbus_m"), (QStringList{"also_gone", "gone", "keep"}));
    const QModelIndex modbus = model->indexFromItem(protocolNode("modbus_m"));
    // Loaded by name, the rows are also_gone, gone, keep; this removes the first two and leaves
    // their files without a template.
    ASSERT_TRUE(model->removeRows(0, 2, modbus));

    std::vector<std::pair<QString, QStringList>> questions;
    bool answer = false;
    // The hook gets the protocol and the files nobody uses, and its answer decides. It reads the
    // variable by reference, so the test can change its mind between two saves.
    model->setDeletionConfirmation([&](const QString& protocol, const QStringList& paths) {
        questions.emplace_back(protocol, paths);
        return answer;
    });

    // Declining is no failure: the save returns true and the files stay.
    EXPECT_TRUE(model->save());
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions.at(0).first, "modbus_m");
    // One question covers both files of the protocol, with absolute and cleaned paths in name
    // order.
    const QStringList expected{QDir::cleanPath(QFileInfo(path("modbus_m/also_gone.yaml")).absoluteFilePath()),
                               QDir::cleanPath(QFileInfo(path("modbus_m/gone.yaml")).absoluteFilePath())};
    EXPECT_EQ(questions.at(0).second, expected);
    EXPECT_TRUE(QFileInfo::exists(path("modbus_m/gone.yaml")));
    EXPECT_TRUE(QFileInfo::exists(path("modbus_m/also_gone.yaml")));

    answer = true;
    // The files are still without a template, so the question comes again, and this time they go.
    EXPECT_TRUE(model->save());
    ASSERT_EQ(questions.size(), 2u);
    EXPECT_FALSE(QFileInfo::exists(path("modbus_m/gone.yaml")));
    EXPECT_FALSE(QFileInfo::exists(path("modbus_m/also_gone.yaml")));
    EXPECT_TRUE(QFileInfo::exists(path("modbus_m/keep.yaml")));
    // Its folder belongs to a protocol without node, so it was neither asked about nor deleted.
    EXPECT_TRUE(QFileInfo::exists(path("modbus_s/other.yaml")));

    EXPECT_TRUE(model->save());
    EXPECT_EQ(questions.size(), 2u) << "nothing left to ask about";
}

TEST_F(TemplatesModelTest, WithoutHookOrWidgetApplicationFilesStay)
{
    writeFile("modbus_m/gone.yaml", "title: Gone\n");
    model->loadTemplates(devices);
    ASSERT_TRUE(model->removeRows(0, 1, model->indexFromItem(protocolNode("modbus_m"))));
    // Nobody can be asked here, and that counts as a no: the save succeeds and the file stays.
    EXPECT_TRUE(model->save());
    EXPECT_TRUE(QFileInfo::exists(path("modbus_m/gone.yaml")));
}

TEST_F(TemplatesModelTest, AFileThatCannotBeDeletedIsReported)
{
    writeFile("modbus_m/gone.yaml", "title: Gone\n");
    model->loadTemplates(devices);
    ASSERT_TRUE(model->removeRows(0, 1, model->indexFromItem(protocolNode("modbus_m"))));
    model->setDeletionConfirmation([this](const QString&, const QStringList&) {
        // Something else takes the file's place before the deletion.
        QFile::remove(path("modbus_m/gone.yaml"));
        // The hook runs between the model's listing of the files and their deletion. Putting a
        // folder in the file's place there makes the deletion fail for certain.
        QDir().mkpath(path("modbus_m/gone.yaml"));
        return true;
    });
    // A confirmed deletion that fails makes the whole save fail, unlike one that was declined.
    EXPECT_FALSE(model->save());
    EXPECT_EQ(reportsAt(3), 1);
    EXPECT_TRUE(QFileInfo(path("modbus_m/gone.yaml")).isDir());
}

TEST_F(TemplatesModelTest, RenamedTemplateIsWrittenUnderItsNewIdAndTheOldFileIsOffered)
{
    writeFile("modbus_m/Old.yaml", "title: Old name\n");
    model->loadTemplates(devices);
    ASSERT_EQ(templateIds("modbus_m"), QStringList{"old"});
    // Changes the item in memory only; the file still has its old name until the save.
    protocolNode("modbus_m")->childAt(0)->setValue("id", "new");

    QStringList offered;
    model->setDeletionConfirmation([&](const QString&, const QStringList& paths) {
        offered += paths;
        // Declining leaves Old.yaml in place, and the second part needs it there.
        return false;
    });
    EXPECT_TRUE(model->save());
    EXPECT_TRUE(QFileInfo::exists(path("modbus_m/new.yaml")));
    // The path is offered with the capital letter it has on disk and not in the lower case of the
    // id.
    EXPECT_EQ(offered, QStringList{QDir::cleanPath(QFileInfo(path("modbus_m/Old.yaml")).absoluteFilePath())});

    // A file named in another case is offered once its template went to
    // the lower-case name.
    offered.clear();
    protocolNode("modbus_m")->childAt(0)->setValue("id", "Old");
    EXPECT_TRUE(model->save());
    EXPECT_TRUE(QFileInfo::exists(path("modbus_m/old.yaml")));
    // Two files have no template now: Old.yaml from the beginning and new.yaml from the first
    // save. This needs a file system that tells old.yaml and Old.yaml apart.
    EXPECT_EQ(offered.size(), 2);
}

TEST_F(TemplatesModelTest, IdsThatCannotNameAFileAreRefused)
{
    const char* unsafe[] = {"", ".hidden", "..", ".", "a/b", "../escape", "a\\b", "..\\escape"};
    for (const char* id : unsafe) {
        SCOPED_TRACE(id);
        QTemporaryDir folder;
        // Each id gets its own folder and model, so the list of created files shows what this one
        // id brought about.
        devices = folder.filePath("devices/");
        reports.clear();
        model = makeModel(manager->protocolDefinitions());
        model->loadTemplates(devices);
        addTemplate("modbus_m", "fine");
        addTemplate("modbus_m", QString::fromUtf8(id));
        refuseDeletionQuestions();

        // The good template is written all the same, but the refused one makes the result false.
        EXPECT_FALSE(model->save());
        EXPECT_EQ(reportsAt(3), 1);
        EXPECT_TRUE(QFileInfo::exists(path("modbus_m/fine.yaml")));
        // Only the good template, the order file and their folder exist.
        QStringList created;
        // Searches from the folder above devices, hidden entries included, so a file that escaped
        // through ".." or got a dotted name would appear in the list.
        QDirIterator it(folder.path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            created.append(QDir(folder.path()).relativeFilePath(it.next()));
        created.sort();
        EXPECT_EQ(created, (QStringList{"devices", "devices/modbus_m", "devices/modbus_m/fine.yaml",
                                        "devices/templateOrders.yaml"}));
        ExtQVariant order;
        ASSERT_TRUE(order.load(path("templateOrders.yaml")));
        // The refused id is left out of the order file too, which would otherwise name a template
        // without a file.
        EXPECT_EQ(order.value("modbus_m").toStringList(), QStringList{"fine"});
    }
}

TEST_F(TemplatesModelTest, IdsDifferingOnlyInCaseNeverOverwriteEachOther)
{
    model->loadTemplates(devices);
    addTemplate("modbus_m", "Relay", "first");
    addTemplate("modbus_m", "relay", "second");
    refuseDeletionQuestions();

    // Both ids lead to relay.yaml. The first in row order gets the file; the second is refused and
    // reported instead of overwriting it.
    EXPECT_FALSE(model->save());
    EXPECT_EQ(reportsAt(3), 1);
    ExtQVariant relay;
    ASSERT_TRUE(relay.load(path("modbus_m/relay.yaml")));
    EXPECT_EQ(relay.value("title").scalar.toString(), "first");
    ExtQVariant order;
    ASSERT_TRUE(order.load(path("templateOrders.yaml")));
    EXPECT_EQ(order.value("modbus_m").toStringList(), QStringList{"relay"});
}

// Two files whose names differ in case load as one id twice: each keeps
// its file, whichever comes first.
TEST_F(TemplatesModelTest, FilesDifferingOnlyInCaseKeepTheirContent)
{
    writeFile("modbus_m/A.yaml", "title: upper\n");
    writeFile("modbus_m/a.yaml", "title: lower\n");
    model->loadTemplates(devices);
    // Both file names give the id "a", so the ids alone no longer tell which file a template came
    // from.
    ASSERT_EQ(templateIds("modbus_m"), (QStringList{"a", "a"}));
    const QByteArray upper = readFile("modbus_m/A.yaml");

    refuseDeletionQuestions();
    EXPECT_FALSE(model->save());
    EXPECT_EQ(reportsAt(3), 1);
    // Compared byte by byte, while a.yaml is only asked for its title: the save may write that one
    // anew as long as its content stays its own.
    EXPECT_EQ(readFile("modbus_m/A.yaml"), upper);
    ExtQVariant lower;
    ASSERT_TRUE(lower.load(path("modbus_m/a.yaml")));
    EXPECT_EQ(lower.value("title").scalar.toString(), "lower");
}

TEST_F(TemplatesModelTest, ADirectoryWhereAFileGoesFailsTheSaveAndKeepsTheOldFiles)
{
    // Three places where writing can fail: the template's own file, the order file and the folder
    // of a protocol.
    const struct
    {
        const char* blocked; // replaced by a directory, or by a file where a folder goes
        bool asFile;
    } cases[] = {
        {"modbus_m/relay.yaml", false},
        {"templateOrders.yaml", false},
        {"IEC104_m", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.blocked);
        QTemporaryDir folder;
        devices = folder.filePath("devices/");
        reports.clear();
        writeFile("modbus_m/relay.yaml", "title: Relay\n");
        writeFile("softPLC_s/logic.yaml", "title: Logic\n");
        model = makeModel(manager->protocolDefinitions());
        model->loadTemplates(devices);
        // Gives the third case something to write into IEC104_m; without a template there the save
        // might not need that folder at all.
        addTemplate("IEC104_m", "station");

        // Clears the place first: mkpath can't make a folder where a file stands. In the other
        // cases there may be nothing to remove.
        QFile::remove(path(c.blocked));
        if (c.asFile)
            writeFile(c.blocked, "a file, not a folder\n");
        else
            ASSERT_TRUE(QDir().mkpath(path(c.blocked)));
        refuseDeletionQuestions();

        EXPECT_FALSE(model->save());
        EXPECT_EQ(reportsAt(3), 1);
        if (c.asFile)
            EXPECT_EQ(readFile(c.blocked), "a file, not a folder\n");
        else
            EXPECT_TRUE(QFileInfo(path(c.blocked)).isDir());
        // The other templates are still written.
        ExtQVariant logic;
        ASSERT_TRUE(logic.load(path("softPLC_s/logic.yaml")));
        // The file was written with a title alone, so the id in it proves that this save wrote it
        // after or in spite of the failure.
        EXPECT_EQ(logic.value("id").scalar.toString(), "logic");
        // No temporary file is left behind.
        QDirIterator it(devices, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            // Anything else would be a leftover of an unfinished write. The blocked path is
            // excepted, as in the third case it is a file without suffix.
            EXPECT_TRUE(file.endsWith(".yaml") || file == path(c.blocked)) << file.toStdString();
        }
    }
}

TEST_F(TemplatesModelTest, RoundTripWritesTheSameBytes)
{
    const QString fixture = fixturePath("templates/roundtrip");
    QStringList files;
    QDirIterator it(fixture, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(QDir(fixture).relativeFilePath(it.next()));
    files.sort();
    // The exact list guards the test itself: with a missing or empty fixture folder the loops
    // below would check nothing and pass.
    ASSERT_EQ(files, (QStringList{"modbus_m/meter.yaml", "modbus_m/relay.yaml", "softPLC_s/logic.yaml",
                                  "templateOrders.yaml"}));
    QMap<QString, QByteArray> original;
    for (const QString& file : qAsConst(files)) {
        QFile in(fixture + "/" + file);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        original.insert(file, in.readAll());
        // The files have Windows line ends, and since the comparison is by bytes the save has to
        // write them as well. A copy of the fixture with converted line ends fails here, with a
        // clear cause.
        EXPECT_TRUE(original.value(file).contains("\r\n")) << file.toStdString();
        writeFile(file, original.value(file));
    }

    model->loadTemplates(devices);
    // Relay before meter is not the order of names, so it shows that the order file was read.
    EXPECT_EQ(templateIds("modbus_m"), (QStringList{"relay", "meter"}));
    refuseDeletionQuestions();
    ASSERT_TRUE(model->save());
    for (const QString& file : qAsConst(files))
        EXPECT_EQ(readFile(file), original.value(file)) << file.toStdString();
}

// What a save writes reads back the same with PyYAML: titles and cells that
// look like other YAML (keys, comments, numbers, flags) stay texts.
TEST_F(TemplatesModelTest, SavedFilesReadTheSameWithPyYAML)
{
    // Unquoted, these would be read as keys, comments, lists, maps or numbers, or lose their outer
    // blanks. Some entries are used again by index below.
    const char* const awkward[] = {"a: b", "# not a comment", "-x", "[x]", " lead", "trail ", "{y}",
                                   "Реле \"РЗА\"", "50%", "back\\slash", "1.5e3", "'single'"};
    writeFile("modbus_m/device.yaml", "title: plain\n");
    model->loadTemplates(devices);
    ConfigurationItem* device = protocolNode("modbus_m")->childAt(0);
    ASSERT_NE(device, nullptr);
    ExtQVariant document;
    // Starts from the exported document, so the new rows fit the columns this template type really
    // has.
    device->exportToVariant(document, true, true, false);
    ExtQVariant& master = document["table-master"];
    const int nameColumn = master.value("cols").toStringList().indexOf("name");
    ASSERT_GE(nameColumn, 0);
    for (const char* text : awkward) {
        ExtQVariant row;
        // Sets the name cell alone, at the index found above.
        row[nameColumn] = ExtQVariant(QString::fromUtf8(text));
        master["rows"].append(row);
    }
    document["title"] = ExtQVariant(QString::fromUtf8(awkward[7]));
    // Puts the changed document back into the item; until then the edits are only in the copy.
    device->importFromVariant(document);
    addTemplate("softPLC_s", "logic", QString::fromUtf8(awkward[0]));

    refuseDeletionQuestions();
    ASSERT_TRUE(model->save());

    const QStringList files{path("modbus_m/device.yaml"), path("softPLC_s/logic.yaml"), path("templateOrders.yaml")};
    QStringList ours;
    for (const QString& file : files) {
        ExtQVariant back;
        ASSERT_TRUE(back.load(file)) << file.toStdString();
        // Both readers are brought to the same one-line form, so that their results can be
        // compared as texts.
        ours << canonical(back);
    }
    // Two equal results could also both lack the title. This makes sure that the awkward text
    // really reached the file.
    EXPECT_TRUE(ours.at(0).contains(quotedText(QString::fromUtf8(awkward[7]))));

    QProcess python;
    // The files are passed in the order of the list, and the script's output lines are matched to
    // them by that order.
    python.start(QStringLiteral(SCADA_PYTHON),
                 QStringList{QStringLiteral(SCADA_TEST_DATA_DIR "/../peers/yaml_canonical.py")} + files);
    ASSERT_TRUE(python.waitForFinished(60000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    const QStringList theirs =
        QString::fromUtf8(python.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Checked before the loop, which reads both lists by the same index.
    ASSERT_EQ(theirs.size(), ours.size());
    for (int i = 0; i < ours.size(); ++i)
        EXPECT_EQ(ours.at(i), theirs.at(i)) << files.at(i).toStdString();
}

TEST_F(TemplatesModelTest, ScriptChangesAreAnnouncedOutsideLoads)
{
    QSignalSpy changes(model.get(), &TreeModelTemplates::scriptChanged);
    model->notifyScriptChanged("relay");
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(changes.at(0).at(0).toString(), "relay");
    // While a load runs, a change is dropped and not put off: the count is still 1 after the flag
    // is cleared.
    model->setLoading(true);
    model->notifyScriptChanged("relay");
    model->setLoading(false);
    EXPECT_EQ(changes.count(), 1);
}

} // namespace
