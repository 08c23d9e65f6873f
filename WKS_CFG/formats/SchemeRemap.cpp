#include "SchemeRemap.h"

#include "FileBytes.h"
#include "SchemeFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

namespace {

const QString kBackupSuffix = QStringLiteral(".bkp");

QString tr(const char* text)
{
    return QCoreApplication::translate("MainWindowARM", text);
}

void remapAll(QStringList& refs, const SchemeRemapTables& tables, QList<WksLogLine>* log)
{
    for (QString& ref : refs)
        ref = remapReference(ref, tables, log);
}

// Puts the former files back under their names; a file that was never
// moved aside stays where it is.
void restoreBackups(const QStringList& paths)
{
    for (const QString& path : paths) {
        if (!QFile::exists(path + kBackupSuffix))
            continue;
        QFile::remove(path);
        QFile::rename(path + kBackupSuffix, path);
    }
}

} // namespace

int clientIniAddress(const QString& value)
{
    const QStringList parts = value.split(QLatin1Char('.'));
    bool ok = false;
    const int address = parts.size() > 1 ? parts.at(1).toInt(&ok, 10) : 0;
    return ok ? address : 0;
}

QHash<QString, int> schemeAddressByKey(QSettings& clientIni)
{
    QHash<QString, int> out;
    for (const char* section : {"TS", "TI"}) {
        clientIni.beginGroup(QLatin1String(section));
        for (const QString& key : clientIni.childKeys())
            out.insert(key, clientIniAddress(clientIni.value(key).toString()));
        clientIni.endGroup();
    }
    return out;
}

QString remapReference(const QString& ref, const SchemeRemapTables& tables, QList<WksLogLine>* log)
{
    if (ref == QLatin1String("0"))
        return ref;
    // The key is the text between the first and the second ".".
    int address = -1;
    const int first = ref.indexOf(QLatin1Char('.'));
    if (first < 0) {
        address = tables.addressByKey.value(QString(), -1);
    } else {
        const int second = ref.indexOf(QLatin1Char('.'), first + 1);
        const int size = (second < 0 ? ref.size() : second) - first - 1;
        // Borrows ref's characters for the lookup instead of copying them.
        address = tables.addressByKey.value(QString::fromRawData(ref.constData() + first + 1, size), -1);
    }
    if (address < 0) {
        log->append({tr("Could not find binding id: %1").arg(ref), 3});
        return ref;
    }
    const QString bindingId = tables.bindingIdByAddress.value(address);
    if (bindingId.isEmpty()) {
        log->append({tr("Could not find 104 address in yaml: %1").arg(address), 3});
        return ref;
    }
    return bindingId;
}

void backupFiles(const QStringList& paths, const QString& suffix)
{
    for (const QString& path : paths) {
        QFile::remove(path + suffix);
        QFile::rename(path, path + suffix);
    }
}

QList<WksLogLine> remapSchemeFolder(const QString& folder, const SchemeRemapTables& tables)
{
    QList<WksLogLine> log;
    const QString slotPath = folder + QStringLiteral("/cxema.slt");
    const QString tcPath = folder + QStringLiteral("/cxema.tc");
    if (!QFile::exists(slotPath) || !QFile::exists(tcPath)) {
        log.append({QStringLiteral("slots or tc not found"), 3});
        return log;
    }
    if (QFile::exists(slotPath + kBackupSuffix) || QFile::exists(tcPath + kBackupSuffix)) {
        log.append({QStringLiteral("slots or tc backup found, skipping"), 6});
        return log;
    }

    // Both files are read whole before anything moves, so a short or corrupt
    // one leaves the folder as it was instead of an empty file beside the backup.
    QByteArray slotBytes;
    QByteArray tcBytes;
    SlotFile slotFile;
    TcFile tcFile;
    const bool slotsRead = readFileBytes(slotPath, &slotBytes) && readSlotFile(slotBytes, &slotFile);
    const bool tcRead = readFileBytes(tcPath, &tcBytes) && readTcFile(tcBytes, &tcFile);
    if (!slotsRead || !tcRead) {
        for (const auto& [path, read] : {std::make_pair(slotPath, slotsRead), std::make_pair(tcPath, tcRead)})
            if (!read)
                log.append({QStringLiteral("%1 not read, left unchanged").arg(path), 3});
        return log;
    }

    for (SlotRecord& r : slotFile.records)
        remapAll(r.refs, tables, &log);
    for (TcRecord& r : tcFile.records)
        for (TcItem& item : r.items)
            remapAll(item.refs, tables, &log);

    const QStringList both{slotPath, tcPath};
    backupFiles(both, kBackupSuffix);
    const bool movedAside = QFile::exists(slotPath + kBackupSuffix) && QFile::exists(tcPath + kBackupSuffix);
    // The backups keep the former contents, so a plain write is enough: a
    // failed one is undone by putting them back.
    if (!movedAside || !writeFileBytes(slotPath, writeSlotFile(slotFile))
        || !writeFileBytes(tcPath, writeTcFile(tcFile))) {
        restoreBackups(both);
        log.append({QStringLiteral("%1 not written, left unchanged").arg(folder), 3});
    }
    return log;
}

QList<WksLogLine> remapSchemeFolders(const QString& dataFolder, const SchemeRemapTables& tables)
{
    QList<WksLogLine> log;
    const QFileInfoList folders =
        QDir(dataFolder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& info : folders) {
        const QString base = info.fileName().section(QLatin1Char('.'), 0, 0);
        if (base == QLatin1String("RESTORE"))
            continue;
        log.append({tr("Performing: %1").arg(base), 6});
        log += remapSchemeFolder(info.filePath(), tables);
    }
    return log;
}
