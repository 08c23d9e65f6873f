#include "SchemeRemap.h"

#include "FileBytes.h"
#include "SchemeFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <algorithm>

namespace {

const QString kBackupSuffix = QStringLiteral(".bkp");

QString tr(const char* text)
{
    return QCoreApplication::translate("MainWindowARM", text);
}

// What the reference rule makes of one reference.
struct ReferenceLookup
{
    enum Outcome { Kept, Replaced, NoAddress, NoBindingId };
    Outcome outcome = Kept;
    int address = -1;
    const QString* bindingId = nullptr;
};

ushort codeUnit(QChar c)
{
    return c.unicode();
}

ushort codeUnit(char c)
{
    return uchar(c);
}

// The key copied into scratch, whose buffer is kept from key to key.
template <typename Char>
const QString& keyText(const Char* key, int size, QString* scratch)
{
    scratch->resize(size);
    QChar* out = scratch->data();
    for (int i = 0; i < size; ++i)
        out[i] = QChar(codeUnit(key[i]));
    return *scratch;
}

// The one reference rule, over the characters of a QString or the Latin-1
// bytes of a scheme file alike, so both look keys up the same way.
template <typename Char>
ReferenceLookup lookUpReference(const Char* ref, int size, const SchemeRemapTables& tables,
                                QString* scratch)
{
    const auto isDot = [](Char c) { return codeUnit(c) == '.'; };
    if (size == 1 && codeUnit(ref[0]) == '0')
        return {};
    // The key is the text between the first and the second ".".
    const Char* end = ref + size;
    const Char* first = std::find_if(ref, end, isDot);
    int address = -1;
    if (first == end) {
        address = tables.addressByKey.value(QString(), -1);
    } else {
        const Char* keyEnd = std::find_if(first + 1, end, isDot);
        address = tables.addressByKey.value(keyText(first + 1, int(keyEnd - first - 1), scratch), -1);
    }
    if (address < 0)
        return {ReferenceLookup::NoAddress};
    const auto id = tables.bindingIdByAddress.constFind(address);
    if (id == tables.bindingIdByAddress.cend() || id->isEmpty())
        return {ReferenceLookup::NoBindingId, address};
    return {ReferenceLookup::Replaced, address, &*id};
}

// The line of a reference left as it is; its text is only made for the line.
template <typename RefText>
void logLookup(const ReferenceLookup& lookup, RefText refText, QList<WksLogLine>* log)
{
    if (lookup.outcome == ReferenceLookup::NoAddress)
        log->append({tr("Could not find binding id: %1").arg(refText()), 3});
    else if (lookup.outcome == ReferenceLookup::NoBindingId)
        log->append({tr("Could not find 104 address in yaml: %1").arg(lookup.address), 3});
}

// The rule on the bytes of the files, the binding ids written as Latin-1.
class ReferenceRemap : public SchemeReferenceRewrite
{
public:
    ReferenceRemap(const SchemeRemapTables& tables, QList<WksLogLine>* log) : tables_(tables), log_(log) {}

    bool rewrite(const char* ref, int size, QByteArray* out) override
    {
        const ReferenceLookup lookup = lookUpReference(ref, size, tables_, &scratch_);
        logLookup(lookup, [&] { return QString::fromLatin1(ref, size); }, log_);
        if (lookup.outcome != ReferenceLookup::Replaced)
            return false;
        appendSchemeText(*lookup.bindingId, out);
        return true;
    }

private:
    const SchemeRemapTables& tables_;
    QList<WksLogLine>* log_;
    QString scratch_;
};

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
    QString scratch;
    const ReferenceLookup lookup = lookUpReference(ref.constData(), ref.size(), tables, &scratch);
    logLookup(lookup, [&] { return ref; }, log);
    return lookup.outcome == ReferenceLookup::Replaced ? *lookup.bindingId : ref;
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
    // one leaves the folder as it was instead of an empty file beside the
    // backup; the reference lines count only once both were read.
    QList<WksLogLine> referenceLog;
    ReferenceRemap remap(tables, &referenceLog);
    QByteArray slotBytes;
    QByteArray tcBytes;
    QByteArray newSlots;
    QByteArray newTc;
    const bool slotsRead = readFileBytes(slotPath, &slotBytes) && rewriteSlotReferences(slotBytes, remap, &newSlots);
    const bool tcRead = readFileBytes(tcPath, &tcBytes) && rewriteTcReferences(tcBytes, remap, &newTc);
    if (!slotsRead || !tcRead) {
        for (const auto& [path, read] : {std::make_pair(slotPath, slotsRead), std::make_pair(tcPath, tcRead)})
            if (!read)
                log.append({QStringLiteral("%1 not read, left unchanged").arg(path), 3});
        return log;
    }
    log += referenceLog;

    const QStringList both{slotPath, tcPath};
    backupFiles(both, kBackupSuffix);
    const bool movedAside = QFile::exists(slotPath + kBackupSuffix) && QFile::exists(tcPath + kBackupSuffix);
    // The backups keep the former contents, so a plain write is enough: a
    // failed one is undone by putting them back.
    if (!movedAside || !writeFileBytes(slotPath, newSlots) || !writeFileBytes(tcPath, newTc)) {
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
