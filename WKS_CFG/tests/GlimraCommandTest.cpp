/*
 * Calls the window's exportGlimra command through the fixture, once with an existing folder and
 * once with a missing one, and checks the written file, the recorded message boxes and the log
 * list.
 */
#include "ArmWindowFixture.h"

#include <FolderInput.h>

#include <QSpinBox>

// "Save Glimra" from the window: the file in the scada folder and the log
// line, or the warning box and nothing written.
class GlimraCommandTest : public ArmWindowTest
{
};

TEST_F(GlimraCommandTest, WritesGlimraYamlIntoTheScadaFolderAndLogsIt)
{
    MainWindowARM& w = build();
    const QString scada = path(QStringLiteral("scada"));
    ASSERT_TRUE(QDir().mkpath(scada));
    w.scadaFolderInput->setText(scada);
    w.maxMessagesGlimra->setValue(1234);

    ASSERT_TRUE(invoke("exportGlimra"));

    const QByteArray written = readBytes(scada + QStringLiteral("/Glimra.yaml"));
    // The number comes from the window's spin box, so finding it under this key shows that the
    // command passes the current widget value on.
    EXPECT_TRUE(written.contains("MaximumJournalSizeGlimra: 1234")) << written.constData();
    EXPECT_TRUE(boxes.isEmpty());
    EXPECT_TRUE(lastLogLine().endsWith(QStringLiteral("Glimra.yaml"))) << qPrintable(lastLogLine());
}

TEST_F(GlimraCommandTest, MissingFolderShowsTheWarningAndWritesNothing)
{
    MainWindowARM& w = build();
    const QString scada = path(QStringLiteral("absent"));
    w.scadaFolderInput->setText(scada);
    // Counted before the command, so lines already in the log do not matter.
    const int logLines = w.logWidget->count();

    ASSERT_TRUE(invoke("exportGlimra"));

    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].icon, QMessageBox::Warning);
    EXPECT_EQ(boxes[0].parent, &w);
    EXPECT_FALSE(QFile::exists(scada + QStringLiteral("/Glimra.yaml")));
    EXPECT_EQ(w.logWidget->count(), logLines);
}
