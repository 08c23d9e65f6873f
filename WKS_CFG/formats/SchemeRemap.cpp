#include "SchemeRemap.h"

#include "FileBytes.h"
#include "SchemeFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <vector>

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
};

ushort codeUnit(QChar c)
{
    return c.unicode();
}

ushort codeUnit(char c)
{
    return uchar(c);
}

// The reference rule's parts, shared by the QString and the scheme file
// bytes paths. The key is the text between the first and the second ".",
// empty without a "."; false for "0", which is kept silently.
template <typename Char>
bool referenceKey(const Char* ref, int size, int* from, int* keySize)
{
    if (size == 1 && codeUnit(ref[0]) == '0')
        return false;
    const auto isDot = [](Char c) { return codeUnit(c) == '.'; };
    const Char* end = ref + size;
    const Char* first = std::find_if(ref, end, isDot);
    if (first == end) {
        *from = size;
        *keySize = 0;
        return true;
    }
    *from = int(first + 1 - ref);
    *keySize = int(std::find_if(first + 1, end, isDot) - first - 1);
    return true;
}

bool hasAddress(int address)
{
    return address >= 0;
}

// nullptr when the address has none.
const QString* bindingIdOf(int address, const SchemeRemapTables& tables)
{
    const auto id = tables.bindingIdByAddress.constFind(address);
    return id == tables.bindingIdByAddress.cend() || id->isEmpty() ? nullptr : &*id;
}

ReferenceLookup lookupOf(int address, const QString* bindingId)
{
    if (!hasAddress(address))
        return {ReferenceLookup::NoAddress, address};
    return {bindingId ? ReferenceLookup::Replaced : ReferenceLookup::NoBindingId, address};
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

// The key's characters as a QString, in scratch, whose buffer is kept from
// key to key.
const QString& keyText(QLatin1String key, QString* scratch)
{
    scratch->resize(key.size());
    QChar* out = scratch->data();
    for (int i = 0; i < key.size(); ++i)
        out[i] = QChar(uchar(key.data()[i]));
    return *scratch;
}

// Kept from folder to folder, so that the keys' buffers are allocated once.
struct RemapScratch
{
    struct Lookup
    {
        bool kept = true;
        int address = -1;
        const QString* bindingId = nullptr;
    };
    std::vector<QString> keys;
    std::vector<Lookup> lookups;
};

// The references of the files in file order: the keys made first, then each
// table looked up in a run over all of them, and the ids' texts loaded ahead.
// On large tables each look-up misses the cache; short runs of independent
// ones let those misses overlap.
void remapReferences(std::initializer_list<SchemeReferences*> files, const SchemeRemapTables& tables,
                     RemapScratch* scratch, QList<WksLogLine>* log)
{
    std::vector<QString>& keys = scratch->keys;
    std::vector<RemapScratch::Lookup>& lookups = scratch->lookups;
    lookups.clear();
    size_t n = 0;
    for (const SchemeReferences* file : files)
        for (int i = 0; i < file->size(); ++i) {
            const QLatin1String ref = file->reference(i);
            RemapScratch::Lookup l;
            int from = 0;
            int size = 0;
            l.kept = !referenceKey(ref.data(), ref.size(), &from, &size);
            if (!l.kept) {
                if (keys.size() <= n)
                    keys.resize(n + 1);
                keyText(QLatin1String(ref.data() + from, size), &keys[n++]);
            }
            lookups.push_back(l);
        }
    n = 0;
    for (RemapScratch::Lookup& l : lookups)
        if (!l.kept)
            l.address = tables.addressByKey.value(keys[n++], -1);
    for (RemapScratch::Lookup& l : lookups)
        if (hasAddress(l.address) && (l.bindingId = bindingIdOf(l.address, tables)))
            __builtin_prefetch(l.bindingId->constData());
    QByteArray id;
    auto l = lookups.cbegin();
    for (SchemeReferences* file : files)
        for (int i = 0; i < file->size(); ++i, ++l) {
            if (l->kept)
                continue;
            logLookup(lookupOf(l->address, l->bindingId), [&] { return QString(file->reference(i)); }, log);
            if (!l->bindingId)
                continue;
            id.clear();
            appendSchemeText(*l->bindingId, &id);
            file->replace(i, QLatin1String(id.constData(), id.size()));
        }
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
    int from = 0;
    int size = 0;
    if (!referenceKey(ref.constData(), ref.size(), &from, &size))
        return ref;
    const int address = tables.addressByKey.value(ref.mid(from, size), -1);
    const QString* id = hasAddress(address) ? bindingIdOf(address, tables) : nullptr;
    logLookup(lookupOf(address, id), [&] { return ref; }, log);
    return id ? *id : ref;
}

namespace {

QList<WksLogLine> remapFolder(const QString& folder, const SchemeRemapTables& tables, RemapScratch* scratch)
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
    SchemeReferences slotRefs;
    SchemeReferences tcRefs;
    const bool slotsRead = readFileBytes(slotPath, &slotBytes) && findSlotReferences(slotBytes, &slotRefs);
    const bool tcRead = readFileBytes(tcPath, &tcBytes) && findTcReferences(tcBytes, &tcRefs);
    if (!slotsRead || !tcRead) {
        for (const auto& [path, read] : {std::make_pair(slotPath, slotsRead), std::make_pair(tcPath, tcRead)})
            if (!read)
                log.append({QStringLiteral("%1 not read, left unchanged").arg(path), 3});
        return log;
    }
    remapReferences({&slotRefs, &tcRefs}, tables, scratch, &log);

    // Neither backup exists (checked above), and a rename never replaces one.
    const QStringList both{slotPath, tcPath};
    const bool movedAside =
        QFile::rename(slotPath, slotPath + kBackupSuffix) && QFile::rename(tcPath, tcPath + kBackupSuffix);
    // The backups keep the former contents, so a plain write is enough: a
    // failed one is undone by putting them back.
    if (!movedAside || !writeFileBytes(slotPath, slotRefs.rewritten())
        || !writeFileBytes(tcPath, tcRefs.rewritten())) {
        restoreBackups(both);
        log.append({QStringLiteral("%1 not written, left unchanged").arg(folder), 3});
    }
    return log;
}

} // namespace

QList<WksLogLine> remapSchemeFolder(const QString& folder, const SchemeRemapTables& tables)
{
    RemapScratch scratch;
    return remapFolder(folder, tables, &scratch);
}

QList<WksLogLine> remapSchemeFolders(const QString& dataFolder, const SchemeRemapTables& tables)
{
    QList<WksLogLine> log;
    RemapScratch scratch;
    const QFileInfoList folders =
        QDir(dataFolder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& info : folders) {
        const QString base = info.fileName().section(QLatin1Char('.'), 0, 0);
        if (base == QLatin1String("RESTORE"))
            continue;
        log.append({tr("Performing: %1").arg(base), 6});
        log += remapFolder(info.filePath(), tables, &scratch);
    }
    return log;
}
