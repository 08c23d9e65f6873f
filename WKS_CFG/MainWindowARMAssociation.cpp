#include "MainWindowARM.h"

#include <platform/FileAssociation.h>

#include <QCoreApplication>

// The project file type's association with the program, for the current
// user: "*.wkscfg-yaml" opens with "-open". The outcome is not reported.

void MainWindowARM::registerAssoc()
{
    FileAssociation association;
    association.programId = QStringLiteral("nolvq.wkscfg.v1");
    association.suffix = QStringLiteral("wkscfg-yaml");
    association.mimeType = QStringLiteral("application/x-wkscfg-yaml");
    association.packageName = QStringLiteral("nolvq-wkscfg");
    association.typeComment = QStringLiteral("WKS-ZOD workstation project");
    association.name = QStringLiteral("WKS-ZOD");
    association.comment = QStringLiteral("Workstation configurator");
    association.iconResource = QStringLiteral(":/SCADA/Resources/icon2arm.png");
    registerFileAssociation(association, QCoreApplication::applicationFilePath());
}
