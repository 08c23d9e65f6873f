/*
 * Turns a table of addresses and binding ids into bytes and back, keeps it in step with a cache
 * file, and builds the list of names and ids for a migration. BigReader and BigWriter share one
 * byte layout, so a change in one needs the matching change in the other. syncIdCache picks the
 * direction from the file times and then calls the reader or the writer. For a migration the names
 * and addresses are collected first, then joined to the table by address, and the resulting pairs
 * are serialised.
 */
#include "BindingIdCache.h"

#include "FileBytes.h"
#include "SchemeRemap.h"

#include <QDateTime>
#include <QFileInfo>
#include <QSettings>

namespace {

constexpr qint64 kIntBytes = 4;
constexpr uint32_t kNullText = 0xFFFFFFFFu;

// Keeps a reference to the bytes, so they must outlive the reader. After a failed read the
// position stays where the number or the text body began.
class BigReader
{
public:
    explicit BigReader(const QByteArray& bytes) : bytes_(bytes) {}

    qint64 left() const { return bytes_.size() - pos_; }

    bool uint32(uint32_t* value)
    {
        if (left() < kIntBytes)
            return false;
        // Unsigned bytes keep a value of 0x80 or more from being sign-extended into the higher
        // bits.
        const auto* p = reinterpret_cast<const unsigned char*>(bytes_.constData() + pos_);
        *value = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
        pos_ += kIntBytes;
        return true;
    }

    bool text(QString* out)
    {
        uint32_t size = 0;
        if (!uint32(&size))
            return false;
        // Must come before the size checks: 0xFFFFFFFF is odd and would be refused as a length.
        if (size == kNullText) {
            out->clear();
            return true;
        }
        if (size % 2 != 0 || size > left())
            return false;
        const auto* p = reinterpret_cast<const unsigned char*>(bytes_.constData() + pos_);
        out->resize(int(size / 2));
        // The high byte comes first: bytes 04 1F give U+041F.
        for (int i = 0; i < out->size(); ++i)
            (*out)[i] = QChar(ushort(p[2 * i] << 8 | p[2 * i + 1]));
        pos_ += int(size);
        return true;
    }

private:
    const QByteArray& bytes_;
    int pos_ = 0;
};

class BigWriter
{
public:
    void uint32(uint32_t v)
    {
        const char b[4] = {char(v >> 24), char(v >> 16 & 0xFF), char(v >> 8 & 0xFF), char(v & 0xFF)};
        bytes.append(b, 4);
    }

    void text(const QString& t)
    {
        // Two bytes per code unit, so a text of three units is preceded by 6. A null text is
        // written as count 0, not as the null marker.
        uint32(uint32_t(t.size()) * 2);
        for (const QChar c : t) {
            bytes.append(char(c.unicode() >> 8));
            bytes.append(char(c.unicode() & 0xFF));
        }
    }

    QByteArray bytes;
};

} // namespace

QString bindingIdCachePath(const QString& mainConfigPath)
{
    return mainConfigPath + QStringLiteral(".cache");
}

bool readBindingIdCache(const QByteArray& bytes, BindingIdTable* table)
{
    table->clear();
    // With 30 bytes after the count, at most 30 / 8 = 3 entries fit, so a count of 5 is refused
    // before any entry is read.
    BigReader in(bytes);
    uint32_t count = 0;
    // An entry takes at least an address and a byte count.
    if (!in.uint32(&count) || count > in.left() / (2 * kIntBytes))
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t address = 0;
        QString bindingId;
        if (!in.uint32(&address) || !in.text(&bindingId)) {
            table->clear();
            return false;
        }
        // The signed cast restores a negative key: -1 is stored as 0xFFFFFFFF.
        table->insert(int(int32_t(address)), bindingId);
    }
    return true;
}

QByteArray writeBindingIdCache(const BindingIdTable& table)
{
    BigWriter out;
    out.uint32(uint32_t(table.size()));
    // QMap iterates in ascending key order, so equal tables give equal bytes.
    for (auto it = table.cbegin(); it != table.cend(); ++it) {
        out.uint32(uint32_t(it.key()));
        out.text(it.value());
    }
    return out.bytes;
}

BindingIdSync syncIdCache(const QString& cachePath, const QString& mainConfigPath, BindingIdTable* table,
                          QList<WksLogLine>* log)
{
    const QFileInfo cache(cachePath);
    // Equal times do not count as newer, so a non-empty table is then written.
    const bool newer = cache.exists() && cache.lastModified() > QFileInfo(mainConfigPath).lastModified();
    BindingIdSync result = BindingIdSync::WroteCache;
    if (newer || (cache.exists() && table->isEmpty())) {
        QByteArray bytes;
        // Cleared first, so an unreadable cache leaves an empty table rather than the old entries.
        table->clear();
        if (readFileBytes(cachePath, &bytes))
            readBindingIdCache(bytes, table);
        result = BindingIdSync::ReadCache;
    } else {
        saveFileBytes(cachePath, writeBindingIdCache(*table));
    }
    if (table->isEmpty())
        log->append({QStringLiteral("no binding ids for %1").arg(mainConfigPath), 3});
    return result;
}

QMap<QString, int> migrationAddressByName(QSettings& clientIni, QSettings& tsBlocks, QSettings& tiBlocks)
{
    QMap<QString, int> out;
    for (const auto& [section, blockIni] : {std::pair<QString, QSettings*>(QStringLiteral("TS"), &tsBlocks),
                                            std::pair<QString, QSettings*>(QStringLiteral("TI"), &tiBlocks)}) {
        clientIni.beginGroup(QStringLiteral("ServerBlocks") + section);
        const QStringList blocks = clientIni.childKeys();
        clientIni.endGroup();

        // Upper-cased key to block name. A key held by several blocks keeps the last one listed.
        QHash<QString, QString> blockByKey;
        for (const QString& block : blocks) {
            blockIni->beginGroup(block);
            for (const QString& key : blockIni->childKeys())
                blockByKey.insert(key.toUpper(), block);
            blockIni->endGroup();
        }

        clientIni.beginGroup(section);
        for (const QString& key : clientIni.childKeys()) {
            // In section TS, key p1 held by block B2 is named TS.B2.p1.
            const QString name = section + QLatin1Char('.') + blockByKey.value(key.toUpper()) + QLatin1Char('.') + key;
            out.insert(name, clientIniAddress(clientIni.value(key).toString()));
        }
        clientIni.endGroup();
    }
    return out;
}

QList<QPair<QString, QString>> migrationPairs(const QMap<QString, int>& addressByName, const BindingIdTable& table)
{
    QList<QPair<QString, QString>> pairs;
    for (auto it = addressByName.cbegin(); it != addressByName.cend(); ++it) {
        // An unknown address gives an empty text, so a missing id and an empty id are both left
        // out. Names that share an address each get a pair.
        const QString bindingId = table.value(it.value());
        if (!bindingId.isEmpty())
            pairs.append({it.key(), bindingId});
    }
    return pairs;
}

QByteArray writeMigrateBin(const QList<QPair<QString, QString>>& pairs)
{
    BigWriter out;
    out.uint32(uint32_t(pairs.size()));
    for (const auto& pair : pairs) {
        out.text(pair.first);
        out.text(pair.second);
    }
    return out.bytes;
}
