/*
 * Checks the import of packed projects at two levels: unpackToFolder, which fills a folder and
 * judges entry names, links, damage and size limits, and ConfigurationManager::importArchive,
 * which also finds the project file, opens it and reports. Archives come from command-line tools
 * for ordinary input and from embedded Python scripts for input those tools would not write. Tests
 * judge the result by listing folders, symbolic links included, and by the exact text of messages
 * or reasons. Memory use is measured from outside, by running the harness as a child process.
 */
#include "ManagerHomeFixture.h"

#include <archive/ArchiveUnpack.h>
#include <manager/ConfigurationManager.h>
#include <models/TreeModelConfiguration.h>
#include <models/TreeModelTemplates.h>

#include <ExtQVariant.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace {

// The project used as good input. Its tree shows the title "Pump station", which tests look for to
// tell that this project is the one opened.
const QString kProjectFixture = QStringLiteral(SCADA_TEST_DATA_DIR "/lifecycle/project/configuration.qelcfg-yaml");
const QString kPython = QStringLiteral(SCADA_PYTHON);
// Helper script that writes a zip with chosen names. It takes an optional --utf8, the archive,
// then entries: "name=text" is a file, a name ending in a slash is a folder.
const QString kCp866Zip = QStringLiteral(SCADA_SOURCE_DIR "/SCADA/QEL-MVC/tests/peers/cp866_zip.py");
const QString kProjectFile = QStringLiteral("configuration.qelcfg-yaml");
// The older name of the project file. An import that finds it alone brings it in under the current
// name; with both present it is left as it is.
const QString kLegacyFile = QStringLiteral("configuration.yaml");

// The paths go through encodeName because the system call takes bytes in the file system's
// encoding. The target need not exist, but the call fails when the link's own name is already
// taken.
bool makeLink(const QString& target, const QString& link)
{
    return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()) == 0;
}

// Every entry below the folder, relative, "@" marking a symbolic link.
QStringList listTree(const QString& folder)
{
    QStringList out;
    // Hidden and System are needed so that dangling links, pipes and devices are listed too;
    // without them an entry of that kind could be created unseen. The iterator is not told to
    // follow links, so the content behind one is not listed. The sorted result goes by character
    // code, and the expected lists are written in that order.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        out << QDir(folder).relativeFilePath(path) + (it.fileInfo().isSymLink() ? QStringLiteral("@") : QString());
    }
    out.sort();
    return out;
}

ProcessOutcome shell(const QString& script, const QStringList& args)
{
    // The word after the script becomes $0, so the arguments start at $1. Paths are passed this
    // way and not put into the script's text, which keeps names with spaces whole.
    return runProcess(QStringLiteral("/bin/sh"), QStringList{QStringLiteral("-c"), script, QStringLiteral("sh")} + args);
}

class ArchiveImport : public ManagerHomeTest
{
protected:
    // A small project folder: the project file (under the given name), a
    // library script and a device template.
    QString makeSource(const QString& relative, const QString& projectFileName = kProjectFile)
    {
        const QString folder = path(relative);
        EXPECT_TRUE(writeTestFile(folder + QLatin1Char('/') + projectFileName, readTestFile(kProjectFixture)));
        EXPECT_TRUE(writeTestFile(folder + QStringLiteral("/scripts/pump.yaml"), "text: \"x := 1;\"\n"));
        // The 70000 bytes are more than 64 KiB, so the content is not confined to one block of
        // that size. Tests compare it whole after the import.
        EXPECT_TRUE(writeTestFile(folder + QStringLiteral("/scripts/DOF/DOF_pump.ubjson"), QByteArray(70000, 'u')));
        return folder;
    }

    // Packs the folder's content with one of the command-line archivers.
    QString pack(const QString& tool, const QString& folder, const QString& archive)
    {
        ProcessOutcome out;
        if (tool == QLatin1String("zip"))
            out = shell(QStringLiteral("cd \"$1\" && zip -q -r \"$2\" ."), {folder, archive});
        else if (tool == QLatin1String("7zz"))
            out = shell(QStringLiteral("cd \"$1\" && 7zz a -bd -bb0 \"$2\" . >/dev/null"), {folder, archive});
        else
            out = shell(QStringLiteral("cd \"$1\" && tar -cJf \"$2\" ."), {folder, archive});
        EXPECT_EQ(out.exitCode, 0) << tool.toStdString() << ": " << out.err.toStdString();
        return archive;
    }

    // Compares the whole text, so a message that differs in the path or in one character does not
    // count.
    bool hasMessage(const QString& text) const
    {
        for (const Reported& m : messages) {
            if (m.text == text)
                return true;
        }
        return false;
    }
};

struct PackCase
{
    const char* tool;
    const char* suffix;
    // Puts the project file into the source under its older name, which the import has to rename
    // and report.
    bool legacy;
};

TEST_F(ArchiveImport, ArchivesOfTheCommandLineToolsImportAndOpen)
{
    const PackCase cases[] = {
        {"zip", ".zip", false}, {"7zz", ".7z", false}, {"tar", ".tar.xz", false},
        {"zip", ".zip", true},  {"7zz", ".7z", true},  {"tar", ".tar.xz", true},
    };
    for (const PackCase& c : cases) {
        // Tool and layout go into the name, as in "zip_legacy", so that each round has its own
        // source, archive and target and cannot pass on the files of another.
        const QString name = QStringLiteral("%1%2").arg(QLatin1String(c.tool), c.legacy ? "_legacy" : "");
        SCOPED_TRACE(name.toStdString());
        messages.clear();
        const QString source = makeSource(QStringLiteral("src_") + name, c.legacy ? kLegacyFile : kProjectFile);
        const QString archive = pack(QLatin1String(c.tool), source, path(name + QLatin1String(c.suffix)));
        const QString target = path(QStringLiteral("dst_") + name);

        ASSERT_TRUE(manager->importArchive(target, archive));

        EXPECT_EQ(readTestFile(target + QLatin1Char('/') + kProjectFile), readTestFile(kProjectFixture));
        // For a legacy archive this shows a rename and not a copy: the content is found under the
        // current name and the older name is gone. For the others the file was never there.
        EXPECT_FALSE(QFileInfo::exists(target + QLatin1Char('/') + kLegacyFile));
        EXPECT_EQ(readTestFile(target + QStringLiteral("/scripts/DOF/DOF_pump.ubjson")), QByteArray(70000, 'u'));
        EXPECT_EQ(manager->projectPath(), target);
        EXPECT_TRUE(treeText().contains(QLatin1String("Pump station"))) << treeText().toStdString();
        const QString detected =
            QStringLiteral("Detected previous version Configuration archive '%1', importing...").arg(archive);
        // Checks both directions: the notice appears for the older layout and is absent for the
        // current one.
        EXPECT_EQ(hasMessage(detected), c.legacy);
        if (c.legacy) {
            for (const Reported& m : messages) {
                if (m.text == detected) {
                    EXPECT_EQ(m.extra, archive);
                    EXPECT_EQ(m.severity, 6);
                }
            }
        }
    }
}

// The suffix is matched with regard to case, so PROJECT.ZIP is treated as an ordinary file and
// copied into the target. The copy holds no project file under either name, which makes the import
// fail with the "invalid" message. The project opened beforehand must stay open, with the same
// path and tree.
TEST_F(ArchiveImport, UpperCaseSuffixIsCopiedAndReportedInvalidWithoutOpening)
{
    const QString openFolder = makeSource(QStringLiteral("open"));
    ASSERT_TRUE(manager->openConfig(openFolder));
    const QString before = treeText();
    const QString archive = pack(QStringLiteral("zip"), makeSource(QStringLiteral("src")), path(QStringLiteral("PROJECT.ZIP")));
    const QString target = path(QStringLiteral("dst"));
    messages.clear();

    EXPECT_FALSE(manager->importArchive(target, archive));

    EXPECT_EQ(listTree(target), QStringList{QStringLiteral("PROJECT.ZIP")});
    EXPECT_EQ(readTestFile(target + QStringLiteral("/PROJECT.ZIP")), readTestFile(archive));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0].text,
              QStringLiteral("Configuration archive '%1' invalid, configuration.qelcfg-yaml or configuration.yaml not find.")
                  .arg(archive));
    EXPECT_EQ(messages[0].extra, archive);
    EXPECT_EQ(messages[0].severity, 6);
    EXPECT_EQ(manager->projectPath(), openFolder);
    EXPECT_EQ(treeText(), before);
}

// The older file has a title of its own, "Old layout", so the tree tells which of the two files
// was opened. Since the current name is there, the older file is neither renamed over it nor
// reported.
TEST_F(ArchiveImport, BothProjectFilesAreKeptAndTheCurrentOneOpens)
{
    const QString source = makeSource(QStringLiteral("src"));
    ASSERT_TRUE(writeTestFile(source + QLatin1Char('/') + kLegacyFile,
                          "configuration:\n  children:\n    - id: old\n      title: \"Old layout\"\n"));
    const QString archive = pack(QStringLiteral("zip"), source, path(QStringLiteral("both.zip")));
    const QString target = path(QStringLiteral("dst"));

    ASSERT_TRUE(manager->importArchive(target, archive));

    EXPECT_EQ(readTestFile(target + QLatin1Char('/') + kProjectFile), readTestFile(kProjectFixture));
    EXPECT_TRUE(QFileInfo::exists(target + QLatin1Char('/') + kLegacyFile));
    EXPECT_TRUE(treeText().contains(QLatin1String("Pump station")));
    EXPECT_FALSE(treeText().contains(QLatin1String("Old layout")));
    for (const Reported& m : messages)
        EXPECT_FALSE(m.text.startsWith(QLatin1String("Detected previous version"))) << m.text.toStdString();
}

TEST_F(ArchiveImport, FailedUnpackIsReportedWithItsReasonAndOpensNothing)
{
    const QString archive = path(QStringLiteral("broken.zip"));
    // The text starts with the signature of a zip entry but has no directory at the end, so
    // reading fails before any entry is known and the target folder is not made.
    ASSERT_TRUE(writeTestFile(archive, "PK\x03\x04 not really a zip"));
    EXPECT_FALSE(manager->importArchive(path(QStringLiteral("dst")), archive));
    EXPECT_TRUE(hasMessage(QStringLiteral("Configuration archive '%1' not imported: fail to read broken.zip: no zip "
                                          "directory")
                               .arg(archive)));
    EXPECT_TRUE(manager->projectPath().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("dst"))));
}

// An archive whose project file does not open is not imported: the message
// names the file and why, and the project open before stays open.
TEST_F(ArchiveImport, ProjectThatDoesNotOpenIsReportedWithItsReason)
{
    const QString openFolder = makeSource(QStringLiteral("open"));
    ASSERT_TRUE(manager->openConfig(openFolder));
    const QString before = treeText();
    // Each case is a project file that unpacks well but does not open, with a part of the reason
    // expected. For the cut list the position can be counted: in the second line two spaces and
    // "children:" fill columns 1 to 11, a space is column 12, and the bracket stands in column 13.
    const struct
    {
        const char* name;
        QByteArray text;
        const char* reason;
    } cases[] = {
        {"list at the root", "- a\n- b\n", "the file holds no map of project members"},
        {"empty", QByteArray(), "the file is empty"},
        {"cut inside a flow list", "configuration:\n  children: [{id: a, title: A},\n", "line 2, column 13: the list opened here is not closed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString source = makeSource(QStringLiteral("src_") + QLatin1String(c.name));
        ASSERT_TRUE(writeTestFile(source + QLatin1Char('/') + kProjectFile, c.text));
        const QString archive = pack(QStringLiteral("zip"), source, path(QLatin1String(c.name) + QStringLiteral(".zip")));
        const QString target = path(QStringLiteral("dst_") + QLatin1String(c.name));
        messages.clear();

        EXPECT_FALSE(manager->importArchive(target, archive));

        EXPECT_EQ(readTestFile(target + QLatin1Char('/') + kProjectFile), c.text) << "the unpacked files stay";
        const QString start = QStringLiteral("Configuration archive '%1' not imported: %2: ")
                                  .arg(archive, QDir::toNativeSeparators(target + QLatin1Char('/') + kProjectFile));
        // Other messages may be reported as well, so the loop looks for the one with the expected
        // start and the flag makes its absence a failure.
        bool told = false;
        for (const Reported& m : messages) {
            if (!m.text.startsWith(start))
                continue;
            told = true;
            EXPECT_TRUE(m.text.contains(QLatin1String(c.reason))) << m.text.toStdString();
            EXPECT_EQ(m.extra, archive);
            EXPECT_EQ(m.severity, 3);
        }
        EXPECT_TRUE(told) << start.toStdString();
        // The failed import must give back the project that was open before, both its path and its
        // tree.
        EXPECT_EQ(manager->projectPath(), openFolder);
        EXPECT_EQ(treeText(), before);
    }
}

struct NameCase
{
    // Has the helper mark the names as UTF-8 in the entry flags. Without the mark the same names
    // are stored in CP866, and the reader has to decode them as such.
    bool utf8;
    const char* what;
};

TEST_F(ArchiveImport, ZipNamesAreCp866UnlessTheUtf8FlagIsSet)
{
    // Same length, all non-ASCII: a decoder that loses the bytes would make
    // the two names collide.
    const QStringList names{QStringLiteral("Отчёт.txt"), QStringLiteral("Пульт.txt"),
                            QStringLiteral("папка/Файл №1.txt"), QStringLiteral("папка/")};
    for (const NameCase c : {NameCase{false, "cp866"}, NameCase{true, "utf8"}}) {
        SCOPED_TRACE(c.what);
        const QString archive = path(QLatin1String(c.what) + QStringLiteral(".zip"));
        QStringList args{kCp866Zip};
        if (c.utf8)
            args << QStringLiteral("--utf8");
        // The folder entry comes first and its file after it, so the file is unpacked into a
        // folder that is already there. The folder's name loses its closing slash in the listing
        // below.
        args << archive << names[3] << names[0] + QStringLiteral("=one") << names[1] + QStringLiteral("=two")
             << names[2] + QStringLiteral("=three");
        const ProcessOutcome made = runProcess(kPython, args);
        ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
        // The helper's output is a zip other readers accept.
        const ProcessOutcome tested = runProcess(QStringLiteral("unzip"), {QStringLiteral("-tq"), archive});
        ASSERT_EQ(tested.exitCode, 0) << tested.out.toStdString();

        const QString target = path(QLatin1String(c.what));
        ASSERT_TRUE(unpackToFolder(archive, target));

        // Capital Cyrillic letters have lower codes than small ones, which puts both single files
        // ahead of the folder in the sorted listing.
        EXPECT_EQ(listTree(target), (QStringList{names[0], names[1], QStringLiteral("папка"), names[2]}));
        EXPECT_EQ(readTestFile(target + QLatin1Char('/') + names[0]), "one");
        EXPECT_EQ(readTestFile(target + QLatin1Char('/') + names[1]), "two");
        EXPECT_EQ(readTestFile(target + QLatin1Char('/') + names[2]), "three");
    }
}

// Archives with names that lead out of the folder and a link entry with a
// file written through it, made by Python's zipfile and tarfile.
const char* const kHostileWriter = R"PY(
import io, sys, tarfile, zipfile
out, kind, outside = sys.argv[1], sys.argv[2], sys.argv[3]
files = ['../x', '/abs', 'a/../../x', 'a\\..\\..\\x', 'ok/f.txt', 'lnk/through']
link = ('lnk', outside)
if kind == 'zip':
    with zipfile.ZipFile(out, 'w') as z:
        def put(name, data, mode):
            info = zipfile.ZipInfo(name)
            info.create_system = 3
            info.external_attr = mode << 16
            z.writestr(info, data)
        for name in files[:5]:
            put(name, b'escaped ' + name.encode(), 0o100644)
        put(link[0], link[1].encode(), 0o120777)
        put(files[5], b'escaped through', 0o100644)
        put('dev', b'', 0o020644)
else:
    with tarfile.open(out, 'w:xz') as t:
        def put(name, data):
            info = tarfile.TarInfo(name)
            info.size = len(data)
            t.addfile(info, io.BytesIO(data))
        for name in files[:5]:
            put(name, b'escaped ' + name.encode())
        info = tarfile.TarInfo(link[0]); info.type = tarfile.SYMTYPE; info.linkname = link[1]; t.addfile(info)
        put(files[5], b'escaped through')
        info = tarfile.TarInfo('dev'); info.type = tarfile.CHRTYPE; info.devmajor = 1; info.devminor = 3; t.addfile(info)
        info = tarfile.TarInfo('fifo'); info.type = tarfile.FIFOTYPE; t.addfile(info)
        info = tarfile.TarInfo('hard'); info.type = tarfile.LNKTYPE; info.linkname = 'ok/f.txt'; t.addfile(info)
)PY";

// The writer makes names that climb out of the folder, an absolute name, a name with backslashes,
// a link to a folder outside and a file below that link's name; both formats have a device, and
// the tar a pipe and a hard link too. Such entries are passed over and do not fail the unpacking,
// so the call still gives true and ok/f.txt arrives.
TEST_F(ArchiveImport, HostileEntriesStayInsideTheFolderAndLinksAreNotFollowed)
{
    for (const char* kind : {"zip", "tar.xz"}) {
        SCOPED_TRACE(kind);
        // The folder sits two levels down so that "../x" and "a/../../x"
        // would land in folders the test watches.
        const QString base = path(QString::fromLatin1(kind));
        const QString outside = base + QStringLiteral("/outside");
        const QString target = base + QStringLiteral("/deep/target");
        ASSERT_TRUE(QDir().mkpath(outside));
        const QString archive = base + QStringLiteral("/hostile.") + QLatin1String(kind);
        const ProcessOutcome made = runProcess(
            kPython, {QStringLiteral("-c"), QString::fromUtf8(kHostileWriter), archive,
                      QLatin1String(kind) == QLatin1String("zip") ? QStringLiteral("zip") : QStringLiteral("tar"), outside});
        ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();

        // A Qt message handler is a plain function pointer, so the lambda cannot capture anything;
        // a static list is still within its reach. It outlives the round and is therefore emptied
        // first.
        static QStringList logged;
        logged.clear();
        const QtMessageHandler previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext&, const QString& text) { logged << text; });
        EXPECT_TRUE(unpackToFolder(archive, target));
        // Puts the former handler back before the checks, so that later output goes where it went
        // before.
        qInstallMessageHandler(previous);
        // Each refused entry is told by its own name, not by a ".." of it.
        for (const char* name : {"../x", "/abs", "a/../../x"})
            EXPECT_TRUE(logged.contains(QStringLiteral("refused archive entry ") + QLatin1String(name)))
                << name << "\n" << logged.join('\n').toStdString();
        // The list is searched for whole lines, so "refused archive entry ../x" does not match
        // here; only a line that names a bare ".." would.
        EXPECT_FALSE(logged.contains(QStringLiteral("refused archive entry .."))) << logged.join('\n').toStdString();

        // The listing covers the levels above the target. From deep/target both "../x" and
        // "a/../../x" lead to deep/x, which must be missing, and no folder "a" may be left either.
        // The link entry is not made, so lnk/through creates an ordinary folder lnk with the file
        // inside, and the outside folder stays empty.
        EXPECT_EQ(listTree(base), (QStringList{QStringLiteral("deep"), QStringLiteral("deep/target"),
                                               QStringLiteral("deep/target/lnk"), QStringLiteral("deep/target/lnk/through"),
                                               QStringLiteral("deep/target/ok"), QStringLiteral("deep/target/ok/f.txt"),
                                               QStringLiteral("hostile.") + QLatin1String(kind), QStringLiteral("outside")}));
        EXPECT_EQ(readTestFile(target + QStringLiteral("/ok/f.txt")), "escaped ok/f.txt");
        EXPECT_TRUE(QFileInfo(target + QStringLiteral("/lnk")).isDir());
        EXPECT_FALSE(QFileInfo(target + QStringLiteral("/lnk")).isSymLink());
    }
}

// Here the links are in the target folder before the unpacking, and not in the archive. A link in
// the place of a file may be replaced, since that does not touch what it points to. A link in the
// place of a folder is not replaced, so the files below it cannot be placed and the call fails.
TEST_F(ArchiveImport, ExistingLinksInTheFolderAreNotWrittenThrough)
{
    const QString outside = path(QStringLiteral("outside"));
    ASSERT_TRUE(writeTestFile(outside + QStringLiteral("/victim.yaml"), "kept"));
    const QString source = makeSource(QStringLiteral("src"));
    const QString archive = pack(QStringLiteral("zip"), source, path(QStringLiteral("p.zip")));

    // A link as the file itself is replaced by a plain file.
    const QString fileLink = path(QStringLiteral("dst_file"));
    ASSERT_TRUE(QDir().mkpath(fileLink));
    ASSERT_TRUE(makeLink(outside + QStringLiteral("/victim.yaml"), fileLink + QLatin1Char('/') + kProjectFile));
    EXPECT_TRUE(unpackToFolder(archive, fileLink));
    EXPECT_EQ(readTestFile(outside + QStringLiteral("/victim.yaml")), "kept");
    EXPECT_FALSE(QFileInfo(fileLink + QLatin1Char('/') + kProjectFile).isSymLink());
    EXPECT_EQ(readTestFile(fileLink + QLatin1Char('/') + kProjectFile), readTestFile(kProjectFixture));

    // A link as a folder on the way cannot be written through: the file
    // fails and so does the unpacking.
    for (const QString& format : {QStringLiteral("zip"), QStringLiteral("7zz"), QStringLiteral("tar")}) {
        SCOPED_TRACE(format.toStdString());
        const QString suffix = format == QLatin1String("zip") ? QStringLiteral(".zip")
                               : format == QLatin1String("7zz") ? QStringLiteral(".7z")
                                                                 : QStringLiteral(".tar.xz");
        const QString packed = pack(format, source, path(QStringLiteral("links") + suffix));
        const QString folderLink = path(QStringLiteral("dst_folder_") + format);
        ASSERT_TRUE(QDir().mkpath(folderLink));
        ASSERT_TRUE(makeLink(outside, folderLink + QStringLiteral("/scripts")));
        EXPECT_FALSE(unpackToFolder(packed, folderLink));
        // The outside folder must hold its one file and nothing from the archive's scripts folder,
        // and the link must still be a link.
        EXPECT_EQ(listTree(outside), QStringList{QStringLiteral("victim.yaml")});
        EXPECT_TRUE(QFileInfo(folderLink + QStringLiteral("/scripts")).isSymLink());
    }
}

struct CorruptCase
{
    const char* name;
    const char* suffix;
    // Further negative values have a meaning too: -2 keeps the first half, and a lower number cuts
    // that many bytes off the end, so -22 removes 22 bytes.
    int keep; // bytes kept of the good archive, -1 all
    int flipAt; // byte inverted, counted from the end when negative; 0 none
};

TEST_F(ArchiveImport, DamagedArchivesFailWithoutCrashing)
{
    const QString source = makeSource(QStringLiteral("src"));
    // Good archives are packed once and kept as bytes; each case damages a copy, so one case does
    // not affect the next.
    const QMap<QString, QByteArray> good{
        {QStringLiteral(".zip"), readTestFile(pack(QStringLiteral("zip"), source, path(QStringLiteral("good.zip"))))},
        {QStringLiteral(".7z"), readTestFile(pack(QStringLiteral("7zz"), source, path(QStringLiteral("good.7z"))))},
        {QStringLiteral(".tar.xz"), readTestFile(pack(QStringLiteral("tar"), source, path(QStringLiteral("good.tar.xz"))))},
    };
    // The two zip cases near the end rest on the format: without a comment the end record is 22
    // bytes long, and its last six bytes are the four of the directory offset and two for the
    // comment length. Cutting 22 bytes removes the record, and inverting the byte at -6 changes
    // the lowest byte of the offset.
    const CorruptCase cases[] = {
        {"empty zip", ".zip", 0, 0},
        {"zip cut in half", ".zip", -2, 0},
        {"zip without its end record", ".zip", -22, 0},
        {"zip with a damaged directory offset", ".zip", -1, -6},
        {"empty 7z", ".7z", 0, 0},
        {"7z cut in half", ".7z", -2, 0},
        {"empty tar.xz", ".tar.xz", 0, 0},
        {"tar.xz cut in half", ".tar.xz", -2, 0},
    };
    for (const CorruptCase& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray bytes = good.value(QLatin1String(c.suffix));
        ASSERT_FALSE(bytes.isEmpty());
        // The branches depend on their order: half first, then the cut from the end, then the
        // fixed length. The value -1 matches none of them and leaves the bytes whole.
        if (c.keep == -2)
            bytes.truncate(bytes.size() / 2);
        else if (c.keep < -2)
            bytes.chop(-c.keep);
        else if (c.keep >= 0)
            bytes.truncate(c.keep);
        if (c.flipAt != 0) {
            // A negative position counts from the end: with 1000 bytes, -6 gives index 994.
            const int at = c.flipAt < 0 ? bytes.size() + c.flipAt : c.flipAt;
            bytes[at] = char(~bytes[at]);
        }
        const QString archive = path(QStringLiteral("bad") + QLatin1String(c.suffix));
        ASSERT_TRUE(writeTestFile(archive, bytes));
        EXPECT_FALSE(unpackToFolder(archive, path(QStringLiteral("dst_") + QString::fromLatin1(c.name).replace(' ', '_'))));
    }
}

TEST_F(ArchiveImport, DamagedDeflateDataLeavesNoCutOffFile)
{
    const QString source = path(QStringLiteral("src"));
    QByteArray text;
    // The numbers jump about, 0, 7919, 5831 and so on, to keep the text from packing down to
    // almost nothing. The compressed data has to be longer than the 200 bytes reached by the
    // damage below.
    for (int i = 0; i < 5000; ++i)
        text += "line " + QByteArray::number(i * 7919 % 10007) + '\n';
    ASSERT_TRUE(writeTestFile(source + QStringLiteral("/big.txt"), text));
    QByteArray bytes = readTestFile(pack(QStringLiteral("zip"), source, path(QStringLiteral("z.zip"))));
    // The first match is the name in the entry's local header, and 7 is the length of "big.txt",
    // so this is the position right after the name. A missing name gives -1 + 7 = 6, which the
    // check below refuses.
    const int data = bytes.indexOf("big.txt") + 7;
    ASSERT_GT(data, 7);
    // Starts 40 bytes on, because a local header may have an extra field between the name and the
    // data. The 160 bytes changed lie in the compressed stream, while the zip directory stays
    // readable, so the failure comes during unpacking of the entry.
    for (int i = data + 40; i < data + 200; ++i)
        bytes[i] = char(0xFF);
    const QString archive = path(QStringLiteral("damaged.zip"));
    ASSERT_TRUE(writeTestFile(archive, bytes));
    const QString target = path(QStringLiteral("dst"));
    EXPECT_FALSE(unpackToFolder(archive, target));
    // A file written up to the damaged place must not be left, as nothing would tell it from a
    // whole one.
    EXPECT_FALSE(QFileInfo::exists(target + QStringLiteral("/big.txt")));
}

TEST_F(ArchiveImport, OtherFilesAreCopiedReplacingTheTarget)
{
    // A suffix that is no archive's means a plain copy into the folder. The old text is longer
    // than the new one, so an overwrite that kept the old tail would show.
    const QString file = path(QStringLiteral("notes.txt"));
    ASSERT_TRUE(writeTestFile(file, "new"));
    const QString target = path(QStringLiteral("dst"));
    ASSERT_TRUE(writeTestFile(target + QStringLiteral("/notes.txt"), "old and longer"));
    EXPECT_TRUE(unpackToFolder(file, target));
    EXPECT_EQ(readTestFile(target + QStringLiteral("/notes.txt")), "new");

    // A file already in the folder stays: replacing it would delete it.
    EXPECT_TRUE(unpackToFolder(target + QStringLiteral("/notes.txt"), target));
    EXPECT_EQ(readTestFile(target + QStringLiteral("/notes.txt")), "new");

    // Nothing to copy: the target is left alone.
    EXPECT_FALSE(unpackToFolder(path(QStringLiteral("missing.txt")), target));
    EXPECT_EQ(listTree(target), QStringList{QStringLiteral("notes.txt")});
}

// Covers the harness command that other tests rely on for memory measurements: exit code 0 with
// the files in place, or 1 with the reason on standard error.
TEST_F(ArchiveImport, HarnessUnpackCommandReportsTheResult)
{
    const QString archive = pack(QStringLiteral("tar"), makeSource(QStringLiteral("src")), path(QStringLiteral("p.tar.xz")));
    const QString target = path(QStringLiteral("dst"));
    const ProcessOutcome ok = runProcess(QStringLiteral(CFGPROJECT_PATH), {QStringLiteral("unpack"), archive, target});
    EXPECT_EQ(ok.exitCode, 0) << ok.err.toStdString();
    EXPECT_EQ(readTestFile(target + QLatin1Char('/') + kProjectFile), readTestFile(kProjectFixture));

    const QString broken = path(QStringLiteral("broken.7z"));
    // Has the six signature bytes of a 7z file and no valid header after them, so the failure does
    // not come from an unknown format.
    ASSERT_TRUE(writeTestFile(broken, "7z\xBC\xAF\x27\x1C nothing"));
    const ProcessOutcome bad = runProcess(QStringLiteral(CFGPROJECT_PATH), {QStringLiteral("unpack"), broken, target});
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_TRUE(bad.err.contains("fail to read")) << bad.err.toStdString();
}

} // namespace

namespace {

TEST_F(ArchiveImport, SevenZipLinkEntriesAreSkipped)
{
    const QString source = makeSource(QStringLiteral("src"));
    const QString outside = path(QStringLiteral("outside"));
    ASSERT_TRUE(QDir().mkpath(outside));
    ASSERT_TRUE(makeLink(outside, source + QStringLiteral("/scripts/shared")));
    ASSERT_TRUE(makeLink(QStringLiteral("/etc/passwd"), source + QStringLiteral("/passwd")));
    const QString archive = path(QStringLiteral("links.7z"));
    // The -snl switch makes 7zz store the links as links and not the content they point to.
    const ProcessOutcome out =
        shell(QStringLiteral("cd \"$1\" && 7zz a -snl -bd -bb0 \"$2\" . >/dev/null"), {source, archive});
    ASSERT_EQ(out.exitCode, 0) << out.err.toStdString();
    const QString target = path(QStringLiteral("dst"));

    EXPECT_TRUE(unpackToFolder(archive, target));

    // Neither link appears, not even as a plain file holding the path it pointed to. The remaining
    // files are unpacked and the call succeeds, so a link entry is no error.
    EXPECT_EQ(listTree(target), (QStringList{kProjectFile, QStringLiteral("scripts"), QStringLiteral("scripts/DOF"),
                                             QStringLiteral("scripts/DOF/DOF_pump.ubjson"),
                                             QStringLiteral("scripts/pump.yaml")}));
}

} // namespace

namespace {

// Writes an archive (zip or tar.xz) holding one large file of zeros (streamed,
// never whole in memory) and one holding a 1 MiB file, unpacks each through
// the harness and prints the exit status of the large one and the largest
// resident size, in KiB, of each unpack: the small one is the baseline of the
// same build (sanitizer builds start far larger).
const char* const kLargeEntryRun = R"PY(
import io, os, subprocess, sys, tarfile, zipfile
harness, archive, target, kind, size, work = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], int(sys.argv[5]), sys.argv[6]
chunk = bytes(1 << 20)
def make(path, size):
    if kind == 'zip':
        with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED, compresslevel=1) as z:
            with z.open('big.bin', 'w', force_zip64=False) as f:
                for _ in range(size >> 20):
                    f.write(chunk)
    else:
        class Zeros(io.RawIOBase):
            def __init__(self): self.left = size
            def readable(self): return True
            def readinto(self, b):
                n = min(len(b), self.left); b[:n] = bytes(n); self.left -= n; return n
        with tarfile.open(path, 'w:xz', preset=0) as t:
            info = tarfile.TarInfo('big.bin'); info.size = size
            t.addfile(info, io.BufferedReader(Zeros(), 1 << 20))
def unpack(path, folder):
    child = subprocess.Popen([harness, 'unpack', path, folder], stderr=subprocess.DEVNULL, cwd=work)
    _, status, usage = os.wait4(child.pid, 0)
    child.returncode = os.waitstatus_to_exitcode(status)
    return child.returncode, usage.ru_maxrss
# Zeros pack far beyond the default ratio cap: the settings raise it.
with open(work + '/Doziridizovo.ini', 'w') as ini:
    ini.write('[Archive]\nmaxRatio=0\n')
make(archive + '.small', 1 << 20)
_, base = unpack(archive + '.small', target + '_base')
make(archive, size)
rc, large = unpack(archive, target)
print(rc, base, large)
)PY";

// The script prints three fields: the exit code for the large entry, the peak memory for a 1 MiB
// entry and the peak for the large one. Taking the difference removes what the program needs by
// itself. The script switches the ratio cap off, as zeros pack too well for it; the 256 MiB stay
// below the default total cap of 1024 MB.
TEST_F(ArchiveImport, LargeEntriesAreStreamedToDisk)
{
    const qint64 size = qint64(256) << 20;
    for (const char* kind : {"zip", "tar.xz"}) {
        SCOPED_TRACE(kind);
        const QString archive = path(QStringLiteral("big.") + QLatin1String(kind));
        const QString target = path(QStringLiteral("dst_") + QLatin1String(kind));
        const ProcessOutcome run = runProcess(
            kPython, {QStringLiteral("-c"), QString::fromUtf8(kLargeEntryRun), QStringLiteral(CFGPROJECT_PATH), archive,
                      target, QString::fromLatin1(kind).left(3), QString::number(size), path(QString())});
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        const QList<QByteArray> fields = run.out.trimmed().split(' ');
        ASSERT_EQ(fields.size(), 3) << run.out.toStdString();
        EXPECT_EQ(fields[0], "0");
        // Holding the entry whole would add its 256 MiB.
        EXPECT_LT(fields[2].toLongLong() - fields[1].toLongLong(), 96 * 1024) << "KiB resident beyond the baseline";
        EXPECT_EQ(QFileInfo(target + QStringLiteral("/big.bin")).size(), size);
        // Frees the 256 MiB on disk before the next format is tried.
        QFile::remove(target + QStringLiteral("/big.bin"));
        QFile::remove(archive);
    }
}

} // namespace

namespace {

// Archives a hostile or broken packer could hand over, written into $1.
const char* const kHostileArchives = R"PY(
import io, os, sys, tarfile, zipfile
out = sys.argv[1]
with zipfile.ZipFile(out + '/many.zip', 'w', zipfile.ZIP_STORED) as z:
    for i in range(70000):
        z.writestr('f%d' % i, b'')
def damaged(name, first):
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, 'w', zipfile.ZIP_STORED) as z:
        if first:
            z.writestr('configuration.qelcfg-yaml', b'new: 1\n')
        z.writestr('b.txt', b'hello world')
    data = buf.getvalue().replace(b'hello world', b'hello worle')
    open(out + '/' + name, 'wb').write(data)
damaged('crc.zip', False)
damaged('second.zip', True)
with zipfile.ZipFile(out + '/bomb.zip', 'w', zipfile.ZIP_DEFLATED) as z:
    with z.open('zeros.bin', 'w') as f:
        for _ in range(32):
            f.write(bytes(1 << 20))
info = tarfile.TarInfo('zeros.bin'); info.size = 32 << 20
with tarfile.open(out + '/bomb.tar.xz', 'w:xz', preset=0) as t:
    t.addfile(info, io.BytesIO(bytes(32 << 20)))
with zipfile.ZipFile(out + '/big.zip', 'w', zipfile.ZIP_STORED) as z:
    z.writestr('noise.bin', os.urandom(2 << 20))
)PY";

TEST_F(ArchiveImport, HostileArchivesAreRefusedAndLeaveTheFolderAsItWas)
{
    const QString made = path(QStringLiteral("made"));
    ASSERT_TRUE(QDir().mkpath(made));
    const ProcessOutcome gen = runProcess(kPython, {QStringLiteral("-c"), QString::fromUtf8(kHostileArchives), made});
    ASSERT_EQ(gen.exitCode, 0) << gen.err.toStdString();

    // Turns the ratio cap off with 0, so that the refusal can come from the total cap of 1 MiB
    // alone. The data for it is 2 MiB of random bytes, which is stored and would not trip a ratio
    // anyway.
    ArchiveLimits smallCap;
    smallCap.maxUnpackedBytes = qint64(1) << 20;
    smallCap.maxRatio = 0;
    struct Case
    {
        const char* archive;
        ArchiveLimits limits;
        const char* reason;
    };
    // 70000 entries are more than the 65535 a plain zip can count, so Python writes ZIP64. The two
    // checksum cases change a stored byte after its sum was taken. In second.zip a good project
    // file comes before the damaged entry, which shows whether files reach the folder before the
    // whole archive has passed. The two bombs hold 32 MiB of zeros.
    const Case cases[] = {
        {"many.zip", ArchiveLimits(), "fail to read many.zip: ZIP64 archives are not read"},
        {"crc.zip", ArchiveLimits(), "fail to read entry b.txt: checksum mismatch"},
        {"second.zip", ArchiveLimits(), "fail to read entry b.txt: checksum mismatch"},
        {"bomb.zip", ArchiveLimits(),
         "archive refused at entry zeros.bin: it unpacks to more than 200 times its size (setting Archive/maxRatio)"},
        {"bomb.tar.xz", ArchiveLimits(),
         "archive bomb.tar.xz refused: it unpacks to more than 200 times its size (setting Archive/maxRatio)"},
        {"big.zip", smallCap,
         "archive refused at entry noise.bin: it unpacks to more than 1 MB (setting Archive/maxUnpackedMB)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archive);
        // A folder with a project already in it keeps it untouched ...
        const QString target = path(QStringLiteral("dst_") + QLatin1String(c.archive));
        ASSERT_TRUE(writeTestFile(target + QLatin1Char('/') + kProjectFile, "old: 1\n"));
        QString why;
        EXPECT_FALSE(unpackToFolder(made + QLatin1Char('/') + QLatin1String(c.archive), target, c.limits, &why));
        // The reason is compared whole, including the setting it names, because that is how a user
        // learns which limit to raise.
        EXPECT_EQ(why, QLatin1String(c.reason));
        EXPECT_EQ(listTree(target), QStringList{kProjectFile});
        // The old content is the point for second.zip: its new project file was read without
        // error, yet it must not replace the one in the folder when a later entry fails.
        EXPECT_EQ(readTestFile(target + QLatin1Char('/') + kProjectFile), "old: 1\n");
        // ... and one that was not there is not left behind.
        const QString fresh = path(QStringLiteral("fresh_") + QLatin1String(c.archive));
        EXPECT_FALSE(unpackToFolder(made + QLatin1Char('/') + QLatin1String(c.archive), fresh, c.limits));
        EXPECT_FALSE(QFileInfo::exists(fresh));
    }

    // The caps are settings a user can raise.
    const QString ini = path(QStringLiteral("Doziridizovo.ini"));
    ASSERT_TRUE(writeTestFile(ini, "[Archive]\nmaxUnpackedMB=4096\nmaxRatio=5000\n"));
    const ArchiveLimits raised = ArchiveLimits::fromSettings(ini);
    // 4096 MB is 4294967296 bytes, more than 32 bits can hold, hence the 64-bit type before the
    // shift.
    EXPECT_EQ(raised.maxUnpackedBytes, qint64(4096) << 20);
    EXPECT_EQ(raised.maxRatio, 5000);
    // The same archive that was refused above now unpacks, so the cap refused it and not a fault
    // in its data. Deflate reaches about 1000 to 1 on zeros, well below the 5000 allowed.
    EXPECT_TRUE(unpackToFolder(made + QStringLiteral("/bomb.zip"), path(QStringLiteral("raised")), raised));
    EXPECT_EQ(QFileInfo(path(QStringLiteral("raised/zeros.bin"))).size(), qint64(32) << 20);
    // A settings file that does not exist gives the default limits and is no error.
    const ArchiveLimits defaults = ArchiveLimits::fromSettings(path(QStringLiteral("none.ini")));
    EXPECT_EQ(defaults.maxUnpackedBytes, ArchiveLimits::DefaultMaxUnpackedMB << 20);
    EXPECT_EQ(defaults.maxRatio, ArchiveLimits::DefaultMaxRatio);
}

} // namespace

namespace {

// A 7z (stored, plain header) whose one entry declares 4 GB while it holds
// 1000 bytes; unpacked through the harness, which prints its status and the
// largest resident size in KiB.
const char* const kDeclaredHuge7z = R"PY(
import os, resource, struct, subprocess, sys, zlib
harness, folder = sys.argv[1], sys.argv[2]
os.makedirs(folder + '/src', exist_ok=True)
open(folder + '/src/a.bin', 'wb').write(bytes(1000))
archive = folder + '/huge.7z'
subprocess.check_call(['7zz', 'a', '-bd', '-bb0', '-mhc=off', '-m0=Copy', archive, folder + '/src/a.bin'],
                      stdout=subprocess.DEVNULL)
data = bytearray(open(archive, 'rb').read())
offset, size = struct.unpack_from('<QQ', data, 12)
header = bytes(data[32 + offset:32 + offset + size])
old = b'\x0c\x83\xe8'
assert header.count(old) == 1
declared = (4 << 30) + 1000
header = header.replace(old, b'\x0c' + bytes([0xF0 | (declared >> 32)]) + struct.pack('<I', declared & 0xFFFFFFFF))
data = data[:32 + offset] + header
struct.pack_into('<QQI', data, 12, offset, len(header), zlib.crc32(header))
struct.pack_into('<I', data, 8, zlib.crc32(bytes(data[12:32])))
open(archive, 'wb').write(data)
rc = subprocess.call([harness, 'unpack', archive, folder + '/dst'], stderr=subprocess.PIPE)
print(rc, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)
)PY";

// The entry claims 4 GiB and 1000 bytes but holds 1000, so a reader that reserves the claimed size
// would show in the peak memory. The script mends the header checksums after the change; otherwise
// the archive would be refused as damaged and the size would never be looked at.
TEST_F(ArchiveImport, SevenZipDeclaringHugeEntryIsRefusedInBoundedMemory)
{
    const ProcessOutcome run = runProcess(
        kPython, {QStringLiteral("-c"), QString::fromUtf8(kDeclaredHuge7z), QStringLiteral(CFGPROJECT_PATH), path(QString())});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QList<QByteArray> fields = run.out.trimmed().split(' ');
    ASSERT_EQ(fields.size(), 2) << run.out.toStdString();
    // The script itself ends with 0 and prints the harness's exit code as the first field, so a
    // refusal is a 1 here and not in run.exitCode.
    EXPECT_EQ(fields[0], "1");
    // The limit is 256 MiB, far below the size claimed. The figure is the largest of the script's
    // child processes, so it takes in the 7zz run that packed the archive as well.
    EXPECT_LT(fields[1].toLongLong(), 256 * 1024) << "KiB resident";
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("dst"))));

    // Without the ratio cap the total cap refuses it.
    ArchiveLimits noRatio;
    noRatio.maxRatio = 0;
    QString why;
    // Uses the archive the script left in the test folder, this time in the test's own process so
    // that the reason can be read. The claimed 4 GiB exceed the default total of 1024 MB.
    EXPECT_FALSE(unpackToFolder(path(QStringLiteral("huge.7z")), path(QStringLiteral("dst")), noRatio, &why));
    EXPECT_EQ(why, QStringLiteral("archive huge.7z refused: it unpacks to more than 1024 MB (setting "
                                  "Archive/maxUnpackedMB)"));
}

} // namespace
