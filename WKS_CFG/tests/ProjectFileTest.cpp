// The workstation project document: what is written, in which order, how it
// is read back, and where "Save config" puts it.

#include "ArmWindowFixture.h"

#include "MainTab.h"
#include "TableTab.h"

#include <FileInput.h>
#include <FolderInput.h>
#include <models/DeviceTableModel.h>

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QSpinBox>

namespace {

using ProjectFileTest = ArmWindowTest;

// Drives the window's saving and loading against real files. A test sets the answers of the file
// dialog and the message box beforehand, starts the action, then checks the bytes on disk, the
// window's fields, its log and the path it holds. Documents arrive either from a file named by
// setConfigPath() and read by loadCfg(), or as text that yamlDocument() turns into a tree for
// configFromTree(), which leaves the path out of play. Tests that loop over cases build a new
// window for each one and reset it at the end, so no field or log line passes to the next case.
QAction* fileMenuAction(const MainWindowARM& window, const QString& text)
{
    for (QAction* menu : window.menuBar()->actions()) {
        for (QAction* action : menu->menu()->actions()) {
            if (action->text() == text)
                return action;
        }
    }
    return nullptr;
}

QStringList comboItems(const QComboBox* combo)
{
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items.append(combo->itemText(i));
    return items;
}

// The text takes the way through a file because load() reads from a path; each call overwrites the
// same doc.wkscfg-yaml. The checks are EXPECT_ because ASSERT_ works only in functions returning
// void, so after a failure the test goes on with whatever load() left in the document.
ExtQVariant yamlDocument(const QByteArray& text, const QString& folder)
{
    const QString file = folder + QStringLiteral("/doc.wkscfg-yaml");
    ExtQVariant document;
    EXPECT_TRUE(writeBytes(file, text));
    EXPECT_TRUE(document.load(file)) << text.toStdString();
    return document;
}

// Gives -1 for an unknown key or a tab without a model, so a missing table is not taken for an
// empty one, which gives 0.
int rowCount(const MainWindowARM& window, const QString& key)
{
    const TableTab* tab = window.tables().value(key);
    return tab && tab->model ? tab->model->table.rowCount() : -1;
}

// Save naming: the dialog's choice or the open project's name, the files
// already there, the answer to the overwrite question.
struct SaveCase
{
    const char* name;
    const char* configPath; // relative to the folder; "" for none
    // Picks the slot: saveCfgAs if true, otherwise saveCfg, which opens the dialog only when
    // configPath is empty.
    bool saveAs;
    const char* chosen; // the dialog's answer, relative; nullptr: cancelled
    QStringList existing;
    // Where no question is expected, this is the answer that would spoil the result: No when a
    // file should be written, Yes when none should. A question asked by mistake therefore changes
    // the outcome too.
    QMessageBox::StandardButton answer;
    const char* written; // expected file, relative; "" for nothing saved
    bool asks;
    // The written file after a save, and the unchanged configPath after a refusal or a cancelled
    // dialog.
    const char* pathAfter; // configPath afterwards, relative
};

// A name from the dialog and the name of an open project follow different rules. The dialog's
// "proj.v2.wkscfg-yaml" loses its second suffix and becomes "proj.wkscfg-yaml", while the open
// "notes.txt" keeps its suffix and gets the project's added. An open "old.yaml" has its ending
// replaced, and only at the end of the path, not in a folder name.
TEST_F(ProjectFileTest, SaveNameRules)
{
    // The overwrite question belongs to names the user did not pick. If "proj.wkscfg-yaml" exists
    // and was itself chosen, it is overwritten without a question; if it was derived from
    // "proj.v2.wkscfg-yaml", the window asks. The existing "old.yaml" does not matter when
    // "old.wkscfg-yaml" is the target.
    const SaveCase cases[] = {
        {"dialog name with a second suffix", "", false, "proj.v2.wkscfg-yaml", {}, QMessageBox::No,
         "proj.wkscfg-yaml", false, "proj.wkscfg-yaml"},
        {"derived name exists: No saves nothing", "", false, "proj.v2.wkscfg-yaml", {"proj.wkscfg-yaml"},
         QMessageBox::No, "", true, ""},
        {"derived name exists: Yes overwrites", "", true, "proj.v2.wkscfg-yaml", {"proj.wkscfg-yaml"},
         QMessageBox::Yes, "proj.wkscfg-yaml", true, "proj.wkscfg-yaml"},
        {"chosen name exists: the dialog asked already", "", false, "proj.wkscfg-yaml", {"proj.wkscfg-yaml"},
         QMessageBox::No, "proj.wkscfg-yaml", false, "proj.wkscfg-yaml"},
        {"no suffix chosen", "", false, "proj", {}, QMessageBox::No, "proj.wkscfg-yaml", false,
         "proj.wkscfg-yaml"},
        {"dialog cancelled", "", false, nullptr, {}, QMessageBox::Yes, "", false, ""},
        {"save as cancelled keeps the name", "keep.wkscfg-yaml", true, nullptr, {}, QMessageBox::Yes, "", false,
         "keep.wkscfg-yaml"},
        {"opened as old.yaml", "old.yaml", false, nullptr, {"old.yaml"}, QMessageBox::No, "old.wkscfg-yaml", false,
         "old.wkscfg-yaml"},
        {"old.yaml over an existing project: No", "old.yaml", false, nullptr, {"old.yaml", "old.wkscfg-yaml"},
         QMessageBox::No, "", true, "old.yaml"},
        {".yaml inside a folder name stays", "a.yaml.d/old.yaml", false, nullptr, {}, QMessageBox::No,
         "a.yaml.d/old.wkscfg-yaml", false, "a.yaml.d/old.wkscfg-yaml"},
        {"upper-case suffix is kept", "UP.WKSCFG-YAML", false, nullptr, {}, QMessageBox::No, "UP.WKSCFG-YAML", false,
         "UP.WKSCFG-YAML"},
        {"other suffix gets the project's", "notes.txt", false, nullptr, {}, QMessageBox::No,
         "notes.txt.wkscfg-yaml", false, "notes.txt.wkscfg-yaml"},
    };
    for (const SaveCase& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        // The case with the path "a.yaml.d/old.yaml" saves into this folder, so it has to be
        // there.
        ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("a.yaml.d")));
        // An empty name stays empty, because filePath("") would give the folder itself, and the
        // window would then take that for a project path.
        const auto at = [&folder](const char* relative) {
            return *relative ? folder.filePath(QString::fromUtf8(relative)) : QString();
        };
        // The known content shows later whether a file was overwritten or left alone.
        for (const QString& name : c.existing)
            ASSERT_TRUE(writeBytes(folder.filePath(name), "old\r\n"));
        // Both lists collect the dialogs shown; emptied here, their sizes count those of this case
        // only.
        boxes.clear();
        files.clear();
        boxAnswer = c.answer;
        // An empty text is also what Qt's file dialog returns when the user cancels.
        fileAnswer = c.chosen ? at(c.chosen) : QString();

        MainWindowARM& w = build();
        w.setConfigPath(at(c.configPath));
        // Gives the saved file a first line that is recognised below.
        w.scadaFolderInput->setText(QStringLiteral("/scada/"));
        ASSERT_TRUE(invoke(c.saveAs ? "saveCfgAs" : "saveCfg"));

        const bool dialog = c.saveAs || !*c.configPath;
        // Has to be an ASSERT, since files[0] is read next.
        ASSERT_EQ(files.size(), dialog ? 1 : 0);
        if (dialog) {
            EXPECT_TRUE(files[0].save);
            EXPECT_EQ(files[0].title, QStringLiteral("Save File"));
            EXPECT_EQ(files[0].filter, QStringLiteral("Config ARM (*.wkscfg-yaml)"));
            // The dialog starts from the open project: "keep.wkscfg-yaml" is offered for "save
            // as", and nothing when no project is open.
            EXPECT_EQ(files[0].folder, at(c.configPath));
        }
        ASSERT_EQ(boxes.size(), c.asks ? 1 : 0);
        EXPECT_EQ(w.configPath(), at(c.pathAfter));
        if (*c.written) {
            const QByteArray bytes = readBytes(at(c.written));
            // The folder member is written first, so these opening bytes show both that this case
            // wrote the file and that its lines end in CR LF.
            EXPECT_TRUE(bytes.startsWith("folder: \"/scada/\"\r\n")) << bytes.left(40).toStdString();
            EXPECT_EQ(lastLogLine(), QStringLiteral("Config saved to:") + at(c.written));
        } else {
            // Neither a cancelled dialog nor a refused overwrite leaves a line in the log.
            EXPECT_EQ(w.logWidget->count(), 0);
        }
        // Files that were there and not chosen keep their bytes.
        for (const QString& name : c.existing) {
            // With nothing written, at("") is empty and equals no file name, so each existing file
            // is compared. After "old.yaml" was saved as "old.wkscfg-yaml", the old file must
            // still hold its first bytes.
            if (folder.filePath(name) != at(c.written))
                EXPECT_EQ(readBytes(folder.filePath(name)), QByteArray("old\r\n")) << name.toStdString();
        }
        // Nothing else appeared.
        QStringList present = QDir(folder.path()).entryList(QDir::Files);
        // entryList() does not go into subfolders, so this one is listed separately.
        present += QDir(folder.filePath(QStringLiteral("a.yaml.d"))).entryList(QDir::Files);
        // One more than before is the limit: the saved file is either new or one of those already
        // there.
        EXPECT_LE(present.size(), c.existing.size() + 1) << present.join(' ').toStdString();
        window.reset();
    }
}

// A write that fails is said so, and the changes stay unsaved.
TEST_F(ProjectFileTest, SaveFailureKeepsTheChangesUnsaved)
{
    // A plain file stands where the target's folder would have to be, so the write fails for every
    // user, even one whom permissions do not stop.
    ASSERT_TRUE(writeBytes(path(QStringLiteral("blocker")), "x"));
    const QString target = path(QStringLiteral("blocker/p.wkscfg-yaml"));
    MainWindowARM& w = build();
    w.setConfigPath(target);
    // Marks the window as changed, so that isModified() below can show that the failed save did
    // not clear the mark.
    emit w.mainTab->edited();
    ASSERT_TRUE(invoke("saveCfg"));
    EXPECT_TRUE(w.isModified());
    // The reason after the last colon is not compared, only the text before it.
    EXPECT_TRUE(lastLogLine().startsWith(QStringLiteral("Cannot save the config to ") + target + ": "))
        << lastLogLine().toStdString();
    EXPECT_EQ(w.configPath(), target);
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Scada ARM configurator - p.wkscfg-yaml"));
}

// An input counts as blank if it holds nothing but white space, yet a kept name is not trimmed: "
// a.qelcfg-yaml " goes to the file with both spaces. Gaps close on the way: {"", " ",
// "b.qelcfg-yaml"} comes back with the name in the first input and the other two empty.
TEST_F(ProjectFileTest, ExtraConfigurations)
{
    const struct
    {
        const char* name;
        QStringList inputs;
        QStringList expected;
    } cases[] = {
        {"all empty", {"", "", ""}, {}},
        {"blank ones skipped, the name kept", {"", " ", "b.qelcfg-yaml"}, {"b.qelcfg-yaml"}},
        {"kept as typed, spaces included", {" a.qelcfg-yaml ", "\t", "c"}, {" a.qelcfg-yaml ", "c"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MainWindowARM& w = build();
        for (int i = 0; i < 3; ++i)
            w.extraConfigInputs[i]->setText(c.inputs.at(i));
        EXPECT_EQ(w.extraConfigurations(), c.expected);

        ExtQVariant document;
        w.configToTree(document);
        const ExtQVariant& list = document.value(QStringLiteral("extraConfigurations"));
        // With all inputs empty the member is still a list, one without items, rather than missing
        // or null.
        EXPECT_EQ(list.kind, int(ExtQVariant::List));
        EXPECT_EQ(list.toStringList(), c.expected);

        // Written and read back: the kept names from the first input on.
        const QString file = path(QStringLiteral("extra.wkscfg-yaml"));
        ASSERT_TRUE(document.save(file));
        ExtQVariant back;
        ASSERT_TRUE(back.load(file));
        // A second window, so its texts can come only from the file and not from what was typed
        // into the first.
        const auto other = std::make_unique<MainWindowARM>();
        other->configFromTree(back);
        // value(i) gives an empty text past the end of the list, so the inputs after the last kept
        // name must be empty.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(other->extraConfigInputs[i]->text(), c.expected.value(i)) << i;
        window.reset();
    }
}

// How a document's members reach the window.
TEST_F(ProjectFileTest, DocumentApplied)
{
    // The device list is one text with "$$$" between the items. "a$$$$$$b" holds two separators
    // and splits into "a", "" and "b"; an empty or absent text still gives one empty item.
    const struct
    {
        const char* name;
        QByteArray yaml;
        QStringList items;
        // An absent index selects item 0. An index past the end, such as 5 with two items, leaves
        // the combo without a selection, which Qt reports as -1.
        int index;
        int glimra; // spin boxes start at 1000 and 100
        // This size is read only together with the Glimra one. A document with Glimra 300 and no
        // Panvis gives 300 and 0, while one with only Panvis 7 leaves both at their starting
        // values.
        int panvis;
    } cases[] = {
        {"two separators in a row", "IEC104s_HMI: \"a$$$$$$b\"\r\nIEC104s_HMI_ActiveIndex: 1\r\n", {"a", "", "b"}, 1,
         1000, 100},
        {"empty parts at both ends", "IEC104s_HMI: \"$$$x$$$\"\r\n", {"", "x", ""}, 0, 1000, 100},
        {"empty text: one empty item", "IEC104s_HMI: \"\"\r\n", {""}, 0, 1000, 100},
        {"absent: one empty item", "folder: \"/f/\"\r\n", {""}, 0, 1000, 100},
        {"index beyond the items", "IEC104s_HMI: \"a$$$b\"\r\nIEC104s_HMI_ActiveIndex: 5\r\n", {"a", "b"}, -1, 1000,
         100},
        {"Panvis absent gives 0", "MaximumJournalSizeGlimra: 300\r\n", {""}, 0, 300, 0},
        {"Glimra absent keeps both", "MaximumJournalSizePanvis: 7\r\n", {""}, 0, 1000, 100},
        {"not a map: a list", "- folder\r\n- 1\r\n", {""}, 0, 1000, 100},
        {"not a map: a scalar", "just text\r\n", {""}, 0, 1000, 100},
        {"members of the wrong kind", "folder: [a, b]\r\nextraConfigurations: x\r\ntables: [1]\r\n"
                                      "IEC104s_HMI: {a: 1}\r\nIEC104s_HMI_ActiveIndex: [2]\r\n",
         {""}, 0, 1000, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MainWindowARM& w = build();
        // Old values and an unsaved change are put in first. Applying a document must clear all of
        // them, even if the document is a list or a bare scalar.
        w.scadaFolderInput->setText(QStringLiteral("/before/"));
        w.extraConfigInputs[0]->setText(QStringLiteral("before"));
        emit w.mainTab->edited();
        w.configFromTree(yamlDocument(c.yaml, home.path()));
        EXPECT_EQ(comboItems(w.hmiDeviceCombo), c.items);
        EXPECT_EQ(w.hmiDeviceCombo->currentIndex(), c.index);
        EXPECT_EQ(w.maxMessagesGlimra->value(), c.glimra);
        EXPECT_EQ(w.maxMessagesPanvis->value(), c.panvis);
        // Only one case has a folder given as plain text. In the others the member is absent or,
        // like "[a, b]", of the wrong kind, and the old "/before/" must give way to an empty text.
        EXPECT_EQ(w.scadaFolderInput->text(), c.yaml.startsWith("folder: \"/f/\"") ? QStringLiteral("/f/") : QString());
        EXPECT_TRUE(w.extraConfigInputs[0]->text().isEmpty());
        EXPECT_FALSE(w.isModified());
        // None of the cases brings rows, and 0 rather than -1 also shows that each listed tab has
        // its model.
        for (const QString& key : w.tables().keys())
            EXPECT_EQ(rowCount(w, key), 0) << key.toStdString();
        window.reset();
    }
}

// One window takes several documents in turn here, unlike in the tests above, because the point is
// what the rows of one document do to those of the next.
TEST_F(ProjectFileTest, TableKeysOfTheDocument)
{
    MainWindowARM& w = build();
    w.setConfigPath(armTestData(QStringLiteral("fix.wkscfg-yaml")));
    w.loadCfg();
    // mess_dict and messtype are the document's names of mes_dict and
    // mestype; members under the definition names are not read.
    const QMap<QString, int> rows = {{"ti", 2},       {"ts", 1},     {"messages", 1}, {"mess_dict", 2},
                                     {"messtype", 1}, {"plcs", 1},   {"devices", 1},  {"sections", 1},
                                     {"opc_ts", 1},   {"asue", 0},   {"JournalCtrl", 0}};
    // The two tables expected to have 0 rows must still exist, since a missing one would give -1.
    for (auto it = rows.cbegin(); it != rows.cend(); ++it)
        EXPECT_EQ(rowCount(w, it.key()), it.value()) << it.key().toStdString();
    // A first cell reading "ignored" would mean that rows stored under the definition name had
    // been taken in.
    const DeviceTable& dictionary = w.tables().value("mess_dict")->model->table;
    for (int i = 0; i < dictionary.rowCount(); ++i)
        EXPECT_NE(dictionary.row(i)->value(0).scalarText(), QStringLiteral("ignored"));

    // Reapplying replaces the rows instead of adding to them or writing
    // into the rows of the document before.
    w.loadCfg();
    EXPECT_EQ(rowCount(w, "ti"), 2);
    w.configFromTree(yamlDocument("tables:\r\n  ti:\r\n    cols: [plc_device, plc_name, arm_comment]\r\n"
                                  "    rows:\r\n      - [\"PLC1/AI\", T2, Renamed]\r\n      - [\"PLC1/AI\", T9, New]\r\n",
                                  home.path()));
    // The reference is still used after the next calls of configFromTree(), so the test relies on
    // the model keeping the same table object and changing only its contents.
    const DeviceTable& ti = w.tables().value("ti")->model->table;
    ASSERT_EQ(ti.rowCount(), 2);
    // Columns are looked up by name, because the three columns of this document do not stand at
    // the same places in the table.
    const int comment = ti.columnIndex(QStringLiteral("arm_comment"));
    const int name = ti.columnIndex(QStringLiteral("plc_name"));
    EXPECT_EQ(ti.row(0)->value(name).scalarText(), QStringLiteral("T2"));
    EXPECT_EQ(ti.row(0)->value(comment).scalarText(), QStringLiteral("Renamed"));
    EXPECT_EQ(ti.row(1)->value(comment).scalarText(), QStringLiteral("New"));
    // This document has no arm_id column. A value here would be left over from the fixture's row,
    // which means an old row had been written into.
    EXPECT_TRUE(ti.row(0)->value(ti.columnIndex(QStringLiteral("arm_id"))).scalarText().isEmpty());
    // Keys of the rows before land on other places now: each row of the
    // next document is still its own row.
    w.configFromTree(yamlDocument("tables:\r\n  ti:\r\n    cols: [plc_device, plc_name, arm_comment]\r\n"
                                  "    rows:\r\n      - [\"PLC1/AI\", T9, A]\r\n      - [\"PLC1/AI\", T1, B]\r\n"
                                  "      - [\"PLC1/AI\", T2, C]\r\n",
                                  home.path()));
    // Stops the test before the loop below asks for rows that are not there.
    ASSERT_EQ(ti.rowCount(), 3);
    // Expects A, B and C in the document's order. T9 moved from row 1 to row 0 and T2 from row 0
    // to row 2, so matching new rows to old ones by place or by key must not mix up their
    // comments.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(ti.row(i)->value(comment).scalarText(), QString(QChar('A' + i))) << i;
    // An empty document is applied like any other and empties the table.
    w.configFromTree(ExtQVariant());
    EXPECT_EQ(rowCount(w, "ti"), 0);
}

// A project that cannot be read, or reads to less than its text, is not
// applied; only the second is said in the log.
TEST_F(ProjectFileTest, UnreadableProjectChangesNothing)
{
    const struct
    {
        const char* name;
        QByteArray bytes;
        // The log gets a line for text that breaks the reader or is partly left out by it, but not
        // for a missing file or one with zero bytes.
        bool logged;
    } cases[] = {
        {"missing file", QByteArray(), false},
        {"unclosed list", "folder: [\"a\"\r\n", true},
        {"zero bytes", QByteArray("folder: a\0\0\0b", 13), false},
        {"text the reader leaves out", "folder: /lost/\r\nmainConfiguration: \"x\"\r\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(QStringLiteral("bad.wkscfg-yaml"));
        // The cases share one path, so the file of the case before is removed and a case without
        // bytes finds none.
        QFile::remove(file);
        // Null bytes mean that no file is made at all. The case with zero bytes gives its length,
        // 13, because a plain literal would end at the first zero.
        if (!c.bytes.isNull())
            ASSERT_TRUE(writeBytes(file, c.bytes));
        MainWindowARM& w = build();
        w.scadaFolderInput->setText(QStringLiteral("/kept/"));
        w.setConfigPath(file);
        w.loadCfg();
        // The path stays on the file that failed, while the title remains unset.
        EXPECT_EQ(w.configPath(), file);
        EXPECT_EQ(w.scadaFolderInput->text(), QStringLiteral("/kept/"));
        // In the last case the second line is readable by itself, yet its "x" must not arrive: a
        // document is applied whole or not at all.
        EXPECT_TRUE(w.mainConfigInput->text().isEmpty());
        EXPECT_TRUE(w.windowTitle().isEmpty());
        EXPECT_EQ(w.logWidget->count(), c.logged ? 1 : 0);
        // The message names the line where reading went wrong, which is the first in both logged
        // cases.
        if (c.logged)
            EXPECT_TRUE(lastLogLine().startsWith(QStringLiteral("Config not loaded from ") + file + ": line 1"))
                << lastLogLine().toStdString();
        window.reset();
    }
}

// The fixture opened and saved with "Save config as..." through the file
// prompt: the bytes of the golden file, and the structure PyYAML reads.
TEST_F(ProjectFileTest, SaveAsWritesTheGoldenFile)
{
    MainWindowARM& w = build();
    w.setConfigPath(armTestData(QStringLiteral("fix.wkscfg-yaml")));
    w.loadCfg();
    // Has to be set before the action is triggered, since the dialog is answered during that call.
    fileAnswer = path(QStringLiteral("saved.wkscfg-yaml"));
    // Goes through the menu rather than the slot, so the link between the action and the saving is
    // tested as well.
    QAction* saveAs = fileMenuAction(w, QStringLiteral("Save config as..."));
    ASSERT_NE(saveAs, nullptr);
    saveAs->trigger();
    ASSERT_EQ(w.configPath(), fileAnswer);
    const QByteArray written = readBytes(fileAnswer);
    const QString goldenPath = armTestData(QStringLiteral("saved-golden.wkscfg-yaml"));
    // With this variable set, the golden file is first replaced by the bytes just written. The
    // comparison below then proves nothing, and the new file has to be looked at by hand.
    if (qEnvironmentVariableIsSet("WKS_CFG_WRITE_GOLDEN"))
        writeBytes(goldenPath, written);
    EXPECT_EQ(written, readBytes(goldenPath));
    EXPECT_FALSE(written.contains("\n\n"));
    // Equal counts mean that no line feed stands without its carriage return.
    EXPECT_EQ(written.count("\n"), written.count("\r\n"));

    // A second YAML reader, independent of the program's own, notices mistakes that the writer and
    // its matching reader would share.
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import json,sys,yaml\n"
                                 "d=yaml.safe_load(open(sys.argv[1],encoding='utf-8'))\n"
                                 "json.dump(d,sys.stdout)\n"),
                  fileAnswer});
    // Also false if the interpreter cannot be started, so the exit code is read only after a real
    // run.
    ASSERT_TRUE(python.waitForFinished(30000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    const QJsonObject d = QJsonDocument::fromJson(python.readAllStandardOutput()).object();
    EXPECT_EQ(d.keys().size(), 10);
    EXPECT_EQ(d.value("folder").toString(), QStringLiteral("/srv/scada/"));
    EXPECT_EQ(d.value("mainConfiguration").toString(), QStringLiteral("/srv/plc/configuration.qelcfg-yaml"));
    EXPECT_EQ(d.value("extraConfigurations").toArray(),
              QJsonArray({"/srv/plc/extra1.qelcfg-yaml", " spaced.qelcfg-yaml "}));
    EXPECT_EQ(d.value("MaximumJournalSizeGlimra").toInt(), 2500);
    EXPECT_EQ(d.value("MaximumJournalSizePanvis").toInt(), 250);
    EXPECT_EQ(d.value("IEC104s_HMI_ActiveIndex").toInt(), 2);
    // Six signs are two separators with an empty item between them, so the stored index 2 means
    // "srv104_b".
    EXPECT_EQ(d.value("IEC104s_HMI").toString(), QStringLiteral("srv104_a$$$$$$srv104_b"));
    const QJsonObject glimra = d.value("Glimra").toObject();
    // The default is the opposite of the expected value, here and in the other checks of this
    // kind, so a missing member or one that is not a boolean fails.
    EXPECT_EQ(glimra.value("enabledModules").toObject().value("graph").toBool(false), true);
    EXPECT_EQ(glimra.value("switch").toObject().value("_template").toString(), QStringLiteral("Breaker"));
    const QJsonObject main = d.value("main").toObject();
    EXPECT_EQ(main.value("disableChannelServerInPANVIS").toBool(false), true);
    ASSERT_EQ(main.value("clients").toArray().size(), 1);
    EXPECT_EQ(main.value("clients").toArray().at(0).toObject().value("name").toString(),
              QStringLiteral("Iec104_clnt"));
    const QJsonObject tables = d.value("tables").toObject();
    // Tables without rows are written too.
    EXPECT_EQ(tables.keys().size(), 11);
    const QJsonObject ti = tables.value("ti").toObject();
    EXPECT_EQ(ti.value("cols").toArray(),
              QJsonArray({"_use", "arm_id", "plc_device", "plc_name", "plc_unique", "arm_comment", "address104",
                          "station104", "db_save_archive", "rw_mode", "tag_type"}));
    const QJsonArray tiRows = ti.value("rows").toArray();
    ASSERT_EQ(tiRows.size(), 2);
    // Cells are found by their place in cols above: 0 is _use, 1 is arm_id and 6 is address104.
    EXPECT_EQ(tiRows.at(0).toArray().at(1).toString(), QStringLiteral("PLC1_AI@T1"));
    EXPECT_EQ(tiRows.at(0).toArray().at(6).toInt(), 4001);
    EXPECT_EQ(tiRows.at(1).toArray().at(0).toBool(true), false);
    EXPECT_EQ(tables.value("mess_dict").toObject().value("rows").toArray().size(), 2);
    EXPECT_EQ(tables.value("messtype").toObject().value("rows").toArray().size(), 1);
    // The file holds these two tables under the document's names only, the same ones that loading
    // reads.
    EXPECT_FALSE(tables.contains("mes_dict"));
    EXPECT_FALSE(tables.contains("mestype"));

    // The written order, which PyYAML's dict does not show: 10 keys, then
    // the 11 table keys in ascending UTF-16 order.
    QStringList top;
    // QJsonObject sorts its keys, so the order is taken from the written text itself.
    QStringList tableKeys;
    for (const QByteArray& line : written.split('\n')) {
        // A line that starts without a space is a top-level key. A table key is indented by
        // exactly two spaces and is not a list item, and it counts only while the last top-level
        // key is "tables"; "  ti:" gives "ti". The empty piece after the last line feed fits
        // neither branch.
        if (!line.isEmpty() && line.at(0) != ' ')
            top.append(QString::fromUtf8(line.left(line.indexOf(':'))));
        else if (line.startsWith("  ") && line.at(2) != ' ' && line.at(2) != '-' && top.last() == "tables")
            tableKeys.append(QString::fromUtf8(line.mid(2, line.indexOf(':') - 2)));
    }
    EXPECT_EQ(top, QStringList({"folder", "mainConfiguration", "extraConfigurations", "tables",
                                "MaximumJournalSizeGlimra", "MaximumJournalSizePanvis", "IEC104s_HMI_ActiveIndex",
                                "IEC104s_HMI", "Glimra", "main"}));
    // Capitals come before small letters, which puts "JournalCtrl" ahead of "asue", and the
    // underscore comes before "a", which puts "mess_dict" ahead of "messages".
    EXPECT_EQ(tableKeys, QStringList({"JournalCtrl", "asue", "devices", "mess_dict", "messages", "messtype",
                                      "opc_ts", "plcs", "sections", "ti", "ts"}));
}

} // namespace
