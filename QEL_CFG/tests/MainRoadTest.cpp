#include "WindowFixture.h"

#include "CommandWidget.h"
#include "ViewTestSupport.h"

#include <ExpressionDialog.h>
#include <ExtendedExpressionDialog.h>
#include <PLCGraphical/PLCGraphicalEditor.h>
#include <FtpProgressDialog.h>
#include <ScriptEditor.h>
#include <ScriptRedactorSci.h>
#include <items/ConfigurationItem.h>
#include <models/TreeModelConfiguration.h>
#include <views/TreeViewConfiguration.h>

#include <QApplication>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QGraphicsView>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QToolBar>

// The main road of a new user on a copy of the sample: the logic node's
// script is compiled and test-run in its editor window, then the controller
// is exported and uploaded through its command panel into a local folder.
// Each step leaves a screenshot in the build tree.

namespace {

const QString Python = QStringLiteral("/usr/bin/python3");

// Prints the names in a zip, then the crc_conf of the reserve document's
// YAML copy, as Python's own readers see the files.
const char* const ExportReader = R"PY(
import sys, zipfile, yaml
with zipfile.ZipFile(sys.argv[1]) as archive:
    if archive.testzip() is not None:
        sys.exit("broken archive")
    for name in archive.namelist():
        print(name)
with open(sys.argv[2], encoding="utf-8") as f:
    print("crc_conf=%d" % yaml.safe_load(f)["params"]["crc_conf"])
)PY";

QStringList runPython(const char* script, const QStringList& arguments, QString& errors)
{
    QProcess process;
    process.start(Python, QStringList{QStringLiteral("-c"), QString::fromUtf8(script)} + arguments);
    if (!process.waitForStarted(30000) || !process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished(5000);
        errors = QStringLiteral("python did not run to its end");
        return {};
    }
    errors = QString::fromUtf8(process.readAllStandardError());
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return {};
    return QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

class Screenshots
{
public:
    Screenshots() : m_folder(QStringLiteral(SCADA_SCREENSHOT_DIR "/main-road"))
    {
        QDir(m_folder).removeRecursively();
        QDir().mkpath(m_folder);
    }
    void take(QWidget* widget, const QString& name)
    {
        QApplication::processEvents();
        const QString file = QStringLiteral("%1/%2-%3.png").arg(m_folder).arg(++m_count, 2, 10, QLatin1Char('0')).arg(name);
        EXPECT_TRUE(widget->grab().save(file, "PNG")) << file.toStdString();
    }

private:
    QString m_folder;
    int m_count = 0;
};

void clickTreeItem(TreeViewConfiguration* tree, ConfigurationItem* item)
{
    const QModelIndex index = tree->indexOfItem(item, 0);
    ASSERT_TRUE(index.isValid());
    tree->scrollTo(index);
    const QRect rect = tree->visualRect(index);
    ASSERT_FALSE(rect.isEmpty());
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
    ASSERT_EQ(tree->currentIndex(), index);
}

QStringList messageTexts(const QListWidget* list)
{
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->item(i)->text();
    return texts;
}

std::string joined(const QStringList& lines)
{
    return lines.join(QLatin1Char('\n')).toStdString();
}

} // namespace

using MainRoad = WindowTest;

TEST_F(MainRoad, CompileTestRunExportAndUploadTheSampleAsAUserWould)
{
    // The sample's local transfer writes to ../upload/plc1/Configure/ from
    // the working folder.
    const QString work = home->filePath(QStringLiteral("work"));
    const QString upload = home->filePath(QStringLiteral("upload/plc1/Configure/"));
    ASSERT_TRUE(QDir().mkpath(work));
    ASSERT_TRUE(QDir().mkpath(upload));
    ASSERT_TRUE(QDir::setCurrent(work));
    const QString project = home->copyProject(QStringLiteral(SCADA_SAMPLE_PROJECT));
    ASSERT_FALSE(project.isEmpty());

    MainWindowQEL& window = build({QStringLiteral("-open"), project + QStringLiteral("/configuration.qelcfg-yaml")});
    window.LoadSettings();
    window.resize(1280, 800);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    ConfigurationManager* manager = window.configurationManager();
    ASSERT_EQ(manager->projectPath(), project);
    ScopedPrompts prompts;
    Screenshots shots;
    ConfigurationItem* top = manager->configurationModel()->baseItem();

    // The logic node, then its script tab.
    ConfigurationItem* node = top->findByPath(QStringLiteral("/plc1/n1"), QStringLiteral("/"));
    ASSERT_NE(node, nullptr);
    clickTreeItem(window.configurationView(), node);
    shots.take(&window, QStringLiteral("logic-node"));
    QTabWidget* tabs = window.itemTabs();
    const int scriptTab = tabs->indexOf(window.scriptEditor());
    ASSERT_GE(scriptTab, 0);
    QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, Qt::NoModifier, tabs->tabBar()->tabRect(scriptTab).center());
    ASSERT_EQ(tabs->currentIndex(), scriptTab);
    EXPECT_TRUE(window.scriptEditor()->textView()->text().contains(QStringLiteral("PROGRAM interlocks")));
    shots.take(&window, QStringLiteral("script-tab"));

    // Its editor window, from the tab's Edit button.
    QToolBar* toolBar = window.scriptEditor()->findChild<QToolBar*>();
    ASSERT_NE(toolBar, nullptr);
    QWidget* edit = toolBar->widgetForAction(window.scriptEditor()->editAction());
    ASSERT_NE(edit, nullptr);
    QTest::mouseClick(edit, Qt::LeftButton);
    ExpressionDialog* editor = window.scriptDialog();
    ASSERT_TRUE(QTest::qWaitFor([editor] { return editor->isVisible(); }, 5000));
    editor->resize(1200, 760);
    shots.take(editor, QStringLiteral("editor-window"));

    // Compile: the job runs on the window's thread behind the progress dialog.
    QTest::mouseClick(editor->checkSyntaxButton, Qt::LeftButton);
    const QStringList messages = messageTexts(editor->messagesList);
    EXPECT_TRUE(messages.filter(QStringLiteral("Error"), Qt::CaseInsensitive).isEmpty()) << joined(messages);
    EXPECT_FALSE(messages.filter(QStringLiteral("All correct.")).isEmpty()) << joined(messages);
    EXPECT_TRUE(QFileInfo::exists(project + QStringLiteral("/scripts/DOF/DOF_plc1n1.ubjson")));
    // The library the program uses was built first, from the Scripts tab's text.
    EXPECT_TRUE(QFileInfo::exists(project + QStringLiteral("/scripts/DOF/DOF_interlocks.ubjson")));
    editor->messagesDock->raise();
    shots.take(editor, QStringLiteral("compiled"));

    // Test run: the program's line in the output panel.
    QTest::mouseClick(editor->runButton, Qt::LeftButton);
    editor->outputDock->raise();
    EXPECT_TRUE(editor->outputEdit->toPlainText().contains(QStringLiteral("Блокировка: ")))
        << editor->outputEdit->toPlainText().toStdString();
    shots.take(editor, QStringLiteral("test-run"));
    editor->close();
    ASSERT_TRUE(QTest::qWaitFor([editor] { return !editor->isVisible(); }, 5000));

    // The second logic node's script is in FBD: its diagram tab opens the
    // text-and-graphical window on a double click, which compiles it alike.
    ConfigurationItem* graphicalNode = top->findByPath(QStringLiteral("/plc1/n2"), QStringLiteral("/"));
    ASSERT_NE(graphicalNode, nullptr);
    clickTreeItem(window.configurationView(), graphicalNode);
    ASSERT_NE(window.graphicalEditor(), nullptr);
    const int diagramTab = tabs->indexOf(window.graphicalEditor()->parentWidget());
    ASSERT_GE(diagramTab, 0);
    tabs->setCurrentIndex(diagramTab);
    QGraphicsView* diagram = window.graphicalEditor()->findChild<QGraphicsView*>();
    ASSERT_NE(diagram, nullptr);
    QTest::mouseDClick(diagram->viewport(), Qt::LeftButton, Qt::NoModifier, diagram->viewport()->rect().center());
    ExtendedExpressionDialog* graphical = window.graphicalDialog();
    ASSERT_NE(graphical, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([graphical] { return graphical->isVisible(); }, 5000));
    graphical->resize(1200, 760);
    QTest::mouseClick(graphical->checkSyntaxButton, Qt::LeftButton);
    const QStringList graphicalMessages = messageTexts(graphical->messagesList);
    EXPECT_FALSE(graphicalMessages.filter(QStringLiteral("All correct.")).isEmpty()) << joined(graphicalMessages);
    EXPECT_TRUE(QFileInfo::exists(project + QStringLiteral("/scripts/DOF/DOF_plc1n2.ubjson")));
    graphical->messagesDock->raise();
    shots.take(graphical, QStringLiteral("fbd-compiled"));
    graphical->close();
    ASSERT_TRUE(QTest::qWaitFor([graphical] { return !graphical->isVisible(); }, 5000));

    // The controller's command panel.
    ConfigurationItem* controller = top->findByPath(QStringLiteral("/plc1"), QStringLiteral("/"));
    ASSERT_NE(controller, nullptr);
    clickTreeItem(window.configurationView(), controller);
    CommandWidget* panel = controller->attached<CommandWidget>();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([panel] { return panel->isVisible(); }, 5000));
    shots.take(&window, QStringLiteral("controller-panel"));

    // "Configuration update": the options dialog is answered with Upload,
    // the transfer's dialog is closed once it offers Close.
    bool optionsAsked = false;
    prompts.dialogs = [&](QDialog& dialog) {
        optionsAsked = dialog.objectName() == QLatin1String("uploadOptions");
        dialog.show();
        dialog.adjustSize();
        shots.take(&dialog, QStringLiteral("upload-options"));
        if (QPushButton* button = dialog.findChild<QPushButton*>(QStringLiteral("upload")))
            button->click();
        dialog.hide();
        return dialog.result();
    };
    bool closed = false;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* progress = qobject_cast<FtpProgressDialog*>(widget);
            QPushButton* close = progress ? progress->findChild<QPushButton*>(QStringLiteral("closeButton")) : nullptr;
            if (!closed && progress && progress->isVisible() && close && close->isEnabled()) {
                closed = true;
                shots.take(progress, QStringLiteral("upload-finished"));
                close->click();
            }
        }
    });
    closer.start(50);
    QTest::mouseClick(panel->uploadButton(), Qt::LeftButton);
    closer.stop();
    EXPECT_TRUE(optionsAsked);
    EXPECT_TRUE(closed);
    EXPECT_TRUE(prompts.boxes.isEmpty()) << prompts.boxes.value(0).text.toStdString();

    // The export: per-protocol documents, the controller's own, the state
    // file, the archive and the modules.
    const QString exported = project + QStringLiteral("/config/");
    const QStringList files = QDir(exported).entryList(QDir::Files, QDir::Name);
    for (const char* name : {"modbus_m.ubjson", "IEC104_s.ubjson", "softPLC_s.ubjson", "core.ubjson",
                             "reserv_proto.ubjson", "state.ubjson", "configuration.zip", "need_update",
                             "DOF_plc1n1.ubjson", "DOF_interlocks.ubjson"})
        EXPECT_TRUE(files.contains(QLatin1String(name))) << name << " missing from " << joined(files);

    // The archive as Python reads it, and its checksum in the reserve
    // document: the sum of what the archive export of the project gives.
    QString errors;
    const QStringList read = runPython(ExportReader, {exported + QStringLiteral("configuration.zip"),
                                                      exported + QStringLiteral("reserv_proto.yaml")},
                                       errors);
    ASSERT_FALSE(read.isEmpty()) << errors.toStdString();
    EXPECT_TRUE(read.contains(QStringLiteral("configuration.qelcfg-yaml"))) << joined(read);
    EXPECT_TRUE(read.contains(QStringLiteral("scripts/DOF/DOF_plc1n1.ubjson"))) << joined(read);
    QList<quint32> checksums;
    ASSERT_TRUE(manager->exportToArchive(home->filePath(QStringLiteral("again.zip")), checksums, false));
    quint32 sum = 0;
    for (const quint32 value : qAsConst(checksums))
        sum += value;
    EXPECT_EQ(read.last(), QStringLiteral("crc_conf=%1").arg(sum));

    // The upload folder holds the same files, byte for byte.
    EXPECT_EQ(joined(QDir(upload).entryList(QDir::Files, QDir::Name)), joined(files));
    for (const QString& name : files)
        EXPECT_EQ(readAll(upload + name), readAll(exported + name)) << name.toStdString();
    shots.take(&window, QStringLiteral("uploaded"));
}
