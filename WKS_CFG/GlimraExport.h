#pragma once

#include "GlimraConfig.h"

#include <WksLogLine.h>

#include <ExtQVariant.h>

#include <QList>
#include <QMap>
#include <QString>
#include <QVariant>

class TableTab;

// Glimra.yaml, the viewer's configuration, made from the workstation tables
// (by table key, as createWorkstationTables gives them; a missing table
// counts as empty), the two journal sizes and the Glimra settings page.

// The comment without the device's "<title>:" prefix and one space after it;
// the comment as it is when it does not start with prefix.
QString stripDevicePrefix(const QVariant& comment, const QString& prefix, int prefixLength);

// One entry per used devices row, in table order, with the numbers of its
// used TI, then TS tags by tag name (a TS tag replaces a TI tag of its name).
QList<MonitoringDevice> glimraMonitoringDevices(const QMap<QString, TableTab*>& tables);

// The whole document; the page adds "monitoring" and "enabledModules" (it
// copies its widgets' values into its records first).
ExtQVariant buildGlimraDocument(const QMap<QString, TableTab*>& tables, int maxJournalSizeGlimra,
                                int maxJournalSizePanvis, GlimraConfig& page);

enum class GlimraExportStatus {
    Saved,
    FolderMissing, // nothing written; the caller shows the warning box
    WriteFailed,   // the file on disk is left as it was
};

struct GlimraExportResult
{
    GlimraExportStatus status = GlimraExportStatus::Saved;
    // folder + "Glimra.yaml"; empty when the folder is missing.
    QString target;
    // With FolderMissing: title and text of the warning box.
    QString boxTitle;
    QString boxText;
    // In order, for the log. Every text here and above is translated in the
    // "MainWindowARM" context.
    QList<WksLogLine> messages;
};

// The command "Save Glimra": folder check, build, write. The file is
// replaced whole; a failed write leaves the old one.
GlimraExportResult exportGlimraConfig(const QString& scadaFolder, const QMap<QString, TableTab*>& tables,
                                      int maxJournalSizeGlimra, int maxJournalSizePanvis, GlimraConfig& page);
