// ScriptHolder::updateDof through the installed module reader.

#include "ModuleReader.h"

#include <scripts/ScriptHolder.h>

#include <ExtQVariant.h>

#include <QDateTime>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Builds the string leaves of the module document, so CompileTime, ident, MainFunc and the tag
// types carry the same valueHint.
ExtQVariant text(const QString& value)
{
    ExtQVariant node(value);
    node.valueHint = 6;
    return node;
}

// A compiled module with one library dependency at most.
bool writeModule(const QString& folder, const QString& name, const QString& time, const QString& dep = QString(),
                 const QString& depTime = QString(), const QString& mainFunc = QString())
{
    ExtQVariant doc;
    doc["CompileTime"] = text(time);
    ExtQVariant deps;
    // Set explicitly, so LibDependense is a list even when dep is empty and nothing is appended.
    deps.setKind(ExtQVariant::List);
    if (!dep.isEmpty()) {
        ExtQVariant item;
        item["ident"] = text(dep);
        item["compileTime"] = text(depTime);
        deps.append(item);
    }
    doc["LibDependense"] = deps;
    // The tag key comes from the module name: "Lib" gives "Lib_tag" and the empty name gives
    // "_tag". A test can therefore tell which module a merged tag came from.
    doc["main"]["external"]["tags"][name + "_tag"] = text("int32");
    doc["main"]["MainFunc"] = text(mainFunc);
    // The DOF folder has to be made first: SetUp creates only the temporary project folder, and
    // the table test deletes DOF before each case.
    return QDir().mkpath(folder) && doc.save(folder + "/DOF_" + name + ".ubjson", ExtQVariant::Ubjson);
}

class ModuleReaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(project.isValid());
        dof = project.path() + "/scripts/DOF";
        // The installed reader calls back into this fixture for the project folder, so TearDown
        // has to uninstall it before the fixture is destroyed.
        ModuleReader::install([this] { return project.path(); });
    }
    void TearDown() override { ScriptModuleReader::setInstance(nullptr); }

    QTemporaryDir project;
    QString dof;
};

TEST_F(ModuleReaderTest, UpdateDofReadsTheModule)
{
    // A holder without an owner has the empty script id: DOF_.ubjson.
    struct Case
    {
        const char* title;
        bool writeLib;
        QString libTime;     // what the library now has
        QString mainFunc;
        bool loaded;
        bool hasMain;
        QStringList stale;
    } cases[] = {
        {"no module", false, "", "", false, false, {}},
        {"current library, with main", true, "7", "Run", true, true, {}},
        {"library without main", true, "7", "", true, false, {}},
        {"library rebuilt", true, "8", "Run", false, false, {"Lib"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        QDir(dof).removeRecursively();
        if (c.writeLib) {
            ASSERT_TRUE(writeModule(dof, "Lib", c.libTime));
            // The module records that it was built against Lib at time "7". With libTime "7" the
            // two agree and it loads; with "8" Lib is reported stale and the module does not count
            // as loaded.
            ASSERT_TRUE(writeModule(dof, "", "100", "Lib", "7", c.mainFunc));
        }
        ScriptHolder holder;
        // Starts as true, so that a successful load has something to clear.
        holder.uncompiledChanges = true;
        holder.updateDof(false);
        EXPECT_EQ(holder.moduleLoaded, c.loaded);
        EXPECT_EQ(holder.hasMainFunction, c.hasMain);
        EXPECT_EQ(holder.staleLibraries, c.stale);
        // A loaded module newer than any edit holds the current text.
        EXPECT_EQ(holder.uncompiledChanges, !c.loaded);
        if (c.writeLib) {
            // Checked for the rebuilt library too: the tags of both modules are merged even though
            // moduleLoaded is false there.
            const ExtQVariant& tags = holder.moduleInfo.value("tags");
            EXPECT_TRUE(tags.contains("_tag"));
            EXPECT_TRUE(tags.contains("Lib_tag"));
        }
        EXPECT_EQ(holder.exportData, QByteArray("xxxxChangeToDOFxxxx"));
    }
}

TEST_F(ModuleReaderTest, EditAfterTheBuildKeepsUncompiledChanges)
{
    ASSERT_TRUE(writeModule(dof, "", "1"));
    ScriptHolder holder;
    holder.uncompiledChanges = true;
    // One hour ahead of the file just written, so the edit is newer than the module whatever the
    // resolution of file times. The module still loads; only the uncompiled flag stays.
    holder.lastTextChange = QDateTime::currentDateTime().addSecs(3600);
    holder.updateDof(false);
    EXPECT_TRUE(holder.moduleLoaded);
    EXPECT_TRUE(holder.uncompiledChanges);
}

TEST_F(ModuleReaderTest, ReaderNamesTheModuleFile)
{
    ASSERT_TRUE(writeModule(dof, "plc1ln1", "5", "", "", "Main"));
    ModuleReader reader([this] { return project.path(); });
    const ScriptModuleReader::Module m = reader.readModule("plc1ln1");
    EXPECT_TRUE(m.loaded);
    EXPECT_TRUE(m.hasMainFunction);
    EXPECT_EQ(m.moduleFile, dof + "/DOF_plc1ln1.ubjson");
    // An id that would leave the folder is never read.
    EXPECT_FALSE(reader.readModule("../DOF/plc1ln1").loaded);
}

TEST_F(ModuleReaderTest, WithoutReaderNothingIsLoaded)
{
    // The module on disk is complete and names a main function, so the two false results below can
    // come only from the reader being removed.
    ASSERT_TRUE(writeModule(dof, "", "1", "", "", "Run"));
    ScriptModuleReader::setInstance(nullptr);
    ScriptHolder holder;
    holder.updateDof(false);
    EXPECT_FALSE(holder.moduleLoaded);
    EXPECT_FALSE(holder.hasMainFunction);
}

} // namespace
