/*
 * Connects the tool commands of the window to the panels attached to controllers. The factories
 * create and wire these panels, and commandWidgetOf finds a controller's command panel again for
 * uploadAll and updateFTP. uploadAll collects the targets of the enabled controllers, exports them
 * into a temporary folder and then transfers them, while local event loops keep the window alive.
 * showTagsWindow and ShowInstallWindow gather settings from the project, fill their window and
 * show it last.
 */
#include "MainWindowQEL.h"
#include "CommandWidget.h"
#include "ConfigurationDebugWidget.h"
#include "ControllerPanelSetup.h"
#include "PackageInstallWidget.h"

#include <FtpProgressDialog.h>
#include <items/ConfigurationItem.h>
#include <manager/ConfigurationManager.h>
#include <models/ItemDataRoles.h>
#include <models/TreeModelConfiguration.h>
#include <views/TreeViewConfiguration.h>

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QVBoxLayout>

// Tool commands: the controller panels, uploads, live tags, installation.

QObject* MainWindowQEL::commandPanelFactory(ConfigurationItem* item)
{
    auto* panel = new CommandWidget(item, this);
    panel->configManager = m_manager;
    // The string form picks the three-argument signal among its overloads.
    connect(panel, SIGNAL(Message(QString, QString, int)), this, SIGNAL(Message(QString, QString, int)),
            Qt::UniqueConnection);
    connect(panel, &CommandWidget::showTagsWindow, this, qOverload<ConfigurationItem*>(&MainWindowQEL::showTagsWindow));
    connect(panel, &CommandWidget::UpdateTitle, this, &MainWindowQEL::UpdateTitle);
    connect(panel, &CommandWidget::configurationDownloadComplete, this, &MainWindowQEL::ImportProjectFromPLC,
            Qt::QueuedConnection);
    connect(panel, &CommandWidget::setNodeInformation, this, &MainWindowQEL::setNodeInformation);
    return panel;
}

ConfigurationDebugWidget* MainWindowQEL::createDebugPanel()
{
    return new ConfigurationDebugWidget(nullptr);
}

QObject* MainWindowQEL::debugPanelFactory(ConfigurationItem* item)
{
    ConfigurationDebugWidget* panel = createDebugPanel();
    panel->setPlc(item);
    connect(panel, &ConfigurationDebugWidget::highlight, m_manager, &ConfigurationManager::highlight);
    m_debugPanels.removeAll(nullptr);
    m_debugPanels << panel;
    return panel;
}

CommandWidget* MainWindowQEL::commandWidgetOf(ConfigurationItem* item)
{
    if (!item || !item->definition() || item->definition()->kind != TreeItemConfig::KindController)
        return nullptr;
    CommandWidget* panel = item->attached<CommandWidget>();
    if (panel)
        panel->readUploadParams();
    return panel;
}

void MainWindowQEL::uploadAll()
{
    // The local loops let the shortcut run this again: two runs would send
    // to the same controllers at once.
    if (m_uploadAllRunning)
        return;
    m_uploadAllRunning = true;
    struct Running
    {
        bool& flag;
        ~Running() { flag = false; }
    } running{m_uploadAllRunning};

    ConfigurationItem* top = m_manager->configurationModel()->baseItem();
    QList<QPointer<CommandWidget>> panels;
    if (top) {
        for (ConfigurationItem* child : top->children()) {
            if (CommandWidget* panel = commandWidgetOf(child))
                panels << panel;
        }
    }
    if (panels.isEmpty())
        return;

    FtpProgressDialog dialog(this);
    QEventLoop loop;

    QList<CommandWidget::UploadTarget> tasks;
    // The local loops let the project change under the run: a panel gone
    // with its controller ends it.
    QList<QPointer<CommandWidget>> owners;
    bool asked = false;
    for (const QPointer<CommandWidget>& panel : panels) {
        if (!panel)
            return;
        if (panel->isControllerDisabled())
            continue;
        if (!asked) {
            asked = true;
            if (!panel->confirmInvalidExport() || !panel)
                return;
        }
        const QList<CommandWidget::UploadTarget> targets = panel->uploadTargets();
        tasks += targets;
        for (int i = 0; i < targets.size(); ++i)
            owners << panel;
    }

    // A private folder of this run: a shared one would let another user
    // plant files that are then uploaded.
    QTemporaryDir staging(QDir::tempPath() + QStringLiteral("/QEL_CFG_upload-XXXXXX"));
    if (!staging.isValid()) {
        emit Message(tr("Could not create the staging folder for the upload."), staging.errorString(), 3);
        return;
    }
    QFile::setPermissions(staging.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString stagingFolder = staging.path() + QLatin1Char('/');

    QWidget preparing;
    preparing.setAttribute(Qt::WA_DeleteOnClose, false);
    auto* preparingLayout = new QVBoxLayout(&preparing);
    preparingLayout->addWidget(new QLabel(tr("Preparing export"), &preparing));
    auto* bar = new QProgressBar(&preparing);
    bar->setMaximum(tasks.size());
    preparingLayout->addWidget(bar);
    preparing.show();

    connect(&dialog, &FtpProgressDialog::Message, this, &MainWindowQEL::Message, Qt::UniqueConnection);

    for (int n = 0; n < tasks.size(); ++n) {
        bar->setValue(n);
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        if (!owners.at(n) || !owners.at(n)->exportConfiguration(tasks[n], stagingFolder, n))
            return;
    }
    preparing.close();

    for (int n = 0; n < tasks.size(); ++n) {
        dialog.setLastTransfer(n == tasks.size() - 1);
        QCoreApplication::processEvents();
        qDebug().noquote() << "uploadAll task" << n << tasks.at(n).localDir;
        // False also when the panel went inside the transfer: nothing of it
        // is used after that.
        if (!owners.at(n) || !owners.at(n)->runTransfer(tasks[n], loop, dialog))
            return;
    }
    if (dialog.isVisible() && !dialog.isAborted())
        loop.exec();
}

void MainWindowQEL::updateFTP()
{
    ConfigurationItem* top = m_manager->configurationModel()->baseItem();
    if (!top || top->childCount() == 0)
        return;
    if (CommandWidget* panel = commandWidgetOf(top->childAt(0)))
        panel->configurationUploadFtp();
}

void MainWindowQEL::showTagsWindow(ConfigurationItem* PLC)
{
    if (!PLC) {
        if (!m_configView)
            return;
        PLC = m_configView->currentIndex().data(ItemPointerRole).value<ConfigurationItem*>();
        if (!PLC)
            return;
    }
    // A node below a controller opens that controller's panel; anything else
    // has no debug panel.
    PLC = PLC->findParent(ConfigurationItem::Controller, true);
    if (!PLC)
        return;
    const DebugPanelSettings settings = debugPanelSettings(PLC, m_manager->protocolDefinitions());
    ConfigurationDebugWidget* panel = PLC->attached<ConfigurationDebugWidget>();
    if (!panel)
        return;
    panel->setSyncPorts(settings.tagSyncPort, settings.messagesPort);
    panel->setIpList(settings.addresses);
    panel->setCorbaPort(settings.corbaPort);
    if (settings.hasIec104)
        panel->setIec104Settings(settings.iec104Settings, settings.iec104Ports);
    if (!settings.modbusInterfaces.isEmpty())
        panel->openModbusEmulator(settings.modbusInterfaces);
    panel->openDebugLog(settings.debugLogs);
    panel->startTableChanges();
    // Shows the panel and starts monitoring.
    panel->restoreLayout();
    panel->raise();
}

void MainWindowQEL::showTagsWindow()
{
    showTagsWindow(nullptr);
}

void MainWindowQEL::ShowInstallWindow()
{
    if (!m_installWindow)
        return;
    const QString programFolder = QCoreApplication::applicationDirPath() + QLatin1Char('/');
    ConfigurationItem* top = m_manager->configurationModel()->baseItem();
    if (!top)
        return;
    QStringList refused;
    const ExtQVariant rows = installationRows(top, programFolder, refused);
    for (const QString& controller : refused) {
        emit Message(tr("Controller %1: its \"os\" and \"arch\" parameters must not be empty nor name a path; "
                        "it gets no installation row.")
                         .arg(controller),
                     QString(), 3);
    }
    if (!m_installWindow->readLocalPackage(rows))
        return;
    m_installWindow->resize(1000, 600);
    m_installWindow->show();
}

void MainWindowQEL::onGraphicalEditorChanged() {}
