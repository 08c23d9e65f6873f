// The import dialog driven as a user would: files loaded, buttons clicked,
// the tree's context actions triggered, reports ticked.

#include "CIDDataDlg.h"
#include "CIDParserResources.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTranslator>
#include <QTreeView>

#include <gtest/gtest.h>

#include <functional>

namespace {

// The directory comes from a macro set by the build, so the tests do not depend on the working
// directory.
const QString kFixture = QStringLiteral(SCADA_TEST_DATA_DIR "/7SJ64.cid");
// The one report of the fixture. Its data set holds the position of Q0XCBR1 but not its Loc, which
// the tests below use to tell reported attributes from the rest.
const QString kEventsReport = QStringLiteral("7SJ64CTRL/LLN0$BR$brcbEvents");

// Three reports in file order b, a, b and one without rptID; one logical
// node with one attribute in the data set of "a".
const char* const kReportsFile = R"(<?xml version="1.0" encoding="UTF-8"?>
<SCL xmlns="http://www.iec.ch/61850/2003/SCL">
  <IED name="R">
    <AccessPoint name="P1"><Server>
      <LDevice inst="LD0">
        <LN0 lnClass="LLN0" inst="" lnType="L0">
          <DataSet name="ds"><FCDA ldInst="LD0" lnClass="LLN0" fc="ST" doName="Beh"/></DataSet>
          <ReportControl name="r1" rptID="b" datSet="ds"/>
          <ReportControl name="r2" rptID="a" datSet="ds"/>
          <ReportControl name="r3" rptID="b" datSet="ds"/>
          <ReportControl name="r4" datSet="ds"/>
          <DOI name="Beh"><DAI name="stVal"><Val>1</Val></DAI></DOI>
        </LN0>
      </LDevice>
    </Server></AccessPoint>
  </IED>
  <DataTypeTemplates>
    <LNodeType id="L0" lnClass="LLN0"><DO name="Beh" type="ENS"/></LNodeType>
    <DOType id="ENS"><DA name="stVal" bType="Enum" fc="ST"/><DA name="q" bType="Quality" fc="ST"/></DOType>
  </DataTypeTemplates>
</SCL>
)";

// The result starts at -2, outside the values the tests expect from loadFile(): -1 for an
// unreadable file, 0 for rejected and 1 for accepted.
struct DialogRun
{
    int result = -2;
    bool shown = false;
};

// Loads the file; once the dialog runs, act() plays the user and the dialog
// is rejected if act() left it open. The timer dies with the call, so a
// file that is not shown leaves nothing pending.
DialogRun loadAndAct(CIDDataDlg& dialog, const QString& path, const std::function<void(CIDDataDlg&)>& act)
{
    DialogRun run;
    QTimer timer;
    timer.setSingleShot(true);
    // The lambda runs inside loadFile(), in the event loop of the open dialog, so the locals it
    // captures by reference are still alive. The dialog as context object ends the connection
    // should the dialog go first.
    QObject::connect(&timer, &QTimer::timeout, &dialog, [&] {
        // Noted before act(), which may close the dialog.
        run.shown = dialog.isVisible();
        act(dialog);
        // Without this, loadFile() would never return when act() leaves the dialog open.
        if (dialog.isVisible())
            dialog.reject();
    });
    // Must be started before loadFile(), which blocks while the dialog is open. A zero timeout
    // fires as soon as an event loop runs; if none runs, act() is never called and shown stays
    // false.
    timer.start(0);
    run.result = dialog.loadFile(path);
    return run;
}

// Sends a real press and release to the button with this object name, so a disabled button ignores
// it. A failed ASSERT leaves this helper only: the test is marked failed, but the caller goes on.
void click(CIDDataDlg& dialog, const char* name)
{
    auto* button = dialog.findChild<QPushButton*>(QLatin1String(name));
    ASSERT_NE(button, nullptr) << name;
    QTest::mouseClick(button, Qt::LeftButton);
}

// Fires the action directly, without opening the context menu it belongs to.
void trigger(CIDDataDlg& dialog, const char* name)
{
    auto* action = dialog.findChild<QAction*>(QLatin1String(name));
    ASSERT_NE(action, nullptr) << name;
    action->trigger();
}

QAbstractItemModel* treeModel(CIDDataDlg& dialog)
{
    auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    return view ? view->model() : nullptr;
}

QAbstractItemModel* reportModel(CIDDataDlg& dialog)
{
    auto* view = dialog.findChild<QTableView*>(QStringLiteral("reportsView"));
    return view ? view->model() : nullptr;
}

// One text per row: the report id followed by "+" when checked or "-" when not. A report with an
// empty id therefore shows as a bare "-".
QStringList reportRows(CIDDataDlg& dialog)
{
    QStringList rows;
    QAbstractItemModel* model = reportModel(dialog);
    for (int row = 0; model && row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, 0);
        rows << index.data().toString() + (index.data(Qt::CheckStateRole).toInt() == Qt::Checked ? "+" : "-");
    }
    return rows;
}

// Check states of every node and tag of the tree, node first.
QList<int> treeChecks(CIDDataDlg& dialog)
{
    QList<int> checks;
    QAbstractItemModel* model = treeModel(dialog);
    for (int node = 0; model && node < model->rowCount(); ++node) {
        const QModelIndex nodeIndex = model->index(node, 0);
        checks << nodeIndex.data(Qt::CheckStateRole).toInt();
        for (int tag = 0; tag < model->rowCount(nodeIndex); ++tag)
            checks << model->index(tag, 0, nodeIndex).data(Qt::CheckStateRole).toInt();
    }
    return checks;
}

// Keeps the order of the records, since the tests also check that LINK comes last.
QStringList tagNames(const QList<CIDTagInfo>& tags)
{
    QStringList names;
    for (const CIDTagInfo& tag : tags)
        names << tag.name;
    return names;
}

// GoogleTest makes a new object of this class for each test, so each one gets its own temporary
// folder, removed with the object.
class CIDImportDialog : public ::testing::Test
{
protected:
    QString writeFile(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
        // function that returns one.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // The bytes are flushed when the QFile is destroyed on return, so the file is complete
        // before a caller uses the path.
        file.write(bytes);
        return path;
    }

    QTemporaryDir dir;
};

} // namespace

TEST_F(CIDImportDialog, UnreadableFilesGiveMinusOneWithoutShowingAndKeepTheOldRows)
{
    CIDDataDlg dialog;
    // A good file first, so that there are rows that the failing loads could wrongly clear. The
    // dialog is rejected by loadAndAct(), hence 0.
    ASSERT_EQ(loadAndAct(dialog, kFixture, [](CIDDataDlg&) {}).result, 0);
    const int nodes = treeModel(dialog)->rowCount();
    const QStringList reports = reportRows(dialog);
    ASSERT_GT(nodes, 0);
    ASSERT_FALSE(reports.isEmpty());

    // Covers both ways a read fails: the missing file and the folder cannot be opened, while the
    // empty and the plain text file have no document element.
    const struct
    {
        const char* what;
        QString path;
    } cases[] = {
        {"missing", dir.filePath(QStringLiteral("absent.cid"))},
        {"empty", writeFile(QStringLiteral("empty.cid"), QByteArray())},
        {"text", writeFile(QStringLiteral("text.cid"), "just some words, no markup\n")},
        {"folder", dir.path()},
    };
    for (const auto& c : cases) {
        // Accepting here makes a wrongly shown dialog return 1, which cannot be mistaken for the
        // expected -1.
        const DialogRun run = loadAndAct(dialog, c.path, [](CIDDataDlg& d) { d.accept(); });
        EXPECT_EQ(run.result, -1) << c.what;
        EXPECT_FALSE(run.shown) << c.what;
        EXPECT_EQ(treeModel(dialog)->rowCount(), nodes) << c.what;
        EXPECT_EQ(reportRows(dialog), reports) << c.what;
    }
}

TEST_F(CIDImportDialog, ButtonsAcceptAndSetTheUpdateChoiceEscapeRejects)
{
    CIDDataDlg dialog;
    // The update button has to be enabled, or the click below would be ignored and the run would
    // end rejected.
    dialog.setUpdateEnabled(true);

    DialogRun run = loadAndAct(dialog, kFixture, [](CIDDataDlg& d) { click(d, "updateButton"); });
    EXPECT_TRUE(run.shown);
    EXPECT_EQ(run.result, 1);
    EXPECT_TRUE(dialog.updateMode);

    // Esc leaves the choice of the last accepted run.
    run = loadAndAct(dialog, kFixture, [](CIDDataDlg& d) { QTest::keyClick(&d, Qt::Key_Escape); });
    EXPECT_EQ(run.result, 0);
    EXPECT_TRUE(dialog.updateMode);

    run = loadAndAct(dialog, kFixture, [](CIDDataDlg& d) { click(d, "createButton"); });
    EXPECT_EQ(run.result, 1);
    EXPECT_FALSE(dialog.updateMode);

    // Closing the window counts as a rejection, just like Esc, and keeps the false set by the
    // create button.
    run = loadAndAct(dialog, kFixture, [](CIDDataDlg& d) { d.close(); });
    EXPECT_EQ(run.result, 0);
    EXPECT_FALSE(dialog.updateMode);
}

TEST_F(CIDImportDialog, UpdateButtonFollowsTheOwner)
{
    CIDDataDlg dialog;
    // Both buttons exist from construction on, so they can be looked up before a file is loaded.
    auto* update = dialog.findChild<QPushButton*>(QStringLiteral("updateButton"));
    auto* create = dialog.findChild<QPushButton*>(QStringLiteral("createButton"));
    ASSERT_TRUE(update && create);

    dialog.setUpdateEnabled(false);
    // A disabled button ignores the click: the dialog stays open until Esc.
    DialogRun run = loadAndAct(dialog, kFixture, [&](CIDDataDlg& d) {
        EXPECT_FALSE(update->isEnabled());
        EXPECT_TRUE(create->isEnabled());
        click(d, "updateButton");
        EXPECT_TRUE(d.isVisible());
    });
    // The ignored click left the dialog open, so it was loadAndAct() that rejected it.
    EXPECT_EQ(run.result, 0);
    EXPECT_FALSE(dialog.updateMode);

    dialog.setUpdateEnabled(true);
    EXPECT_TRUE(update->isEnabled());
    EXPECT_TRUE(create->isEnabled());
}

TEST_F(CIDImportDialog, ReportsAreSortedUniqueAndPreCheckedFromTheExistingOnes)
{
    const QString path = writeFile(QStringLiteral("reports.cid"), kReportsFile);
    CIDDataDlg dialog;
    // The repeated "b" must not matter, and "zzz", which the file does not have, must not add a
    // row.
    dialog.setExistingReports({QStringLiteral("b"), QStringLiteral("b"), QStringLiteral("zzz")});
    ASSERT_EQ(loadAndAct(dialog, path, [](CIDDataDlg& d) { click(d, "createButton"); }).result, 1);

    // The file order b, a, b and no id becomes empty, a, b: sorted, with the two "b" reports
    // merged into one row.
    EXPECT_EQ(reportRows(dialog), (QStringList{QStringLiteral("-"), QStringLiteral("a-"), QStringLiteral("b+")}));
    EXPECT_EQ(reportModel(dialog)->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Report name"));
    EXPECT_EQ(dialog.selectedReports(), QStringList{QStringLiteral("b")});

    // The report list is what the data-set test of the tags reads.
    QStringList names = tagNames(dialog.selectedTags());
    // Nothing is checked in the tree, so stVal comes in through report "b". The data set names the
    // whole object, "LLN0$ST$Beh", and that covers the attributes below it. There is no record for
    // q because the file has no instance of it.
    EXPECT_EQ(names, (QStringList{QStringLiteral("LD0_LLN0_ST_Beh_stVal"), QStringLiteral("LINK")}));

    // A later load pre-checks from the new existing list only.
    dialog.setExistingReports({QStringLiteral("a")});
    ASSERT_EQ(loadAndAct(dialog, path, [](CIDDataDlg& d) { click(d, "createButton"); }).result, 1);
    EXPECT_EQ(reportRows(dialog), (QStringList{QStringLiteral("-"), QStringLiteral("a+"), QStringLiteral("b-")}));
    EXPECT_EQ(dialog.selectedReports(), QStringList{QStringLiteral("a")});
}

TEST_F(CIDImportDialog, SelectAllAndDeselectAllMarkTheTreeOnly)
{
    CIDDataDlg dialog;
    // Pre-checks the fixture's report, so that a tree action that wrongly touched the reports
    // would show.
    dialog.setExistingReports({kEventsReport});
    QList<int> afterSelect;
    QList<int> afterDeselect;
    QStringList reportsDuring;
    const DialogRun run = loadAndAct(dialog, kFixture, [&](CIDDataDlg& d) {
        trigger(d, "actionSelectAll");
        afterSelect = treeChecks(d);
        reportsDuring = reportRows(d);
        trigger(d, "actionDeselectAll");
        afterDeselect = treeChecks(d);
        // Selects again so that the accepted dialog has the whole tree checked for the record
        // checks below.
        trigger(d, "actionSelectAll");
        click(d, "createButton");
    });
    ASSERT_EQ(run.result, 1);

    // Needed because the count comparisons below would also hold for an empty list.
    ASSERT_FALSE(afterSelect.isEmpty());
    EXPECT_EQ(afterSelect.count(Qt::Checked), afterSelect.size());
    EXPECT_EQ(afterDeselect.count(Qt::Unchecked), afterDeselect.size());
    EXPECT_EQ(reportsDuring, reportRows(dialog));
    EXPECT_EQ(reportRows(dialog), QStringList{kEventsReport + "+"});

    // Everything checked: a settable attribute gives its read copy too, and
    // LINK closes the list.
    const QList<CIDTagInfo> tags = dialog.selectedTags();
    const QStringList names = tagNames(tags);
    ASSERT_FALSE(names.isEmpty());
    EXPECT_EQ(names.last(), QStringLiteral("LINK"));
    EXPECT_TRUE(names.contains(QStringLiteral("CTRL_Q0XCBR1_ST_Pos_stVal")));
    EXPECT_TRUE(names.contains(QStringLiteral("CTRL_Q0CSWI1_CO_Pos_Oper_ctlVal")));
    EXPECT_TRUE(names.contains(QStringLiteral("CTRL_Q0CSWI1_CO_Pos_Oper_ctlVal_RD")));
    // The names check above has already shown that this tag is present, so the loop cannot pass by
    // finding nothing.
    for (const CIDTagInfo& tag : tags) {
        if (tag.name == QLatin1String("CTRL_Q0XCBR1_ST_Pos_stVal")) {
            EXPECT_TRUE(tag.valueInReport);
            // The device instance alone, without the IED name that starts the report id.
            EXPECT_EQ(tag.ldInst, QStringLiteral("CTRL"));
        }
    }
}

TEST_F(CIDImportDialog, UncheckedTreeGivesOnlyReportedAttributes)
{
    CIDDataDlg dialog;
    dialog.setExistingReports({kEventsReport});
    ASSERT_EQ(loadAndAct(dialog, kFixture, [](CIDDataDlg& d) { click(d, "createButton"); }).result, 1);
    const QStringList names = tagNames(dialog.selectedTags());
    EXPECT_TRUE(names.contains(QStringLiteral("CTRL_Q0XCBR1_ST_Pos_stVal")));
    EXPECT_FALSE(names.contains(QStringLiteral("CTRL_Q0XCBR1_ST_Loc_stVal")));
    EXPECT_EQ(names.last(), QStringLiteral("LINK"));

    // Unticking the report in the list leaves the LINK record alone.
    QAbstractItemModel* reports = reportModel(dialog);
    // Done after the dialog has closed: selectedTags() works from the current check marks at each
    // call, so no new load is needed.
    ASSERT_TRUE(reports->setData(reports->index(0, 0), Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_EQ(tagNames(dialog.selectedTags()), QStringList{QStringLiteral("LINK")});
    EXPECT_TRUE(dialog.selectedReports().isEmpty());
}

TEST_F(CIDImportDialog, SecondFileReplacesTheFirst)
{
    const QString reportsPath = writeFile(QStringLiteral("reports.cid"), kReportsFile);
    CIDDataDlg dialog;
    ASSERT_EQ(loadAndAct(dialog, kFixture, [](CIDDataDlg& d) {
                  trigger(d, "actionSelectAll");
                  click(d, "createButton");
              }).result,
              1);
    // More than one node here, so that the single node after the second load shows the old ones
    // are gone.
    ASSERT_GT(treeModel(dialog)->rowCount(), 1);

    ASSERT_EQ(loadAndAct(dialog, reportsPath, [](CIDDataDlg& d) { click(d, "createButton"); }).result, 1);
    QAbstractItemModel* tree = treeModel(dialog);
    ASSERT_EQ(tree->rowCount(), 1);
    EXPECT_EQ(tree->index(0, 0).data().toString(), QStringLiteral("LD0$LLN0"));
    EXPECT_EQ(treeChecks(dialog).count(Qt::Checked), 0);
    // Both forms are tested, since the old report must be gone whether checked or not.
    EXPECT_FALSE(reportRows(dialog).contains(kEventsReport + "+"));
    EXPECT_FALSE(reportRows(dialog).contains(kEventsReport + "-"));
}

TEST_F(CIDImportDialog, DestructorLogsItsLeaving)
{
    // Static because a Qt message handler is a plain function pointer: the lambda may not capture,
    // but it can use a static local. It is cleared next since it would keep its texts when the
    // test is repeated in one process.
    static QStringList messages;
    messages.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& text) { messages << text; });
    {
        // The inner scope makes the destructor run while the handler is still installed.
        CIDDataDlg dialog;
        ASSERT_EQ(loadAndAct(dialog, kFixture, [](CIDDataDlg&) {}).result, 0);
    }
    // Restored before the check, so that later messages go to the usual handler again.
    qInstallMessageHandler(previous);
    EXPECT_TRUE(messages.contains(QStringLiteral("/~CIDDataDlg()"))) << messages.join('|').toStdString();
}

// A picture of the dialog with the fixture loaded, in Russian, for a person
// to look at.
TEST_F(CIDImportDialog, RussianScreenshot)
{
    // Has to come before the load, which reads the translation from a ":/" resource path.
    registerCIDParserResources();
    QTranslator translator;
    ASSERT_TRUE(translator.load(QStringLiteral(":/CIDParser/CIDParser.qm")));
    // Installed before the dialog is constructed, so that its texts are translated as they are
    // set.
    QCoreApplication::installTranslator(&translator);

    {
        // The dialog lives in an inner scope and is gone before the translator is removed, so it
        // never sees the language change back.
        CIDDataDlg dialog;
        dialog.setUpdateEnabled(false);
        dialog.setExistingReports({kEventsReport});
        QImage image;
        QString firstTab;
        QString createText;
        QString firstColumn;
        const DialogRun run = loadAndAct(dialog, kFixture, [&](CIDDataDlg& d) {
            auto* tabs = d.findChild<QTabWidget*>(QStringLiteral("tabs"));
            firstTab = tabs ? tabs->tabText(0) : QString();
            createText = d.findChild<QPushButton*>(QStringLiteral("createButton"))->text();
            firstColumn = treeModel(d)->headerData(0, Qt::Horizontal).toString();
            // Taken while the dialog is still open; the click after it closes the dialog.
            image = d.grab().toImage();
            click(d, "createButton");
        });
        EXPECT_EQ(run.result, 1);
        EXPECT_EQ(firstTab, QStringLiteral("Дерево тегов"));
        EXPECT_EQ(createText, QStringLiteral("Создать шаблон"));
        EXPECT_EQ(firstColumn, QStringLiteral("Тег"));
        // A grabbed image is measured in device pixels, so this size holds at a display scale of
        // 1.
        EXPECT_EQ(image.size(), QSize(1000, 800));

        const QString folder = QStringLiteral(SCADA_SCREENSHOT_DIR);
        // mkpath() also succeeds when the folder already exists; save() would not create it.
        ASSERT_TRUE(QDir().mkpath(folder));
        EXPECT_TRUE(image.save(folder + QStringLiteral("/cid_import_dialog.png"), "PNG"));
    }
    QCoreApplication::removeTranslator(&translator);
}
