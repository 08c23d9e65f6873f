#include "ConfigurationDebugWidget.h"

#include <QCloseEvent>

ConfigurationDebugWidget::ConfigurationDebugWidget(QWidget* parent) : QDialog(parent)
{
}

ConfigurationDebugWidget::~ConfigurationDebugWidget() = default;

void ConfigurationDebugWidget::setPlc(ConfigurationItem* item)
{
    m_plc = item;
}

void ConfigurationDebugWidget::setSyncPorts(int, int) {}
void ConfigurationDebugWidget::setIpList(const QStringList&) {}
void ConfigurationDebugWidget::setCorbaPort(int) {}
void ConfigurationDebugWidget::setIec104Settings(const QVariantMap&, const QStringList&) {}
void ConfigurationDebugWidget::openDebugLog(const ExtQVariant&) {}
void ConfigurationDebugWidget::restoreLayout() {}
void ConfigurationDebugWidget::suspendForConfigUpdate() {}
void ConfigurationDebugWidget::resumeAfterConfigUpdate() {}
bool ConfigurationDebugWidget::configUpdatePending() const { return false; }
QString ConfigurationDebugWidget::currentAddress() const { return QString(); }
void ConfigurationDebugWidget::sendTC() {}
void ConfigurationDebugWidget::startTableChanges() {}
void ConfigurationDebugWidget::headersListChanged() {}
void ConfigurationDebugWidget::testGrpcCall() {}
void ConfigurationDebugWidget::onVelmarStart() {}
void ConfigurationDebugWidget::onVelmarStop() {}
void ConfigurationDebugWidget::onVelmarPause() {}
void ConfigurationDebugWidget::updateVelmarStateIndicator() {}
void ConfigurationDebugWidget::closeEvent(QCloseEvent* event) { QDialog::closeEvent(event); }
