/*
 * Passes the window's folder, tables, journal limits and Glimra settings to exportGlimraConfig and
 * shows the outcome.
 */
#include "MainWindowARM.h"

#include "GlimraExport.h"

#include <FolderInput.h>
#include <CustomLogWidget.h>
#include <views/UserPrompts.h>

#include <QSpinBox>

void MainWindowARM::exportGlimra()
{
    const GlimraExportResult result = exportGlimraConfig(scadaFolderInput->path(), tableTabs,
                                                         maxMessagesGlimra->value(), maxMessagesPanvis->value(),
                                                         *glimraConfig);
    // Only a missing folder opens a box and ends the command; for other statuses the messages go
    // to the log.
    if (result.status == GlimraExportStatus::FolderMissing) {
        UserPrompts::warning(this, result.boxTitle, result.boxText);
        return;
    }
    for (const WksLogLine& message : result.messages)
        logWidget->logMessage(message.text, QString(), message.severity);
}
