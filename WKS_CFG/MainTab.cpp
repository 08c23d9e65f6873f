/*
 * Manages the clients as closable tabs; m_clients and the tabs are kept in the same order, so a
 * tab's index is also the client's index. Clients come from the user, from a project tree or from
 * an installation's ini files, and each way goes through createClientTab, which puts in the
 * template before the caller sets its own values. A client's edits pass through clientEdited,
 * which m_quiet silences while the program fills the list. Template settings affect only clients
 * made after setTemplateSettings.
 */
#include "MainTab.h"

#include "ClientInfo.h"
#include "ClientTemplates.h"
#include "WksResources.h"
#include "InstallationFiles.h"

#include <ExtQVariant.h>
#include <params/ParamsModel.h>
#include <views/UserPrompts.h>

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QSettings>
#include <QTabWidget>
#include <QVBoxLayout>

MainTab::MainTab(QWidget* parent)
    : QWidget(parent)
{
    initWksResources();

    m_disable = new QCheckBox(tr("Disable ChannelServer In PANVIS"), this);
    m_disable->setObjectName(QStringLiteral("disableChannelServerInPANVIS"));
    // Hidden, yet it holds the value between loadFromTree and saveToTree, so a project keeps its
    // setting when it is loaded and saved again.
    m_disable->hide();

    auto* add = new QPushButton(tr("Add client"), this);
    add->setObjectName(QStringLiteral("addClient"));
    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("clientTabs"));
    m_tabs->setTabsClosable(true);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(add);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_disable);
    layout->addLayout(buttons);
    layout->addWidget(m_tabs);

    connect(add, &QPushButton::clicked, this, &MainTab::addClient);
    connect(m_tabs, &QTabWidget::tabCloseRequested, this, &MainTab::deleteClient);
}

MainTab::~MainTab() = default;

void MainTab::clientEdited()
{
    if (!m_quiet)
        emit edited();
}

ClientInfo* MainTab::createClientTab(const QString& id)
{
    auto* client = new ClientInfo(id, m_tabs);
    m_clients.append(client);
    m_tabs->addTab(client, id);
    // Comes before the connect, so putting in the template does not reach clientEdited even when
    // m_quiet is not set.
    client->setIniText(ClientTemplates::text(id, m_templateSettings));
    connect(client, &ClientInfo::edited, this, &MainTab::clientEdited);
    return client;
}

QList<ClientInfo*> MainTab::clients() const
{
    return m_clients;
}

void MainTab::clearClients()
{
    // QTabWidget::clear takes the pages out without deleting them, so the clients are deleted
    // through the list afterwards.
    m_tabs->clear();
    qDeleteAll(m_clients);
    m_clients.clear();
}

void MainTab::importClient(const QString& serverName, QSettings* mainIni, int clientCount, QSettings* clientIni)
{
    // Puts the former value back on each way out, so the return inside the loop needs no reset of
    // its own.
    const QScopedValueRollback<bool> quiet(m_quiet, true);
    ClientInfo* client = createClientTab(serverName);
    // Both sides are compared in lower case: the name "DataSrv" gives "datasrv.exe", which matches
    // an ExeName "DataSrv.EXE".
    const QString exeName = serverName.toLower() + QStringLiteral(".exe");
    const auto text = [](QSettings* settings, const QString& key) {
        return settings ? iniValueText(settings->value(key)) : QString();
    };
    // The groups count from 1, so a clientCount of 3 reads Client1 to Client3. The first match
    // fills the client and ends the search; a count of 0 reads none.
    for (int k = 1; k <= clientCount; ++k) {
        const QString group = QStringLiteral("Client%1/").arg(k);
        const QString exe = text(mainIni, group + QStringLiteral("ExeName"));
        if (exe.toLower() != exeName)
            continue;
        ParamsModel* params = client->paramsModel();
        params->setValue(QStringLiteral("ServerName"), serverName);
        params->setValue(QStringLiteral("Name"), text(mainIni, group + QStringLiteral("Name")));
        params->setValue(QStringLiteral("ExeName"), exe);
        params->setValue(QStringLiteral("MinRefreshTime"), text(mainIni, group + QStringLiteral("MinRefreshTime")));
        params->setValue(QStringLiteral("MaxRefreshTime"), text(mainIni, group + QStringLiteral("MaxRefreshTime")));
        params->setValue(QStringLiteral("SleepTime"), text(clientIni, QStringLiteral("DataServer/SleepTime")));
        params->setValue(QStringLiteral("RefreshTime"), text(clientIni, QStringLiteral("Client/RefreshTime")));
        if (clientIni)
            client->loadFromSettings(*clientIni, clientIniSections(serverName, *clientIni));
        else
            client->setIniText(QString());
        return;
    }
}

void MainTab::setTemplateSettings(const QSettings* settings)
{
    m_templateSettings = settings;
}

void MainTab::loadFromTree(const ExtQVariant& main)
{
    const QScopedValueRollback<bool> quiet(m_quiet, true);
    // The old clients go before the list is checked, so a tree without a client list leaves the
    // page with none.
    clearClients();
    m_disable->setChecked(main.value(QStringLiteral("disableChannelServerInPANVIS")).scalar.toBool());
    const ExtQVariant& list = main.value(QStringLiteral("clients"));
    if (list.kind != ExtQVariant::List)
        return;
    for (const ExtQVariant& item : list.itemList) {
        // The name picks the template first; the project's values are read after it and so have
        // the last word.
        ClientInfo* client = createClientTab(item.value(QStringLiteral("name")).scalarText());
        client->loadFromTree(item);
    }
}

void MainTab::saveToTree(ExtQVariant& main) const
{
    main[QStringLiteral("disableChannelServerInPANVIS")] = m_disable->isChecked();
    ExtQVariant list;
    // Made a list before the loop, so that a page without clients saves an empty list and not
    // null.
    list.setKind(ExtQVariant::List);
    for (const ClientInfo* client : m_clients) {
        ExtQVariant entry;
        client->saveToTree(entry);
        list.append(entry);
    }
    main[QStringLiteral("clients")] = list;
}

void MainTab::addClient()
{
    UserPrompts::ItemChoice choice;
    choice.parent = this;
    choice.title = tr("New client");
    choice.label = tr("Enter Id:");
    choice.items = ClientTemplates::names();
    bool accepted = false;
    const QString id = UserPrompts::itemName(choice, &accepted).trimmed();
    // An id of spaces only is empty after trimming and counts as a cancelled dialog.
    if (!accepted || id.isEmpty())
        return;
    {
        // Creating the client and setting three parameters would otherwise be reported one by one;
        // the single emit after the block stands for them all. The block ends first so that slots
        // of edited() run with m_quiet restored.
        const QScopedValueRollback<bool> quiet(m_quiet, true);
        ParamsModel* params = createClientTab(id)->paramsModel();
        params->setValue(QStringLiteral("ServerName"), id);
        params->setValue(QStringLiteral("Name"), id);
        params->setValue(QStringLiteral("ExeName"), id + QStringLiteral(".exe"));
    }
    emit edited();
}

void MainTab::deleteClient(int n)
{
    // removeTab only takes the page out and ignores an index out of range, whereas takeAt needs a
    // valid one, hence the check that follows. The client itself is deleted below, with the same
    // index n.
    m_tabs->removeTab(n);
    if (n < 0 || n >= m_clients.size())
        return;
    delete m_clients.takeAt(n);
    emit edited();
}
