#include "MainTab.h"

MainTab::MainTab(QWidget* parent)
    : QWidget(parent)
{
}

MainTab::~MainTab() = default;

ClientInfo* MainTab::createClientTab(const QString& id) { return nullptr; }
QList<ClientInfo*> MainTab::clients() const { return {}; }
void MainTab::clearClients() {}
void MainTab::setTemplateSettings(const QSettings* settings) {}
void MainTab::loadFromTree(const ExtQVariant& main) {}
void MainTab::saveToTree(ExtQVariant& main) const {}
void MainTab::addClient() {}
void MainTab::deleteClient(int n) {}
