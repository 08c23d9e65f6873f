/*
 * Combines the addresses in Iec104_clnt.ini with the window's binding ids for two results:
 * remapped scheme folders under DATA, and migrate.bin for signal names. Both commands first need
 * the client ini, then the main configuration, and a missing one stops the command with a warning.
 * Both then bring bindingIdByAddress up to date through syncBindingIds, so the ids they use and
 * the window's table agree. Log lines are collected during the work and shown afterwards.
 */
#include "MainWindowARM.h"

#include <BindingIdCache.h>
#include <CaseInsensitiveFiles.h>
#include <FileBytes.h>
#include <SchemeRemap.h>
#include <Windows1251.h>

#include <CustomLogWidget.h>
#include <FileInput.h>
#include <FolderInput.h>
#include <views/UserPrompts.h>

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QSettings>

#include <memory>

// The scheme remapping and the migration table, over the binding-id table.

namespace {

// name inside folder: exactly first, else one that differs only in letter
// case (an installation copied from Windows); folder + "/" + name when none.
QString installationPath(const QString& folder, const QString& name)
{
    // The folder the exact name points into, also for an empty folder text.
    const QString exact = folder + QLatin1Char('/') + name;
    const QString found = findFileIgnoringCase(QFileInfo(exact).absolutePath(), name, true);
    return found.isEmpty() ? exact : found;
}

std::unique_ptr<QSettings> openIni(const QString& path)
{
    // QSettings decodes ini text with the codec in force when the keys are read, so the codec has
    // to be set before the first access.
    auto ini = std::make_unique<QSettings>(path, QSettings::IniFormat);
    ini->setIniCodec(windows1251());
    return ini;
}

// The window's table against the cache beside the main configuration; the
// table as it is afterwards.
BindingIdTable syncBindingIds(QHash<qint32, QString>& table, const QString& mainConfigPath, QList<WksLogLine>* log)
{
    BindingIdTable ids;
    for (auto it = table.cbegin(); it != table.cend(); ++it)
        ids.insert(it.key(), it.value());
    syncIdCache(bindingIdCachePath(mainConfigPath), mainConfigPath, &ids, log);
    // The table is emptied before the refill, so an entry that is no longer in ids after the sync
    // does not linger in the window.
    table.clear();
    for (auto it = ids.cbegin(); it != ids.cend(); ++it)
        table.insert(it.key(), it.value());
    return ids;
}

void logLines(CustomLogWidget* log, const QList<WksLogLine>& lines)
{
    for (const WksLogLine& line : lines)
        log->logMessage(line.text, QString(), line.severity);
}

} // namespace

void MainWindowARM::importScheme()
{
    const QString scada = scadaFolderInput->text();
    const QString clientPath = installationPath(scada, QStringLiteral("Iec104_clnt.ini"));
    if (!QFileInfo(clientPath).isFile()) {
        UserPrompts::warning(this, QString(), tr("Iec104_clnt.ini not exist."));
        return;
    }
    SchemeRemapTables tables;
    tables.addressByKey = schemeAddressByKey(*openIni(clientPath));
    // Stored before the main configuration is checked, so the window keeps the new addresses even
    // when the command stops there.
    addressByKey = tables.addressByKey;

    const QString config = mainConfigInput->text();
    if (!QFileInfo(config).isFile()) {
        UserPrompts::warning(this, QString(), tr("Config does not exist"));
        return;
    }
    QList<WksLogLine> syncLog;
    syncBindingIds(bindingIdByAddress, config, &syncLog);
    tables.bindingIdByAddress = bindingIdByAddress;
    tables.prepare();
    qDebug() << bindingIdByAddress.size();
    // The log is cleared only after the sync, which is why the sync's lines were held in syncLog
    // and are written now.
    logWidget->clear();
    logLines(logWidget, syncLog);
    logLines(logWidget, remapSchemeFolders(installationPath(scada, QStringLiteral("DATA")), tables));
}

void MainWindowARM::createMigrateBin()
{
    const QString scada = scadaFolderInput->text();
    const QString clientPath = installationPath(scada, QStringLiteral("Iec104_clnt.ini"));
    if (!QFileInfo(clientPath).isFile()) {
        UserPrompts::warning(this, QString(), tr("Iec104_clnt.ini not exist."));
        return;
    }
    const QMap<QString, int> addressByName =
        migrationAddressByName(*openIni(clientPath), *openIni(installationPath(scada, QStringLiteral("TS.ini"))),
                               *openIni(installationPath(scada, QStringLiteral("TI.ini"))));

    const QString config = mainConfigInput->text();
    if (!QFileInfo(config).isFile()) {
        UserPrompts::warning(this, QString(), tr("Config does not exist"));
        return;
    }
    QList<WksLogLine> syncLog;
    const BindingIdTable ids = syncBindingIds(bindingIdByAddress, config, &syncLog);
    logLines(logWidget, syncLog);
    // Written under exactly this name below the folder text, without the search that ignores
    // letter case used for reading.
    if (!saveFileBytes(scada + QStringLiteral("/migrate.bin"), writeMigrateBin(migrationPairs(addressByName, ids)))) {
        UserPrompts::warning(this, QString(), tr("Could not write /migrate.bin"));
        return;
    }
    UserPrompts::information(this, QString(), tr("Done."));
}
