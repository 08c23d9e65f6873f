// A project document the reader could not read whole is never opened for a
// save: the harness names the file, the line and the reason, ends 1 and
// writes nothing. Every fixture project, the sample and the compiled-in
// definitions read without an error.

#include "ChildProcess.h"
#include "CopyFolder.h"

#include <internal/MetaDefinitionResources.h>

#include <ExtQVariant.h>

#include <QDirIterator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QString kHarness = QStringLiteral(CFGPROJECT_PATH);
const QString kFixture = QStringLiteral(SCADA_TEST_DATA_DIR "/project");
const QString kProjectFile = QStringLiteral("configuration.qelcfg-yaml");

// The text with `line` (from 1) put before the line of that number.
QByteArray withLineBefore(const QByteArray& text, int number, const QByteArray& line)
{
    int at = 0;
    for (int i = 1; i < number; ++i)
        at = text.indexOf('\n', at) + 1;
    return text.left(at) + line + text.mid(at);
}

// The line number (from 1) of the first line that contains what.
int lineOf(const QByteArray& text, const QByteArray& what)
{
    const int at = text.indexOf(what);
    return at < 0 ? 0 : text.left(at).count('\n') + 1;
}

class ProjectReadWhole : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(copy.isValid());
        fixture = readTestFile(kFixture + QLatin1Char('/') + kProjectFile);
    }

    // Runs the command on a fresh copy of the fixture whose file `relative`
    // holds bytes; every file of the copy must keep its bytes.
    ProcessOutcome refused(const char* command, const QString& relative, const QByteArray& bytes)
    {
        QDir(copy.path()).removeRecursively();
        EXPECT_TRUE(QDir().mkpath(copy.path()));
        copyFolder(kFixture, copy.path());
        EXPECT_TRUE(writeTestFile(copy.path() + QLatin1Char('/') + relative, bytes));
        const QMap<QString, QByteArray> before = folderSnapshot(copy.path());
        const ProcessOutcome r = runProcess(kHarness, {QString::fromLatin1(command), copy.path()});
        EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
        const QMap<QString, QByteArray> after = folderSnapshot(copy.path());
        EXPECT_EQ(after.keys(), before.keys());
        for (auto it = before.begin(); it != before.end(); ++it)
            EXPECT_TRUE(after.value(it.key()) == it.value()) << it.key().toStdString() << " was written";
        return r;
    }

    QTemporaryDir copy;
    QByteArray fixture;
};

} // namespace

TEST_F(ProjectReadWhole, ProjectFileNotReadWholeIsRefusedWithItsLineAndLeftAsItIs)
{
    const int middle = fixture.count('\n') / 2;
    const int rowsLine = lineOf(fixture, "- [true, trip");
    ASSERT_GT(rowsLine, 0);
    const int bracket = fixture.indexOf("[true, trip");
    const int bracketColumn = bracket - fixture.lastIndexOf('\n', bracket);
    const int cutAt = bracket + 10;
    const int children = lineOf(fixture, "children:");
    QByteArray tabbed = fixture;
    tabbed.insert(fixture.indexOf("  children:"), '\t');
    QByteArray deep = "configuration: ";
    for (int i = 0; i < 600; ++i)
        deep += '[';
    struct Case
    {
        const char* name;
        QByteArray text;
        QString says; // part of the reason, the place included
    };
    const Case cases[] = {
        {"garbage line", withLineBefore(fixture, middle, "}}}} ]]] \"unterminated\r\n"),
         QStringLiteral("line %1, column 1: \"}\" closes no list or map").arg(middle)},
        {"tab before children", tabbed,
         QStringLiteral("line %1, column 1: a tab in the indentation").arg(children)},
        {"cut inside a flow list", fixture.left(cutAt),
         QStringLiteral("line %1, column %2: the list opened here is not closed").arg(rowsLine).arg(bracketColumn)},
        {"text in place of the children", "configuration:\n  children: hello\nPrjDesc: \"x\"\n",
         QStringLiteral("configuration/children: a text where a list is expected")},
        {"text dropped", withLineBefore(fixture, middle, "comment: see a/b\r\n"),
         QStringLiteral("line %1, column 15: \"/\" is outside the subset and skipped").arg(middle)},
        {"list at the root", "- a\n- b\n", QStringLiteral("the file holds no map of project members")},
        {"empty file", QByteArray(), QStringLiteral("the file is empty")},
        {"NUL byte", QByteArray("configuration:\n  children: [\0\n", 30), QStringLiteral("line 2, column 1: NUL byte in a text document")},
        {"too deep", deep, QStringLiteral("nesting deeper than")},
    };
    const QString file = copy.path() + QLatin1Char('/') + kProjectFile;
    for (const Case& c : cases) {
        for (const char* command : {"resave", "open-save"}) {
            SCOPED_TRACE(std::string(c.name) + ", " + command);
            const ProcessOutcome r = refused(command, kProjectFile, c.text);
            const QString err = QString::fromLocal8Bit(r.err);
            EXPECT_TRUE(err.contains(QStringLiteral("cfgproject: cannot read %1: ").arg(file))) << r.err.toStdString();
            EXPECT_TRUE(err.contains(c.says)) << c.says.toStdString() << "\n" << r.err.toStdString();
        }
    }
}

// A template or pool file cut inside a flow list would lose the rows of its
// devices (and their pool entries) with the next save: the save is refused.
TEST_F(ProjectReadWhole, TemplateOrPoolNotReadWholeRefusesTheSave)
{
    struct Case
    {
        const char* relative;
        const char* cutAfter;
        const char* note;
        const char* says;
    };
    const Case cases[] = {
        {"devices/modbus_m/meter.yaml", "- [true, energy, float", "the list opened here is not closed",
         "could not be read at loading; saving would drop the rows of its devices"},
        {"pool.yaml", "removed%table-master#old\", unique: 1", "the map opened here is not closed",
         "The pool file could not be read at loading"},
    };
    for (const Case& c : cases) {
        const QByteArray original = readTestFile(kFixture + QLatin1Char('/') + QLatin1String(c.relative));
        const int cut = original.indexOf(c.cutAfter);
        ASSERT_GT(cut, 0) << c.relative;
        const QByteArray text = original.left(cut + int(qstrlen(c.cutAfter)));
        const int line = text.count('\n') + 1;
        for (const char* command : {"resave", "open-save"}) {
            SCOPED_TRACE(std::string(c.relative) + ", " + command);
            const ProcessOutcome r = refused(command, QLatin1String(c.relative), text);
            const QString place = QStringLiteral("%1/%2:%3:").arg(copy.path(), QLatin1String(c.relative)).arg(line);
            EXPECT_TRUE(QString::fromLocal8Bit(r.err).contains(place)) << place.toStdString() << "\n"
                                                                       << r.err.toStdString();
            EXPECT_TRUE(r.err.contains(c.note)) << r.err.toStdString();
            EXPECT_TRUE(r.err.contains(c.says)) << r.err.toStdString();
        }
    }
}

// What the programs ship and what the tests open reads whole: no finding of
// the error kind in any document of a fixture project, of the sample or of
// the compiled-in definitions, and every fixture project opens.
TEST(ProjectFixtures, EveryFixtureProjectAndBuiltInDocumentReadsWithoutError)
{
    initMetaDefinitionResources();
    QStringList documents;
    QStringList projects;
    for (const char* root : {SCADA_SOURCE_DIR "/SCADA", SCADA_SOURCE_DIR "/QEL_CFG", SCADA_SOURCE_DIR "/samples"}) {
        QDirIterator it(QLatin1String(root), {kProjectFile}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString folder = QFileInfo(it.next()).absolutePath();
            if (!folder.contains(QLatin1String("/tests/data/")) && !folder.contains(QLatin1String("/samples/")))
                continue;
            projects << folder;
            // The project file, the pool files beside it and the templates.
            const QStringList patterns{QStringLiteral("*.yaml"), QStringLiteral("*-yaml"), QStringLiteral("*.ubjson")};
            for (const QFileInfo& file : QDir(folder).entryInfoList(patterns, QDir::Files))
                documents << file.absoluteFilePath();
            QDirIterator files(folder + QStringLiteral("/devices"), patterns, QDir::Files,
                               QDirIterator::Subdirectories);
            while (files.hasNext())
                documents << files.next();
        }
    }
    ASSERT_GE(projects.size(), 6);
    QDirIterator builtIn(QStringLiteral(":/SCADA"), QDir::Files, QDirIterator::Subdirectories);
    int builtInCount = 0;
    while (builtIn.hasNext()) {
        const QString path = builtIn.next();
        if (path.endsWith(QLatin1String(".yaml"))) {
            documents << path;
            ++builtInCount;
        }
    }
    ASSERT_GT(builtInCount, 20);
    for (const QString& path : qAsConst(documents)) {
        ExtQVariant document;
        DocumentDiagnostics diagnostics;
        EXPECT_TRUE(document.load(path, ExtQVariant::BySuffix, nullptr, &diagnostics)) << path.toStdString();
        for (const DocumentDiagnostic& d : qAsConst(diagnostics))
            EXPECT_NE(d.severity, DocumentDiagnostic::Error) << d.toString().toStdString();
    }
    for (const QString& folder : qAsConst(projects)) {
        const ProcessOutcome r = runProcess(kHarness, {QStringLiteral("validate"), folder});
        EXPECT_EQ(r.exitCode, 0) << folder.toStdString() << "\n" << r.err.toStdString();
        EXPECT_FALSE(r.err.contains("cannot be read")) << folder.toStdString() << "\n" << r.err.toStdString();
    }
}
