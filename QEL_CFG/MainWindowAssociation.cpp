#include "MainWindowQEL.h"

#include <platform/FileAssociation.h>

#include <QCoreApplication>

// The project file type's association with the program, for the current
// user: "*.qelcfg-yaml" opens with "-open".

bool MainWindowQEL::registerAssoc()
{
    FileAssociation association;
    association.programId = QStringLiteral("nolvq.qelcfg.v1");
    association.suffix = QStringLiteral("qelcfg-yaml");
    association.mimeType = QStringLiteral("application/x-qelcfg-yaml");
    association.packageName = QStringLiteral("nolvq-qelcfg");
    association.typeComment = QStringLiteral("QEL-ZOD configuration project");
    association.name = QStringLiteral("QEL-ZOD");
    association.comment = QStringLiteral("SCADA configurator");
    association.iconResource = QStringLiteral(":/SCADA/Resources/icon2.png");
    return registerFileAssociation(association, QCoreApplication::applicationFilePath());
}
