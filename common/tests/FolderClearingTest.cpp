/*
 * Checks which entries clearDirectory removes, when folderHasEntries reports content and that the
 * program data folder is refused. The tests build small trees below a temporary root, call the
 * function and compare the names that remain, including those in a folder reached through links.
 */
#include "FolderClearing.h"
#include "FolderFiles.h"
#include "ScopedDataFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Emptying a folder before an archive or a downloaded configuration is
// unpacked into it.

namespace {

class FolderClearing : public ::testing::Test
{
protected:
    // The folder must exist before its canonical path is asked for, since Qt returns an empty
    // string for a missing one. EXPECT is used because ASSERT cannot appear in a function that
    // returns a value.
    QString folderAt(const QString& name)
    {
        const QString path = root.filePath(name);
        EXPECT_TRUE(QDir().mkpath(path));
        return QFileInfo(path).canonicalFilePath();
    }

    QTemporaryDir root;
};

TEST_F(FolderClearing, KeepsFoldersHiddenEntriesTheKeptFileAndWhatLinksLeadTo)
{
    const QString target = folderAt(QStringLiteral("target"));
    const QString outside = folderAt(QStringLiteral("outside"));
    for (const char* file : {"a.txt", "sub/b.txt", "sub/deep/c.txt", ".hidden", "sub/.hidden2", ".hdir/x.txt", "ro.txt",
                             "sub/keep.zip"})
        ASSERT_TRUE(writeTestFile(target + QLatin1Char('/') + QLatin1String(file), "x")) << file;
    ASSERT_TRUE(QFile::setPermissions(target + QStringLiteral("/ro.txt"), QFile::ReadOwner));
    ASSERT_TRUE(writeTestFile(outside + QStringLiteral("/o.txt"), "outside"));
    ASSERT_TRUE(writeTestFile(outside + QStringLiteral("/deeper/p.txt"), "outside"));
    // Links to a folder, to a file and to nothing: clearing must remove the links themselves and
    // leave what they point at.
    ASSERT_TRUE(QFile::link(outside, target + QStringLiteral("/folderlink")));
    ASSERT_TRUE(QFile::link(outside + QStringLiteral("/o.txt"), target + QStringLiteral("/sub/filelink")));
    ASSERT_TRUE(QFile::link(root.filePath(QStringLiteral("nowhere")), target + QStringLiteral("/broken")));
    EXPECT_TRUE(folderHasEntries(target));

    // The detour through ".." means that comparing the path as plain text would not recognise the
    // kept file. Folders stay even when emptied, as sub/deep does after losing c.txt; the
    // read-only ro.txt goes.
    ASSERT_TRUE(clearDirectory(target, target + QStringLiteral("/sub/../sub/keep.zip")));
    EXPECT_EQ(entriesBelow(target),
              (QStringList{".hdir", ".hdir/x.txt", ".hidden", "sub", "sub/.hidden2", "sub/deep", "sub/keep.zip"}));
    EXPECT_EQ(entriesBelow(outside), (QStringList{"deeper", "deeper/p.txt", "o.txt"}));
    EXPECT_EQ(readTestFile(outside + QStringLiteral("/o.txt")), QByteArray("outside"));

    // A link named as the folder itself is emptied where it leads.
    ASSERT_TRUE(QFile::link(outside, root.filePath(QStringLiteral("via"))));
    ASSERT_TRUE(clearDirectory(root.filePath(QStringLiteral("via"))));
    EXPECT_EQ(entriesBelow(outside), (QStringList{"deeper"}));
}

TEST_F(FolderClearing, EntriesOfAnyKindCountHiddenOnesToo)
{
    const QString folder = folderAt(QStringLiteral("f"));
    EXPECT_FALSE(folderHasEntries(folder));
    EXPECT_FALSE(folderHasEntries(root.filePath(QStringLiteral("absent"))));
    // A single hidden folder is enough to make the parent count as filled.
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/.git")));
    EXPECT_TRUE(folderHasEntries(folder));
}

TEST_F(FolderClearing, TheProgramDataFolderIsRefused)
{
    const QString data = folderAt(QStringLiteral("data"));
    ASSERT_TRUE(writeTestFile(data + QStringLiteral("/Doziridizovo.ini"), "keep"));
    ScopedDataFolder scoped(data.toUtf8());
    EXPECT_TRUE(clearingRefused(data));
    // The trailing "/." names the same folder in another spelling, which must be refused as well.
    EXPECT_FALSE(clearDirectory(data + QStringLiteral("/.")));
    EXPECT_EQ(readTestFile(data + QStringLiteral("/Doziridizovo.ini")), QByteArray("keep"));
}

} // namespace
