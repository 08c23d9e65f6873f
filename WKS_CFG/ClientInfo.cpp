#include "ClientInfo.h"

ClientInfo::ClientInfo(const QString& id, QWidget* parent)
    : QWidget(parent)
{
}

ClientInfo::~ClientInfo() = default;

void ClientInfo::setName(const QString& id) {}
QString ClientInfo::name() const { return QString(); }
void ClientInfo::loadFromTree(const ExtQVariant& entry) {}
void ClientInfo::saveToTree(ExtQVariant& entry) const {}
void ClientInfo::loadFromSettings(QSettings& settings, const QStringList& sections) {}
ParamsModel* ClientInfo::paramsModel() const { return nullptr; }
QString ClientInfo::iniText() const { return QString(); }
void ClientInfo::setIniText(const QString& text) {}
