/*
 * Checks the panel attached to controller /plc1 in two respects: which upload targets it derives
 * from the controller's parameters, and where its FTP upload stops early. The fixture opens a
 * copied project in a main window and takes the controller and its panel from the configuration
 * tree. Each test calls readUploadParams before it looks at targets or starts an upload, so that
 * the panel has taken up the current parameters. ScopedPrompts answers dialogs and message boxes
 * and records them for the checks.
 */
#include "WindowFixture.h"

#include "CommandWidget.h"
#include "ViewTestSupport.h"

#include <ProcessFlags.h>
#include <items/ConfigurationItem.h>
#include <models/TreeModelConfiguration.h>
#include <params/ParamsModel.h>

#include <QDir>

// The controller's command panel: upload targets from the controller's
// settings, and an upload that is refused or cancelled sends nothing.

namespace {

class CommandPanel : public WindowTest
{
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        project = home->copyProject(QStringLiteral(SCADA_SAMPLE_PROJECT));
        ASSERT_FALSE(project.isEmpty());
        MainWindowQEL& window = build();
        ASSERT_TRUE(window.configurationManager()->openConfig(project));
        controller = window.configurationManager()->configurationModel()->baseItem()->findByPath(
            QStringLiteral("/plc1"), QStringLiteral("/"));
        ASSERT_NE(controller, nullptr);
        panel = controller->attached<CommandWidget>();
        ASSERT_NE(panel, nullptr);
    }

    QString project;
    ConfigurationItem* controller = nullptr;
    // Attached to the controller item, so it is good only until the project is opened again.
    CommandWidget* panel = nullptr;
};

TEST_F(CommandPanel, TargetsFollowTheUploadRegime)
{
    const struct
    {
        int regime;
        const char* targets; // address and local folder below the project, per target
    } cases[] = {
        {0, "10.0.0.1 config/"},
        {1, "10.0.0.1 config/|10.0.0.2 config/reserv/"},
        {2, "10.0.0.2 config/reserv/"},
        {3, ""},
    };
    ParamsModel* params = controller->paramsModel();
    ASSERT_NE(params, nullptr);
    // One panel serves all cases, so old targets must be replaced, not added to: regime 2 expects
    // one entry right after regime 1 gave two.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.regime);
        params->setValue(QStringLiteral("uploadRegime"), c.regime);
        panel->readUploadParams();
        QStringList targets;
        for (const CommandWidget::UploadTarget& target : panel->uploadTargets()) {
            // relativeFilePath gives a cleaned path without a trailing slash, so one is put back:
            // config/reserv becomes config/reserv/.
            targets << target.plcAddress + QLatin1Char(' ') + QDir(project).relativeFilePath(target.localDir)
                           + QLatin1Char('/');
            EXPECT_EQ(target.remoteDir, QStringLiteral("../upload/plc1/Configure/"));
            EXPECT_EQ(target.isReserve, target.plcAddress == QLatin1String("10.0.0.2"));
        }
        EXPECT_EQ(targets.join(QLatin1Char('|')).toStdString(), c.targets);
        // Only regime 2 makes the local target the reserve; regime 1, which lists both addresses,
        // does not.
        EXPECT_EQ(panel->localTarget().isReserve, c.regime == 2);
    }
}

TEST_F(CommandPanel, CancelledOptionsOrARefusedInvalidProjectSendNothing)
{
    panel->readUploadParams();
    {
        ScopedPrompts prompts;
        prompts.dialogs = [](QDialog&) { return int(QDialog::Rejected); };
        panel->configurationUploadFtp();
        EXPECT_EQ(prompts.dialogNames, QStringList{QStringLiteral("uploadOptions")});
    }
    // A device whose template is gone makes the project invalid; No ends it.
    ASSERT_TRUE(QFile::remove(project + QStringLiteral("/devices/modbus_m/relay.yaml")));
    // Reopening replaces the items, and with them their panels.
    ConfigurationManager* manager = window->configurationManager();
    ASSERT_TRUE(manager->openConfig(project, true, {}));
    controller = manager->configurationModel()->baseItem()->findByPath(QStringLiteral("/plc1"), QStringLiteral("/"));
    ASSERT_NE(controller, nullptr);
    // The member panel still points at the widget of the replaced item, hence a new pointer.
    CommandWidget* reopened = controller->attached<CommandWidget>();
    ASSERT_NE(reopened, nullptr);
    reopened->readUploadParams();
    {
        ScopedPrompts prompts(QMessageBox::No);
        reopened->configurationUploadFtp();
        ASSERT_EQ(prompts.boxes.size(), 1);
        EXPECT_EQ(prompts.boxes.first().text, QStringLiteral("Configuration or templates is not valid, export anyway?"));
        // The validity question comes before the options dialog, so No means the dialog is never
        // reached.
        EXPECT_TRUE(prompts.dialogNames.isEmpty());
    }
    EXPECT_FALSE(QDir(project + QStringLiteral("/config")).exists());
}

} // namespace
