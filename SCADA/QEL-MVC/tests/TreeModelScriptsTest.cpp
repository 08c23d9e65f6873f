/*
 * Runs a TreeModelScripts against a temporary folder of YAML files and checks what it loads, what
 * its look-ups answer and what it writes back. A typical test fills the folder, calls loadScripts,
 * changes items and then saves through rowsHasMoved, whose result tells whether the save went
 * through. The model's Message signals collect in a list on the fixture, so a test that counts the
 * messages of one save clears that list first. Saved files are mostly read back by PyYAML or by a
 * second model, which keeps the checks independent of the writer's exact layout. In these tests a
 * refused save leaves the whole folder as it was.
 */
#include "ScriptsModelFixture.h"

#include <models/FileNameId.h>

#include <definitions/TreeItemConfig.h>
#include <items/ConfigurationItem.h>
#include <manager/ConfigurationManager.h>
#include <models/TreeModelConfiguration.h>
#include <registry/TreeItemConfigManager.h>
#include <scripts/PascalWrapperInitializer.h>
#include <scripts/ScriptHolder.h>
#include <scripts/TreeModelScripts.h>

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <memory>

namespace {

// One emission of the model's Message signal. The tests meet severity 6 for the notice that a load
// starts, 4 for a file that could not be read and 3 for a save that was refused.
struct Report
{
    QString message;
    QString extra;
    int severity;
};

// Adds message recording and file helpers to the base fixture, which supplies the model, the
// manager and the folder. The folder string ends in "/", so a file path is made by plain
// concatenation.
class TreeModelScriptsTest : public ScriptsModelFixture
{
protected:
    void SetUp() override
    {
        // A failed ASSERT in the base class only returns from the base SetUp. Without the check
        // that follows, the connect would go on to use a model that may not exist.
        ScriptsModelFixture::SetUp();
        if (HasFatalFailure())
            return;
        // A lambda connected without a context object is called directly by the emitter, so a
        // message is already in the list when the model call that caused it returns.
        QObject::connect(model.get(), &TreeModelScripts::Message, [this](QString message, QString extra, int severity) {
            reports.append({message, extra, severity});
        });
    }

    // A missing file and an empty one both give an empty array. A comparison therefore proves that
    // the file exists only when the expected bytes are not empty.
    QByteArray readFile(const QString& name) const
    {
        QFile file(folder + name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Every entry of the scripts folder, folders included, by name.
    QStringList entries() const
    {
        // Hidden entries are listed too, so a temporary file left behind under a dotted name would
        // make the comparison fail.
        return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                                      QDir::Name);
    }

    QStringList ids() const { return childIds(model->baseItem()); }

    ConfigurationItem* script(int row) const { return model->baseItem()->childAt(row); }

    // Appends a script at the top level. The text goes in through storeText, which leaves the disk
    // alone, whereas setText saves the library at once; a test can so build several scripts before
    // its first save.
    ConfigurationItem* addScript(const QString& id, const QString& text)
    {
        ConfigurationItem* item = model->insertItem(QStringLiteral("scriptNode"), ConfigurationItem::ScriptNode,
                                                    nullptr);
        item->setValue(QStringLiteral("id"), id);
        item->script()->storeText(text);
        return item;
    }

    // Filters by severity and keeps the order of emission, so a test can count the errors without
    // minding the notices around them.
    QList<Report> reportsOf(int severity) const
    {
        QList<Report> result;
        for (const Report& report : reports)
            if (report.severity == severity)
                result.append(report);
        return result;
    }

    // The file as PyYAML reads it, as JSON.
    QJsonObject readByPyYaml(const QString& name) const
    {
        // A second YAML implementation judges the file, so a mistake shared by the model's own
        // reader and writer still shows. The path travels as an argument and not inside the
        // program text, which spares any quoting, and json.dumps escapes non-ASCII letters, so the
        // encoding of the pipe doesn't matter.
        QProcess python;
        python.start(QStringLiteral(SCADA_PYTHON),
                     {QStringLiteral("-c"),
                      QStringLiteral("import sys, json, yaml\n"
                                     "with open(sys.argv[1], encoding='utf-8') as f:\n"
                                     "    print(json.dumps(yaml.safe_load(f)))\n"),
                      folder + name});
        // EXPECT instead of ASSERT, because ASSERT can't be used in a function that returns a
        // value. After a failed run the output doesn't parse and the caller gets an empty object.
        EXPECT_TRUE(python.waitForFinished(60000));
        EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
        return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
    }

    // Grows over loads and saves alike until a test clears it.
    QList<Report> reports;
};

TEST_F(TreeModelScriptsTest, LoadsYamlFilesInNameOrderAndNothingElse)
{
    // Written before a.yaml, so the expected order can't come from the order of creation.
    writeFile("b.yaml", "id: beta\ntitle: Second\nscript:\n  text: b text\n  type: st\n");
    writeFile("a.yaml", "id: alpha\ntitle: First\nscript:\n  text: a text\n  type: st\n");
    writeFile("notes.txt", "id: notes\n");
    writeFile("a.yaml.bak", "id: backup\n");
    // A folder whose name ends in .yaml: the suffix alone must not make an entry a script.
    ASSERT_TRUE(QDir(folder).mkpath("folder.yaml"));
    QTemporaryDir outside;
    QFile target(outside.filePath("linked.yaml"));
    ASSERT_TRUE(target.open(QIODevice::WriteOnly));
    target.write("id: linked\n");
    target.close();
    // The link points to a readable YAML file outside the folder. Following it would add a third
    // script with the id "linked".
    ASSERT_TRUE(QFile::link(target.fileName(), folder + "link.yaml"));

    EXPECT_TRUE(model->loadScripts(folder));

    EXPECT_EQ(ids(), (QStringList{"alpha", "beta"}));
    EXPECT_EQ(script(0)->title(), "First");
    EXPECT_EQ(script(0)->script()->text(), "a text");
    EXPECT_EQ(script(0)->kind(), int(ConfigurationItem::ScriptNode));
    EXPECT_EQ(model->scriptsFolder(), folder);
    // The notice must come first, ahead of anything the reading of single files reports. It names
    // the absolute folder without the closing "/".
    ASSERT_FALSE(reports.isEmpty());
    const QString absolute = QDir(folder).absolutePath();
    EXPECT_EQ(reports.first().message, QStringLiteral("Loading scripts from '%1'").arg(absolute));
    EXPECT_EQ(reports.first().extra, absolute);
    EXPECT_EQ(reports.first().severity, 6);

    // A second load replaces the scripts; a folder path without "/" gets one.
    QFile::remove(folder + "b.yaml");
    // absolutePath() drops the closing "/", while the model joins folder and file name directly
    // and so has to put it back.
    EXPECT_TRUE(model->loadScripts(QDir(folder).absolutePath()));
    EXPECT_EQ(ids(), QStringList{"alpha"});
    EXPECT_EQ(model->scriptsFolder(), absolute + "/");
}

TEST_F(TreeModelScriptsTest, LegacyTopLevelTextMovesIntoTheScriptAndIsSavedThatWay)
{
    writeFile("old.yaml", "id: old\ntitle: Old one\ntext: \"x := 1;\"\ntype: fbd\n");
    // Connected before the load, so that an announcement made while loading would be counted.
    QSignalSpy changed(model.get(), &TreeModelScripts::scriptChanged);
    ASSERT_TRUE(model->loadScripts(folder));
    ASSERT_EQ(ids(), QStringList{"old"});
    EXPECT_EQ(script(0)->script()->text(), "x := 1;");
    EXPECT_EQ(script(0)->script()->type, "fbd");
    // Loading writes nothing back and announces no change.
    EXPECT_TRUE(changed.isEmpty());
    EXPECT_EQ(readFile("old.yaml"), QByteArray("id: old\ntitle: Old one\ntext: \"x := 1;\"\ntype: fbd\n"));

    // rowsHasMoved is the save these tests use; the name describes the event that normally leads
    // to it.
    ASSERT_TRUE(model->rowsHasMoved());
    const QJsonObject saved = readByPyYaml("old.yaml");
    EXPECT_EQ(saved.value("id").toString(), "old");
    EXPECT_EQ(saved.value("script").toObject().value("text").toString(), "x := 1;");
    EXPECT_EQ(saved.value("script").toObject().value("type").toString(), "fbd");
    // The text must live in one place only. A copy left at the top level would compete with the
    // one under "script" at the next load.
    EXPECT_FALSE(saved.contains("text"));
}

TEST_F(TreeModelScriptsTest, AnUnreadableFileBecomesAnEmptyScriptThatBlocksTheSave)
{
    // The length is given because the array holds NUL bytes: 14 characters up to and including the
    // line break, plus two NULs, make 16. Taken as a C string it would end at the first NUL.
    const QByteArray broken("id: [unclosed\n\0\0", 16);
    writeFile("broken.yaml", broken);
    writeFile("good.yaml", "id: good\n");
    ASSERT_TRUE(model->loadScripts(folder));
    // The broken file keeps its row, with an empty id, in front of "good". Dropping it would let
    // the next save treat the file as one without a script and remove it.
    EXPECT_EQ(ids(), (QStringList{"", "good"}));
    EXPECT_EQ(reportsOf(4).size(), 1);

    // The empty id names no file: nothing is written and the broken file stays.
    EXPECT_FALSE(model->rowsHasMoved());
    EXPECT_EQ(readFile("broken.yaml"), broken);
    EXPECT_EQ(readFile("good.yaml"), QByteArray("id: good\n"));
    // One report for the refused save, apart from the severity 4 report that the load made.
    EXPECT_EQ(reportsOf(3).size(), 1);
}

TEST_F(TreeModelScriptsTest, LookupsFollowTheirLetterCaseRules)
{
    ConfigurationItem* lib1 = addScript("Lib1", "lib1 text");
    ConfigurationItem* program = addScript("Main", "program text");
    ConfigurationItem* plain = addScript("plain", "plain text");
    ConfigurationItem* untitled = addScript("untitled", "u");
    // Changes the title alone; the look-ups below go by id, and the title only matters to
    // libraryTitles.
    lib1->setValue("title", "Library one");
    // What reading the compiled modules leaves: a library, a program, a
    // script without module and a library without title.
    lib1->script()->moduleLoaded = true;
    // The flags are set by hand, so no compiler runs here. A loaded module with a main function
    // makes "Main" a program, and "plain" keeps its flags unset.
    program->script()->moduleLoaded = true;
    program->script()->hasMainFunction = true;
    untitled->script()->moduleLoaded = true;

    struct Case
    {
        QString name;
        QString text;
    };
    // Look-up by name ignores letter case but needs the whole name: "lib" is only the beginning of
    // "Lib1" and finds nothing, as does the empty name.
    const Case cases[] = {{"Lib1", "lib1 text"}, {"lib1", "lib1 text"}, {"LIB1", "lib1 text"},
                          {"main", "program text"}, {"lib", ""}, {"", ""}};
    for (const Case& c : cases)
        EXPECT_EQ(model->scriptTextByName(c.name), c.text) << c.name.toStdString();

    // Exact case, programs left out, scripts without module included.
    QList<ScriptTextInterface*> found = model->scriptsByIds({"lib1"});
    EXPECT_TRUE(found.isEmpty());
    // Of the four ids, "Main" drops out as a program and "absent" has no script, which leaves
    // "Lib1" and "plain" in that order.
    found = model->scriptsByIds({"Lib1", "Main", "plain", "absent"});
    ASSERT_EQ(found.size(), 2);
    // Compares addresses: the look-up hands out the item's own holder and not a copy. The cast
    // brings both sides to the interface type before they are compared.
    EXPECT_EQ(found.at(0), static_cast<ScriptTextInterface*>(lib1->script().get()));
    EXPECT_EQ(found.at(0)->libraryId, "Lib1");
    EXPECT_EQ(found.at(0)->text(), "lib1 text");
    EXPECT_EQ(found.at(1), static_cast<ScriptTextInterface*>(plain->script().get()));
    EXPECT_EQ(found.at(1)->libraryId, "plain");

    // Libraries only: a module without main function; the id for a missing title.
    ExtQVariant titles = model->libraryTitles(nullptr);
    EXPECT_EQ(titles.kind, int(ExtQVariant::Map));
    EXPECT_EQ(titles.writtenKeys(), (QStringList{"Lib1", "untitled"}));
    EXPECT_EQ(titles.value("Lib1").scalarText(), "Library one");
    EXPECT_EQ(titles.value("untitled").scalarText(), "untitled");
    // The script passed in is left out of its own list, so of the two libraries only "untitled"
    // remains.
    titles = model->libraryTitles(lib1);
    EXPECT_EQ(titles.writtenKeys(), QStringList{"untitled"});

    // Programs and scripts without a module count here as well, in row order.
    EXPECT_EQ(model->scriptNames(), (QStringList{"Lib1", "Main", "plain", "untitled"}));
}

TEST_F(TreeModelScriptsTest, EmptyLibraryAnswersEmpty)
{
    EXPECT_TRUE(model->scriptTextByName("x").isEmpty());
    EXPECT_TRUE(model->scriptsByIds({"x"}).isEmpty());
    // Still a map when there is nothing to list, so a caller can treat the result the same way in
    // both cases.
    EXPECT_EQ(model->libraryTitles(nullptr).kind, int(ExtQVariant::Map));
    EXPECT_TRUE(model->libraryTitles(nullptr).writtenKeys().isEmpty());
    EXPECT_TRUE(model->mergedScriptTrees().isEmpty());
    EXPECT_TRUE(model->exportScripts().writtenKeys().isEmpty());
}

TEST_F(TreeModelScriptsTest, DeclarationTreesAreMergedInScriptOrder)
{
    ConfigurationItem* first = addScript("first", "");
    ConfigurationItem* second = addScript("second", "");
    // A reference to the holder's own tree. What is written through it is what the merge reads,
    // and the last check looks at the same tree again.
    ExtQVariant& a = first->script()->declarations;
    a["functions"]["f1"]["result"] = ExtQVariant("int");
    a["globals"][0] = ExtQVariant("x");
    a["globals"][1] = ExtQVariant("y");
    ExtQVariant& b = second->script()->declarations;
    b["functions"]["f2"]["result"] = ExtQVariant("bool");
    // "f1" is in both scripts under different keys. Maps merge key by key, so the merged "f1" has
    // the result of the first script and the comment of the second.
    b["functions"]["f1"]["comment"] = ExtQVariant("from second");
    b["globals"][0] = ExtQVariant("z");

    const ExtQVariant merged = model->mergedScriptTrees();
    EXPECT_EQ(merged.value("functions").writtenKeys(), (QStringList{"f1", "f2"}));
    EXPECT_EQ(merged.value("functions").value("f1").value("result").scalarText(), "int");
    EXPECT_EQ(merged.value("functions").value("f1").value("comment").scalarText(), "from second");
    EXPECT_EQ(merged.value("functions").value("f2").value("result").scalarText(), "bool");
    // Lists merge item by item: the second script's first global replaces "x".
    EXPECT_EQ(merged.value("globals").toStringList(), (QStringList{"z", "y"}));
    // The holders' own trees are left as they were.
    EXPECT_EQ(first->script()->declarations.value("globals").toStringList(), (QStringList{"x", "y"}));
}

TEST_F(TreeModelScriptsTest, ExportUsesLowerCaseIdsAndTheSavedDocument)
{
    ConfigurationItem* item = addScript("MixedCase", "t1");
    item->setValue("title", "Mixed");
    addScript("lower", "t2");
    const ExtQVariant exported = model->exportScripts();
    // The keys are lower-cased and stand in row order, while the document under each key keeps the
    // id as it was typed.
    EXPECT_EQ(exported.writtenKeys(), (QStringList{"mixedcase", "lower"}));
    const ExtQVariant& document = exported.value("mixedcase");
    EXPECT_EQ(document.value("id").scalarText(), "MixedCase");
    EXPECT_EQ(document.value("title").scalarText(), "Mixed");
    EXPECT_EQ(document.value("script").value("text").scalarText(), "t1");
    EXPECT_FALSE(document.contains("_config"));
}

TEST_F(TreeModelScriptsTest, SaveRoundTripIsReadBackByPyYamlAndByTheModel)
{
    // The folder is still empty; the load is there to tell the model where to save. Without a
    // folder rowsHasMoved refuses.
    ASSERT_TRUE(model->loadScripts(folder));
    // One text with much that YAML could misread: a colon with a space, both kinds of quotes, a
    // "#" at a line's start and after a space, leading blanks, Cyrillic letters and a final line
    // break.
    const QString tricky = QStringLiteral("program p;\n  s := 'a: \"b\"';\n  # not a comment\nend # \u0442\u0435\u043a\u0441\u0442\n");
    ConfigurationItem* one = addScript("one", tricky);
    one->setValue("title", "Title: with colon");
    one->script()->type = "fbd";
    one->script()->libraries = QStringList{"two"};
    one->script()->interrogationMS = 250;
    addScript("two", "");

    ASSERT_TRUE(model->rowsHasMoved());
    EXPECT_EQ(entries(), (QStringList{"one.yaml", "two.yaml"}));

    const QJsonObject saved = readByPyYaml("one.yaml");
    EXPECT_EQ(saved.value("id").toString(), "one");
    EXPECT_EQ(saved.value("title").toString(), "Title: with colon");
    const QJsonObject script = saved.value("script").toObject();
    EXPECT_EQ(script.value("text").toString(), tricky);
    EXPECT_EQ(script.value("type").toString(), "fbd");
    // scriptId isn't set anywhere in this test; the save fills it from the id of the item.
    EXPECT_EQ(script.value("scriptId").toString(), "one");
    // Converting through QVariant accepts a number as well as a text of digits, so the check is on
    // the value and not on how YAML spells it.
    EXPECT_EQ(script.value("interrogationMS").toVariant().toInt(), 250);
    EXPECT_EQ(script.value("libraries").toVariant().toStringList(), QStringList{"two"});

    // A second model, set up apart from the fixture's, so that the values can only come from the
    // files and not from items still in memory.
    TreeModelScripts again(manager->initializer());
    manager->initModel(&again);
    again.definitions = manager->itemConfigManager();
    ASSERT_TRUE(again.loadScripts(folder));
    ASSERT_EQ(again.rowCount(), 2);
    ConfigurationItem* loaded = again.baseItem()->childAt(0);
    EXPECT_EQ(loaded->id(), "one");
    EXPECT_EQ(loaded->title(), "Title: with colon");
    EXPECT_EQ(loaded->script()->text(), tricky);
    EXPECT_EQ(loaded->script()->type, "fbd");
    EXPECT_EQ(loaded->script()->libraries, QStringList{"two"});
    EXPECT_EQ(loaded->script()->interrogationMS, 250);
}

TEST_F(TreeModelScriptsTest, RemovingTheLastScriptLeavesNoYamlFile)
{
    writeFile("only.yaml", "id: only\n");
    writeFile("readme.txt", "kept\n");
    ASSERT_TRUE(model->loadScripts(folder));
    // With no rows left the save still has to run and succeed: it removes the YAML file that lost
    // its script and leaves readme.txt, which isn't one of its files.
    ASSERT_TRUE(model->removeRows(0, 1));
    EXPECT_TRUE(model->rowsHasMoved());
    EXPECT_EQ(entries(), QStringList{"readme.txt"});
}

TEST_F(TreeModelScriptsTest, ARenamedIdLeavesNoStaleFile)
{
    writeFile("first.yaml", "id: first\n");
    writeFile("second.yaml", "id: second\n");
    // Sorts between the other two, so the rows are first, orphan, second, and rows 1 and 2 both
    // carry the id "second".
    writeFile("orphan.yaml", "id: second\n");
    ASSERT_TRUE(model->loadScripts(folder));
    // Two files naming the same script: the save must refuse, not pick one.
    EXPECT_FALSE(model->rowsHasMoved());
    ASSERT_TRUE(model->removeRows(1, 1)); // the orphan's script
    ASSERT_EQ(ids(), (QStringList{"first", "second"}));

    // Column 0 holds the id, so this edit is the rename.
    ASSERT_TRUE(model->setData(model->index(0, 0), QStringLiteral("renamed")));
    EXPECT_TRUE(model->rowsHasMoved());
    // Two files are gone: first.yaml, whose script now has another id, and orphan.yaml, whose
    // script was removed. Both names are free of any script after the save.
    EXPECT_EQ(entries(), (QStringList{"renamed.yaml", "second.yaml"}));
    EXPECT_EQ(readByPyYaml("renamed.yaml").value("id").toString(), "renamed");
}

TEST_F(TreeModelScriptsTest, IdsThatCannotNameAFileStopTheSaveBeforeAnythingChanges)
{
    struct Case
    {
        QString first;
        QString second;
        QString named; // the id the message must name
    };
    // The second id is the offending one in each pair. "Lib" and "lib" clash because ids that
    // differ only in case count as the same, and "same" twice is a plain duplicate.
    const Case cases[] = {
        {"good", "", ""},          {"good", ".hidden", ".hidden"}, {"good", "a/b", "a/b"},
        {"good", "a b", "a b"},    {"good", "..", ".."},          {"good", "../up", "../up"},
        {"good", "a\\b", "a\\b"},  {"good", "x:y", "x:y"},        {"Lib", "lib", "lib"},
        {"same", "same", "same"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(("ids '" + c.first + "', '" + c.second + "'").toStdString());
        // The folder and the model serve all cases, so the files of the previous case are cleared
        // away first.
        for (const QString& name : QDir(folder).entryList(QDir::Files))
            QFile::remove(folder + name);
        writeFile("one.yaml", "id: one\n");
        writeFile("two.yaml", "id: two\n");
        writeFile("stale.yaml", "id: stale\n");
        ASSERT_TRUE(model->loadScripts(folder));
        // The files load in the order one, stale, two. With row 1 gone, rows 0 and 1 belong to
        // one.yaml and two.yaml.
        ASSERT_TRUE(model->removeRows(1, 1)); // "stale": its file would go on a save
        script(0)->setValue("id", c.first);
        script(1)->setValue("id", c.second);
        // Drops the notice of the load, so that the single report expected below is the one of the
        // save.
        reports.clear();

        EXPECT_FALSE(model->rowsHasMoved());

        // stale.yaml is the telling entry: it has no script any more and would go in a save that
        // went through. Its presence shows that the ids are checked before any file is removed.
        EXPECT_EQ(entries(), (QStringList{"one.yaml", "stale.yaml", "two.yaml"}));
        EXPECT_EQ(readFile("one.yaml"), QByteArray("id: one\n"));
        EXPECT_EQ(readFile("two.yaml"), QByteArray("id: two\n"));
        EXPECT_EQ(readFile("stale.yaml"), QByteArray("id: stale\n"));
        ASSERT_EQ(reports.size(), 1);
        EXPECT_EQ(reports.first().severity, 3);
        // The quotes are part of the search, so the empty id is looked for as '' and can't match
        // just any message.
        EXPECT_TRUE(reports.first().message.contains("'" + c.named + "'")) << reports.first().message.toStdString();
    }
}

TEST_F(TreeModelScriptsTest, IdsThatNameFilesAreAccepted)
{
    // Letters outside ASCII are accepted, and so are dots inside the name, even two in a row.
    for (const char* id : {"a", "Lib_1", "my-lib.v2", "X..y", "_", "\u0442\u0435\u0433"})
        EXPECT_TRUE(isFileNameId(QString::fromUtf8(id))) << id;
    // A leading dot is refused in every form, and so are separators of either kind, blanks, line
    // breaks, "*" and ":".
    for (const char* id : {"", ".", "..", ".x", "a/b", "a b", "a\nb", "a*", "a:b", "a\\b"})
        EXPECT_FALSE(isFileNameId(QString::fromUtf8(id))) << id;
}

TEST_F(TreeModelScriptsTest, AFolderWhereAFileMustGoFailsTheSaveAndLosesNoFile)
{
    ASSERT_TRUE(model->loadScripts(folder));
    addScript("alpha", "a");
    addScript("beta", "b");
    addScript("gamma", "c");
    // A first good save gives the bytes that the failed one is measured against.
    ASSERT_TRUE(model->rowsHasMoved());
    const QByteArray alpha = readFile("alpha.yaml");
    const QByteArray beta = readFile("beta.yaml");
    const QByteArray gamma = readFile("gamma.yaml");

    // beta becomes "blocked", whose file place is taken by a folder.
    ASSERT_TRUE(QDir(folder).mkdir("blocked.yaml"));
    script(1)->setValue("id", "blocked");
    // A second pending change, in a script that has nothing to do with the blocked name. It must
    // not reach the disk either.
    script(2)->script()->storeText("changed");
    reports.clear();

    EXPECT_FALSE(model->rowsHasMoved());

    // beta.yaml is still there although its script has a new id, and there is no additional entry,
    // so no half-written file was left.
    EXPECT_EQ(entries(), (QStringList{"alpha.yaml", "beta.yaml", "blocked.yaml", "gamma.yaml"}));
    EXPECT_EQ(readFile("alpha.yaml"), alpha);
    EXPECT_EQ(readFile("beta.yaml"), beta);
    EXPECT_EQ(readFile("gamma.yaml"), gamma);
    EXPECT_TRUE(QFileInfo(folder + "blocked.yaml").isDir());
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports.first().severity, 3);
    EXPECT_TRUE(reports.first().message.contains("blocked.yaml")) << reports.first().message.toStdString();
}

TEST_F(TreeModelScriptsTest, WithoutFolderNothingIsReadOrWritten)
{
    QFile stray(project.filePath("stray.yaml"));
    ASSERT_TRUE(stray.open(QIODevice::WriteOnly));
    stray.write("id: stray\n");
    stray.close();
    const QString previous = QDir::currentPath();
    // The stray file now lies in the current folder. If an empty folder path were taken as a
    // relative one, the load would find stray.yaml and the save would write nowhere.yaml beside
    // it.
    ASSERT_TRUE(QDir::setCurrent(project.path()));
    EXPECT_TRUE(model->loadScripts(QString()));
    EXPECT_EQ(model->rowCount(), 0);
    addScript("nowhere", "t");
    reports.clear();
    EXPECT_FALSE(model->rowsHasMoved());
    // The current folder belongs to the whole process, so it is put back before the remaining
    // checks.
    QDir::setCurrent(previous);
    EXPECT_FALSE(QFileInfo::exists(project.filePath("nowhere.yaml")));
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports.first().severity, 3);
}

TEST_F(TreeModelScriptsTest, AScriptEditSavesTheLibraryAndIsAnnounced)
{
    writeFile("edited.yaml", "id: edited\nscript:\n  text: before\n");
    ASSERT_TRUE(model->loadScripts(folder));
    // Connected after the load, so the one signal counted is that of the edit.
    QSignalSpy changed(model.get(), &TreeModelScripts::scriptChanged);

    // No save is called here: setText itself has to write the file and send the signal.
    script(0)->script()->setText("after");

    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed.first().first().toString(), "edited");
    EXPECT_EQ(readByPyYaml("edited.yaml").value("script").toObject().value("text").toString(), "after");
}

TEST_F(TreeModelScriptsTest, AMoveSavesTheLibrary)
{
    writeFile("a.yaml", "id: a\n");
    writeFile("b.yaml", "id: b\n");
    ASSERT_TRUE(model->loadScripts(folder));
    addScript("fresh", "new text");
    // Adding a script writes nothing, so the file checked further down can only come from the
    // move.
    EXPECT_FALSE(QFileInfo::exists(folder + "fresh.yaml"));

    // Row 0 goes to row 1, which turns a, b, fresh into b, a, fresh. The move saves the library as
    // a whole, including a script that wasn't moved.
    model->moveItem(script(0), 1);

    EXPECT_EQ(ids(), (QStringList{"b", "a", "fresh"}));
    EXPECT_EQ(readByPyYaml("fresh.yaml").value("script").toObject().value("text").toString(), "new text");
}

TEST_F(TreeModelScriptsTest, IndexRefusesRowsOutsideTheChildren)
{
    addScript("x", "");
    EXPECT_TRUE(model->index(0, 0).isValid());
    // Both columns are valid at the top level. Below that there is nothing: scripts have no
    // children, whichever column the parent index names.
    EXPECT_TRUE(model->index(0, 1).isValid());
    EXPECT_FALSE(model->index(1, 0).isValid());
    EXPECT_FALSE(model->index(-1, 0).isValid());
    EXPECT_FALSE(model->index(0, 0, model->index(0, 1)).isValid());
    EXPECT_FALSE(model->index(0, 0, model->index(0, 0)).isValid());
}

// The manager's own library: what the configuration tree's project script
// look-up and the compiler's initializer see.
TEST_F(TreeModelScriptsTest, TheConfigurationTreeFindsLibraryScriptsIgnoringCase)
{
    writeFile("lib1.yaml", "id: Lib1\nscript:\n  text: \"function f: int; begin f := 1; end;\"\n");
    // The manager's own model and not the fixture's, since the configuration tree and the
    // initializer look scripts up there.
    TreeModelScripts* library = manager->scriptsTreeModel();
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(static_cast<CommonTreeModel*>(library), manager->scriptsModel());
    EXPECT_EQ(library->modelType, 3);
    ASSERT_TRUE(library->loadScripts(folder));

    TreeModelConfiguration* configuration = manager->configurationModel();
    EXPECT_EQ(configuration->projectScriptText("lib1"), "function f: int; begin f := 1; end;");
    EXPECT_EQ(configuration->projectScriptText("LIB1"), "function f: int; begin f := 1; end;");
    EXPECT_TRUE(configuration->projectScriptText("lib2").isEmpty());
    EXPECT_EQ(manager->initializer()->scriptText("lib1"), "function f: int; begin f := 1; end;");

    // An item whose old parameters name a project script takes its text.
    ConfigurationItem* plc = configuration->insertItem("plc", TreeItemConfig::KindController, nullptr);
    ConfigurationItem* node = configuration->insertItem("logicNode", TreeItemConfig::KindLogicNode, plc);
    ExtQVariant document;
    document["params"]["script"]["device_script"] = ExtQVariant("lib1");
    // The import resolves the name: "lib1" finds the script "Lib1", and its text is put into the
    // node's own script.
    node->importFromVariant(document);
    ASSERT_TRUE(node->script());
    EXPECT_EQ(node->script()->text(), "function f: int; begin f := 1; end;");
    // This and the load of an empty folder below clear the manager's two models, so nothing of
    // this test stays in them.
    configuration->removeRows(0, configuration->rowCount());

    QTemporaryDir empty;
    ASSERT_TRUE(library->loadScripts(empty.path()));
}

} // namespace
