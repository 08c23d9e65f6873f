// A save onto a full disk: the project harness on a small tmpfs filled to the
// brim, inside a private mount namespace (root only).

#include "ChildProcess.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

const QString kProjectFixture = QStringLiteral(SCADA_TEST_DATA_DIR "/lifecycle/project/configuration.qelcfg-yaml");

// $1 mount point, $2 project file, $3 harness, $4 command. Prints the
// checksum before and after, the harness's status and the folder's names.
const char* const kFullDiskRun = R"SH(
set -e
mount -t tmpfs -o size=64k tmpfs "$1"
trap 'umount "$1"' EXIT
mkdir "$1/p"
cp "$2" "$1/p/configuration.qelcfg-yaml"
echo "before $(sha256sum < "$1/p/configuration.qelcfg-yaml")"
dd if=/dev/zero of="$1/fill" bs=1k 2>/dev/null || true
set +e
QT_QPA_PLATFORM=offscreen "$3" "$4" "$1/p" 2>&1
echo "status $?"
echo "after $(sha256sum < "$1/p/configuration.qelcfg-yaml")"
echo "names $(ls -A "$1/p" | tr '\n' ' ')"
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
    for (const char* command : {"resave", "open-save"}) {
        SCOPED_TRACE(command);
        QTemporaryDir mountPoint;
        ASSERT_TRUE(mountPoint.isValid());
        const ProcessOutcome run =
            runProcess(QStringLiteral("/usr/bin/unshare"),
                       {QStringLiteral("-m"), QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                        QString::fromUtf8(kFullDiskRun), QStringLiteral("sh"), mountPoint.path(), kProjectFixture,
                        QStringLiteral(CFGPROJECT_PATH), QString::fromLatin1(command)});
        if (run.exitCode != 0 && field(run.out, "before").isEmpty())
            GTEST_SKIP() << "no private mount namespace: " << run.err.toStdString();
        ASSERT_FALSE(field(run.out, "before").isEmpty()) << run.out.toStdString() << run.err.toStdString();
        EXPECT_EQ(field(run.out, "status"), "1") << run.out.toStdString();
        EXPECT_EQ(field(run.out, "after"), field(run.out, "before")) << run.out.toStdString();
        EXPECT_EQ(field(run.out, "names"), "configuration.qelcfg-yaml") << run.out.toStdString();
        EXPECT_TRUE(run.out.contains("No space left on device")) << run.out.toStdString();
    }
}

} // namespace
