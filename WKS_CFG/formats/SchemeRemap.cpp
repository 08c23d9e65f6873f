#include "SchemeRemap.h"

#include "FileBytes.h"
#include "SchemeFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <new>
#include <vector>

#include <sys/mman.h>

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

ReferenceLookup lookupOf(int address, bool hasBindingId)
{
    if (!hasAddress(address))
        return {ReferenceLookup::NoAddress, address};
    return {hasBindingId ? ReferenceLookup::Replaced : ReferenceLookup::NoBindingId, address};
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

uint64_t keyHash(const char* p, int size)
{
    uint64_t h = 0x9E3779B97F4A7C15ull ^ uint64_t(size);
    for (; size >= 8; p += 8, size -= 8) {
        uint64_t w = 0;
        std::memcpy(&w, p, 8);
        h = (h ^ w) * 0xFF51AFD7ED558CCDull;
        h ^= h >> 32;
    }
    uint64_t w = 0;
    std::memcpy(&w, p, size_t(size));
    h = (h ^ w) * 0xC4CEB9FE1A85EC53ull;
    return h ^ h >> 29;
}

// Memory for a large look-up table: on huge pages where the system allows,
// since look-ups all over a table of many small pages mostly miss the TLB.
class TableMemory
{
public:
    TableMemory() = default;
    explicit TableMemory(size_t size)
    {
        constexpr size_t kHugePage = size_t(2) << 20;
        constexpr size_t kCacheLine = 64;
        const size_t align = size < kHugePage ? kCacheLine : kHugePage;
        const size_t rounded = (std::max<size_t>(size, 1) + align - 1) / align * align;
        data_.reset(static_cast<char*>(std::aligned_alloc(align, rounded)));
        if (!data_)
            throw std::bad_alloc();
        if (align == kHugePage)
            ::madvise(data_.get(), rounded, MADV_HUGEPAGE);
    }
    char* data() const { return data_.get(); }

private:
    struct Free
    {
        void operator()(char* p) const { std::free(p); }
    };
    std::unique_ptr<char, Free> data_;
};

} // namespace

// addressByKey by the Latin-1 bytes of the keys, each entry with the
// Latin-1 bytes of its binding id: open addressing, the key inline when
// short, so a look-up mostly reads one cache line. Keys with a character
// beyond Latin-1 are left out: no key read from the files' bytes equals them.
class SchemeKeyIndex
{
public:
    struct alignas(32) Slot
    {
        static constexpr uint32_t kEmpty = 0xFFFFFFFF;
        static constexpr int kInline = 16;

        uint32_t keySize = kEmpty;
        int32_t address = -1;
        uint32_t idFrom = 0;
        // -1 without a binding id.
        int32_t idSize = -1;
        // The key's bytes; a longer key's offset into the key pool.
        char key[kInline] = {};
    };

    explicit SchemeKeyIndex(const SchemeRemapTables& tables)
        : addressByKey_(tables.addressByKey), bindingIdByAddress_(tables.bindingIdByAddress)
    {
        size_t capacity = 16;
        while (capacity < size_t(tables.addressByKey.size()) * 3 / 2)
            capacity *= 2;
        slotMemory_ = TableMemory(capacity * sizeof(Slot));
        slots_ = reinterpret_cast<Slot*>(slotMemory_.data());
        std::uninitialized_default_construct_n(slots_, capacity);
        mask_ = capacity - 1;
        QByteArray ids;
        QByteArray key;
        for (auto it = tables.addressByKey.cbegin(); it != tables.addressByKey.cend(); ++it) {
            const QString& text = it.key();
            if (std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() > 0xFF; }))
                continue;
            key = text.toLatin1();
            Slot& slot = emptySlot(keyHash(key.constData(), key.size()));
            slot.keySize = uint32_t(key.size());
            if (key.size() <= Slot::kInline) {
                std::memcpy(slot.key, key.constData(), size_t(key.size()));
            } else {
                const uint32_t from = uint32_t(keyPool_.size());
                std::memcpy(slot.key, &from, sizeof from);
                keyPool_.append(key);
            }
            slot.address = it.value();
            const QString* id = hasAddress(slot.address) ? bindingIdOf(slot.address, tables) : nullptr;
            if (id) {
                slot.idFrom = uint32_t(ids.size());
                appendSchemeText(*id, &ids);
                slot.idSize = int32_t(ids.size() - int(slot.idFrom));
            }
        }
        idMemory_ = TableMemory(size_t(ids.size()));
        std::memcpy(idMemory_.data(), ids.constData(), size_t(ids.size()));
    }

    bool builtFrom(const SchemeRemapTables& tables) const
    {
        return addressByKey_.isSharedWith(tables.addressByKey)
               && bindingIdByAddress_.isSharedWith(tables.bindingIdByAddress);
    }

    // Where the look-up of a key with this hash starts, loaded ahead.
    void prefetch(uint64_t hash) const { __builtin_prefetch(&slots_[hash & mask_]); }

    // nullptr when the key has no entry. padded: a short key's bytes, zeros
    // after them, as a slot holds them, so they compare in one step.
    const Slot* find(const char* key, int size, const char (&padded)[Slot::kInline], uint64_t hash) const
    {
        for (size_t i = hash & mask_;; i = (i + 1) & mask_) {
            const Slot& slot = slots_[i];
            if (slot.keySize == Slot::kEmpty)
                return nullptr;
            if (slot.keySize != uint32_t(size))
                continue;
            if (size <= Slot::kInline ? std::memcmp(slot.key, padded, sizeof padded) == 0
                                      : std::memcmp(keyOf(slot), key, size_t(size)) == 0)
                return &slot;
        }
    }

    const char* idOf(const Slot& slot) const { return idMemory_.data() + slot.idFrom; }

private:
    Slot& emptySlot(uint64_t hash)
    {
        size_t i = hash & mask_;
        while (slots_[i].keySize != Slot::kEmpty)
            i = (i + 1) & mask_;
        return slots_[i];
    }

    const char* keyOf(const Slot& slot) const
    {
        if (slot.keySize <= uint32_t(Slot::kInline))
            return slot.key;
        uint32_t from = 0;
        std::memcpy(&from, slot.key, sizeof from);
        return keyPool_.constData() + from;
    }

    // The tables it was built from, shared, so a change to either shows.
    QHash<QString, int> addressByKey_;
    QHash<int, QString> bindingIdByAddress_;
    TableMemory slotMemory_;
    Slot* slots_ = nullptr;
    size_t mask_ = 0;
    QByteArray keyPool_;
    // The binding ids' bytes.
    TableMemory idMemory_;
};

void SchemeRemapTables::prepare()
{
    index = std::make_shared<const SchemeKeyIndex>(*this);
}

bool SchemeRemapTables::isPrepared() const
{
    return index && index->builtFrom(*this);
}

namespace {

// The index of the tables, built here when they were not prepared.
const SchemeKeyIndex& indexOf(const SchemeRemapTables& tables, std::shared_ptr<const SchemeKeyIndex>* local)
{
    if (tables.isPrepared())
        return *tables.index;
    *local = std::make_shared<const SchemeKeyIndex>(tables);
    return **local;
}

// Kept from folder to folder, so that its buffers are allocated once.
struct RemapScratch
{
    struct Lookup
    {
        const char* key = nullptr;
        int keySize = -1;
        uint64_t hash = 0;
        char padded[SchemeKeyIndex::Slot::kInline] = {};
        const SchemeKeyIndex::Slot* slot = nullptr;
    };
    std::vector<Lookup> lookups;
    QByteArray slotBytes;
    QByteArray tcBytes;
};

// The references of the files in file order: the keys hashed first, then
// the look-ups with their slots and the ids' bytes loaded ahead, then the
// rewrite. On large tables each look-up misses the cache;
// runs of independent ones let those misses overlap.
void remapReferences(std::initializer_list<SchemeReferences*> files, const SchemeKeyIndex& index,
                     RemapScratch* scratch, QList<WksLogLine>* log)
{
    std::vector<RemapScratch::Lookup>& lookups = scratch->lookups;
    lookups.clear();
    for (const SchemeReferences* file : files)
        for (int i = 0; i < file->size(); ++i) {
            const QLatin1String ref = file->reference(i);
            RemapScratch::Lookup l;
            int from = 0;
            if (referenceKey(ref.data(), ref.size(), &from, &l.keySize)) {
                l.key = ref.data() + from;
                l.hash = keyHash(l.key, l.keySize);
                if (l.keySize <= SchemeKeyIndex::Slot::kInline)
                    std::memcpy(l.padded, l.key, size_t(l.keySize));
            }
            lookups.push_back(l);
        }
    // Each slot loaded a few look-ups ahead: as many misses in flight as the
    // core keeps, none dropped.
    constexpr size_t kAhead = 8;
    for (size_t k = 0; k < std::min(kAhead, lookups.size()); ++k)
        index.prefetch(lookups[k].hash);
    for (size_t k = 0; k < lookups.size(); ++k) {
        if (k + kAhead < lookups.size())
            index.prefetch(lookups[k + kAhead].hash);
        RemapScratch::Lookup& l = lookups[k];
        if (l.key && (l.slot = index.find(l.key, l.keySize, l.padded, l.hash)) && l.slot->idSize >= 0)
            __builtin_prefetch(index.idOf(*l.slot));
    }
    auto l = lookups.cbegin();
    for (SchemeReferences* file : files)
        for (int i = 0; i < file->size(); ++i, ++l) {
            if (!l->key)
                continue;
            // The index holds an id only for an address that has one.
            const bool hasId = l->slot && l->slot->idSize >= 0;
            logLookup(lookupOf(l->slot ? l->slot->address : -1, hasId),
                      [&] { return QString(file->reference(i)); }, log);
            if (hasId)
                file->replace(i, QLatin1String(index.idOf(*l->slot), l->slot->idSize));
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
    logLookup(lookupOf(address, id != nullptr), [&] { return ref; }, log);
    return id ? *id : ref;
}

namespace {

QList<WksLogLine> remapFolder(const QString& folder, const SchemeKeyIndex& index, RemapScratch* scratch)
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
    QByteArray& slotBytes = scratch->slotBytes;
    QByteArray& tcBytes = scratch->tcBytes;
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
    remapReferences({&slotRefs, &tcRefs}, index, scratch, &log);

    // Neither backup exists (checked above), and a rename never replaces one.
    const QStringList both{slotPath, tcPath};
    const bool movedAside =
        renameFileNoReplace(slotPath, slotPath + kBackupSuffix) && renameFileNoReplace(tcPath, tcPath + kBackupSuffix);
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
    std::shared_ptr<const SchemeKeyIndex> local;
    return remapFolder(folder, indexOf(tables, &local), &scratch);
}

QList<WksLogLine> remapSchemeFolders(const QString& dataFolder, const SchemeRemapTables& tables)
{
    QList<WksLogLine> log;
    RemapScratch scratch;
    std::shared_ptr<const SchemeKeyIndex> local;
    const SchemeKeyIndex& index = indexOf(tables, &local);
    const QFileInfoList folders =
        QDir(dataFolder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& info : folders) {
        const QString base = info.fileName().section(QLatin1Char('.'), 0, 0);
        if (base == QLatin1String("RESTORE"))
            continue;
        log.append({tr("Performing: %1").arg(base), 6});
        log += remapFolder(info.filePath(), index, &scratch);
    }
    return log;
}
