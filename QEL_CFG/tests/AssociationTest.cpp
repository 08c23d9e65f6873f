// "-reg": the project file type's association for the current user, written
// by the program without a display.

#include <ChildProcess.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// QEL_ZOD_PROGRAM comes from the build and must be a plain string literal, because QStringLiteral
// needs one at compile time.
const QString kProgram = QStringLiteral(QEL_ZOD_PROGRAM);
// Relative to the data folder, so each test joins it to the folder where it expects the program to
// write.
const char* const kDesktopEntry = "applications/nolvq.qelcfg.v1.desktop";

// A file that cannot be opened reads as empty, so a missing file shows up as a failed contains()
// check in the caller.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class FileAssociation : public ::testing::Test
{
protected:
    // A fatal failure here keeps the test body from running, so no test starts a missing program.
    void SetUp() override
    {
        ASSERT_TRUE(temp.isValid());
        ASSERT_TRUE(QFileInfo(kProgram).isExecutable()) << kProgram.toStdString();
        // Only the path is set. The folder is not created here, so the program has to make it.
        data = temp.filePath(QStringLiteral("data"));
    }

    // A run of the program (or a copy of it) with no display.
    ProcessOutcome reg(const QString& dataHome, const QString& program = kProgram) const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // QT_QPA_PLATFORM goes too: an inherited "offscreen" would let the program start its GUI
        // part and hide a dependence on a display.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            environment.remove(QLatin1String(name));
        // All three locations lie in the temporary folder, so a run leaves the developer's own
        // file associations alone.
        environment.insert(QStringLiteral("QEL_ZOD_HOME"), temp.filePath(QStringLiteral("home")));
        environment.insert(QStringLiteral("HOME"), temp.filePath(QStringLiteral("user")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
        return runProcess(program, {QStringLiteral("-reg")}, environment);
    }

    // desktop-file-validate's verdict; empty when the entry is valid.
    static QByteArray validationErrors(const QString& entry)
    {
        const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
        // A missing validator gives a non-empty text, so the calling test fails with this message
        // instead of passing unchecked.
        if (validator.isEmpty())
            return "desktop-file-validate is not installed (package desktop-file-utils)";
        const ProcessOutcome r = runProcess(validator, {entry});
        return r.exitCode == 0 ? QByteArray() : r.out + r.err;
    }

    QTemporaryDir temp;
    QString data;
};

} // namespace

TEST_F(FileAssociation, RegistersTheFileTypeAndTheDesktopEntry)
{
    const ProcessOutcome r = reg(data);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();

    const QString entry = data + QLatin1Char('/') + QLatin1String(kDesktopEntry);
    const QByteArray text = readAll(entry);
    // The canonical path has its symbolic links resolved, so the check also holds for a build
    // folder reached through a link. The line breaks at both ends pin the whole line.
    EXPECT_TRUE(text.contains("\nExec=\"" + QFileInfo(kProgram).canonicalFilePath().toUtf8() + "\" -open %f\n"))
        << text.toStdString();
    EXPECT_TRUE(text.contains("\nMimeType=application/x-qelcfg-yaml;\n")) << text.toStdString();
    const QByteArray errors = validationErrors(entry);
    EXPECT_TRUE(errors.isEmpty()) << errors.toStdString();

    // update-mime-database took the package into the caches.
    EXPECT_TRUE(readAll(data + QStringLiteral("/mime/packages/nolvq-qelcfg.xml")).contains("*.qelcfg-yaml"));
    EXPECT_TRUE(readAll(data + QStringLiteral("/mime/globs2")).contains(":application/x-qelcfg-yaml:*.qelcfg-yaml"));
    EXPECT_TRUE(QFileInfo::exists(data + QStringLiteral("/mime/application/x-qelcfg-yaml.xml")));
    // This cache is checked only where its tool is installed, while the MIME files above are
    // required on every machine.
    if (!QStandardPaths::findExecutable(QStringLiteral("update-desktop-database")).isEmpty()) {
        EXPECT_TRUE(readAll(data + QStringLiteral("/applications/mimeinfo.cache"))
                        .contains("application/x-qelcfg-yaml=nolvq.qelcfg.v1.desktop"));
    }

    // A second run writes the same files again.
    const ProcessOutcome again = reg(data);
    ASSERT_EQ(again.exitCode, 0) << again.err.toStdString();
    // Comparing all bytes catches a run that appends to the entry or repeats a line in it.
    EXPECT_EQ(readAll(entry), text);
}

TEST_F(FileAssociation, ProgramPathWithBlanksAndShellCharactersStaysOneArgument)
{
    const QString folder = temp.filePath(QStringLiteral("QEL ZOD's \"$HOME\" `x` 100%"));
    ASSERT_TRUE(QDir().mkpath(folder));
    // The program file itself has to lie in the odd folder. A symbolic link would resolve back to
    // kProgram in a canonical path, and the special characters would be gone.
    const QString program = folder + QStringLiteral("/QEL-ZOD");
    // A hard link where the file system allows, else a copy.
    if (::link(QFile::encodeName(kProgram).constData(), QFile::encodeName(program).constData()) != 0) {
        ASSERT_TRUE(QFile::copy(kProgram, program));
    }

    const ProcessOutcome r = reg(data, program);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QString entry = data + QLatin1Char('/') + QLatin1String(kDesktopEntry);
    // For the dollar sign the file holds two backslashes and then "$". Reading the value leaves
    // one backslash, and removing the quotes leaves a bare "$". The C++ literal below doubles each
    // backslash once more.
    const QByteArray text = readAll(entry);
    const QByteArray errors = validationErrors(entry);
    EXPECT_TRUE(errors.isEmpty()) << errors.toStdString() << text.toStdString();
    // Quoted, with the characters reserved inside quotes escaped (backslashes
    // doubled once more by the value escaping), "%" doubled.
    EXPECT_TRUE(text.contains("QEL ZOD's \\\\\"\\\\$HOME\\\\\" \\\\`x\\\\` 100%%/QEL-ZOD\" -open %f\n"))
        << text.toStdString();
}

TEST_F(FileAssociation, RelativeDataHomeFallsBackToTheUsersFolder)
{
    // The XDG rules have relative paths in XDG_DATA_HOME ignored, which leaves .local/share under
    // HOME, here the "user" folder.
    const ProcessOutcome r = reg(QStringLiteral("relative/share"));
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(QFileInfo::exists(temp.filePath(QStringLiteral("user/.local/share/")) + QLatin1String(kDesktopEntry)));
    // This folder would appear if the relative path were resolved against QEL_ZOD_HOME.
    EXPECT_FALSE(QFileInfo::exists(temp.filePath(QStringLiteral("home/relative"))));
}

TEST_F(FileAssociation, WriteFailureEndsWithOneAndALine)
{
    // A plain file where the data folder's parent should be.
    {
        // A folder cannot be made below a plain file, even by root, whereas removed write
        // permission would not stop root. The block closes the file before the program runs.
        QFile blocker(temp.filePath(QStringLiteral("blocker")));
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    const ProcessOutcome r = reg(temp.filePath(QStringLiteral("blocker/share")));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("QEL-ZOD: ")) << r.err.toStdString();
}
