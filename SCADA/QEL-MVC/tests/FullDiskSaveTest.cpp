// A save onto a full disk: the project harness on a small tmpfs filled to the
// brim, inside a private mount namespace (root only).

#include "ChildProcess.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

#include <unistd.h>

namespace {

// $1 mount point, $2 project folder, $3 harness, $4 command, $5 KiB left free.
// Prints the checksums and the pool file's inode before and after, the
// harness's status and the folder's names.
const char* const kFullDiskRun = R"SH(
set -e
mount -t tmpfs -o size=256k tmpfs "$1"
trap 'umount "$1"' EXIT
cp -r "$2" "$1/p"
state() { echo "$(cat "$1"/p/configuration.qelcfg-yaml "$1"/p/pool.yaml 2>/dev/null | sha256sum) $(stat -c %i "$1/p/pool.yaml" 2>/dev/null)"; }
echo "before $(state "$1")"
dd if=/dev/zero of="$1/spare" bs=1k count="$5" 2>/dev/null
dd if=/dev/zero of="$1/fill" bs=1k 2>/dev/null || true
rm "$1/spare"
set +e
QT_QPA_PLATFORM=offscreen "$3" "$4" "$1/p" 2>&1
echo "status $?"
echo "after $(state "$1")"
echo "names $(ls -A "$1/p" | tr '\n' ' ')"
)SH";

// $1 mount point, $2 project folder, $3 harness, $4 KiB left free. Archives
// the project into the full file system; prints the harness's output and
// status and the names left in the mount.
const char* const kFullDiskArchive = R"SH(
set -e
mount -t tmpfs -o size=256k tmpfs "$1"
trap 'umount "$1"' EXIT
cp -r "$2" "$1/p"
dd if=/dev/zero of="$1/spare" bs=1k count="$4" 2>/dev/null
dd if=/dev/zero of="$1/fill" bs=1k 2>/dev/null || true
rm "$1/spare"
set +e
QT_QPA_PLATFORM=offscreen "$3" archive "$1/p" "$1/out.zip" 2>&1
echo "status $?"
echo "names $(ls -A "$1" | tr '\n' ' ')"
)SH";

QByteArray field(const QByteArray& out, const QByteArray& key)
{
    for (const QByteArray& line : out.split('\n')) {
        if (line.startsWith(key + ' '))
            return line.mid(key.size() + 1).trimmed();
    }
    return {};
}

TEST(FullDiskSave, ProjectFileStaysWholeAndTheSaveFailsWithTheReason)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a tmpfs needs root";
    struct Case
    {
        const char* project;
        const char* command;
        const char* kibFree;
        const char* names;
    };
    // With 8 KiB free the pool file is written beside its target, the
    // project file is not: neither is replaced.
    const Case cases[] = {
        {"/lifecycle/project", "resave", "0", "configuration.qelcfg-yaml"},
        {"/lifecycle/project", "open-save", "0", "configuration.qelcfg-yaml"},
        {"/project", "open-save", "8", "configuration.qelcfg-yaml devices pool.yaml"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.project) + " " + c.command);
        QTemporaryDir mountPoint;
        ASSERT_TRUE(mountPoint.isValid());
        const ProcessOutcome run = runProcess(
            QStringLiteral("/usr/bin/unshare"),
            {QStringLiteral("-m"), QStringLiteral("/bin/sh"), QStringLiteral("-c"), QString::fromUtf8(kFullDiskRun),
             QStringLiteral("sh"), mountPoint.path(), QStringLiteral(SCADA_TEST_DATA_DIR) + QLatin1String(c.project),
             QStringLiteral(CFGPROJECT_PATH), QString::fromLatin1(c.command), QString::fromLatin1(c.kibFree)});
        if (run.exitCode != 0 && field(run.out, "before").isEmpty())
            GTEST_SKIP() << "no private mount namespace: " << run.err.toStdString();
        ASSERT_FALSE(field(run.out, "before").isEmpty()) << run.out.toStdString() << run.err.toStdString();
        EXPECT_EQ(field(run.out, "status"), "1") << run.out.toStdString();
        EXPECT_EQ(field(run.out, "after"), field(run.out, "before")) << run.out.toStdString();
        EXPECT_EQ(field(run.out, "names"), c.names) << run.out.toStdString();
        EXPECT_TRUE(run.out.contains("No space left on device")) << run.out.toStdString();
    }
}

// The archive's entries are packed while they are made: a file system that
// fills up on the way fails the archive with the reason and leaves no file.
TEST(FullDiskSave, ArchiveFailsWithTheReasonAndLeavesNoFile)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a tmpfs needs root";
    for (const char* kibFree : {"0", "4"}) {
        SCOPED_TRACE(kibFree);
        QTemporaryDir mountPoint;
        ASSERT_TRUE(mountPoint.isValid());
        const ProcessOutcome run = runProcess(
            QStringLiteral("/usr/bin/unshare"),
            {QStringLiteral("-m"), QStringLiteral("/bin/sh"), QStringLiteral("-c"), QString::fromUtf8(kFullDiskArchive),
             QStringLiteral("sh"), mountPoint.path(), QStringLiteral(SCADA_TEST_DATA_DIR "/project"),
             QStringLiteral(CFGPROJECT_PATH), QString::fromLatin1(kibFree)});
        if (run.exitCode != 0 && field(run.out, "status").isEmpty())
            GTEST_SKIP() << "no private mount namespace: " << run.err.toStdString();
        EXPECT_EQ(field(run.out, "status"), "1") << run.out.toStdString();
        EXPECT_EQ(field(run.out, "names"), "fill p") << run.out.toStdString();
        EXPECT_TRUE(run.out.contains("cannot be written: ")) << run.out.toStdString();
        EXPECT_TRUE(run.out.contains("No space left on device")) << run.out.toStdString();
    }
}

} // namespace
