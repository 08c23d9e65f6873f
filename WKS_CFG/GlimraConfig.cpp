#include "GlimraConfig.h"

GlimraConfig::GlimraConfig(QWidget* parent)
    : QWidget(parent)
{
}

GlimraConfig::~GlimraConfig() = default;

void GlimraConfig::loadFromTree(const ExtQVariant& glimra) {}
void GlimraConfig::saveToTree(ExtQVariant& glimra) {}
void GlimraConfig::exportToTree(ExtQVariant& document, const QList<MonitoringDevice>& devices) {}
