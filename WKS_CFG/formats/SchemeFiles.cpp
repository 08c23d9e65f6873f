#include "SchemeFiles.h"


namespace {

// One byte per code point: Latin-1 as is, anything else (a surrogate pair
// included, or a lone surrogate) as "?".
void appendSchemeText(const QString& text, QByteArray* out)
{
    const QChar* c = text.constData();
    const QChar* end = c + text.size();
    while (c != end) {
        if (c->isHighSurrogate() && c + 1 != end && c[1].isLowSurrogate()) {
            out->append('?');
            c += 2;
            continue;
        }
        out->append(c->unicode() <= 0xFF ? char(c->unicode()) : '?');
        ++c;
    }
}

// Smallest encodings, to refuse a count before anything is allocated.
constexpr qint64 kIntBytes = 4;
constexpr qint64 kMinText = kIntBytes;
constexpr qint64 kMinPair = 2 * kIntBytes;
constexpr qint64 kMinSlotRecord = 4 * kIntBytes + kIntBytes + 2 * kIntBytes + kIntBytes;
constexpr qint64 kMinTcItem = kIntBytes + 2 * kIntBytes;
constexpr qint64 kMinTcRecord = 2 * kIntBytes + kMinText + kIntBytes;

class LittleReader
{
public:
    explicit LittleReader(const QByteArray& bytes) : bytes_(bytes) {}

    qint64 left() const { return bytes_.size() - pos_; }
    int pos() const { return pos_; }

    bool int32(int32_t* value)
    {
        uint32_t raw = 0;
        if (!uint32(&raw))
            return false;
        *value = int32_t(raw);
        return true;
    }

    bool uint32(uint32_t* value)
    {
        if (left() < kIntBytes)
            return false;
        const auto* p = reinterpret_cast<const unsigned char*>(bytes_.constData() + pos_);
        *value = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        pos_ += kIntBytes;
        return true;
    }

    // A count of entries each at least minBytes long; false when they
    // cannot all fit in what is left.
    bool fits(qint64 count, qint64 minBytes) const { return count <= left() / minBytes; }

    bool text(QString* out)
    {
        int32_t size = 0;
        if (!int32(&size) || size < 0 || size > left())
            return false;
        *out = QString::fromLatin1(bytes_.constData() + pos_, size);
        pos_ += size;
        return true;
    }

    // A signed count of texts, none for 0 or below.
    bool texts(QStringList* out)
    {
        int32_t count = 0;
        if (!int32(&count))
            return false;
        out->clear();
        if (count <= 0)
            return true;
        if (!fits(count, kMinText))
            return false;
        for (int32_t i = 0; i < count; ++i) {
            QString t;
            if (!text(&t))
                return false;
            out->append(t);
        }
        return true;
    }

    // Up to and including the first LF, or everything.
    QByteArray header()
    {
        const int lf = bytes_.indexOf('\n', pos_);
        const int end = lf < 0 ? bytes_.size() : lf + 1;
        const QByteArray h = bytes_.mid(pos_, end - pos_);
        pos_ = end;
        return h;
    }

    QByteArray rest() const { return bytes_.mid(pos_); }

private:
    const QByteArray& bytes_;
    int pos_ = 0;
};

class LittleWriter
{
public:
    void int32(int32_t value)
    {
        const auto v = uint32_t(value);
        const char b[4] = {char(v & 0xFF), char(v >> 8 & 0xFF), char(v >> 16 & 0xFF), char(v >> 24 & 0xFF)};
        bytes.append(b, 4);
    }

    // The count goes in front once the bytes are known.
    void text(const QString& t)
    {
        const int at = bytes.size();
        int32(0);
        appendSchemeText(t, &bytes);
        const auto v = uint32_t(bytes.size() - at - kIntBytes);
        char* p = bytes.data() + at;
        p[0] = char(v & 0xFF);
        p[1] = char(v >> 8 & 0xFF);
        p[2] = char(v >> 16 & 0xFF);
        p[3] = char(v >> 24 & 0xFF);
    }

    void texts(const QStringList& list)
    {
        int32(int32_t(list.size()));
        for (const QString& t : list)
            text(t);
    }

    QByteArray bytes;
};

bool readSlotRecord(LittleReader& in, SlotRecord* r)
{
    int32_t pairCount = 0;
    if (!in.int32(&r->headA) || !in.int32(&r->headB) || !in.int32(&r->headC) || !in.int32(&r->headD)
        || !in.int32(&pairCount))
        return false;
    r->pairs.clear();
    if (pairCount > 0) {
        if (!in.fits(pairCount, kMinPair))
            return false;
        for (int32_t i = 0; i < pairCount; ++i) {
            QPair<int32_t, int32_t> p;
            in.int32(&p.first);
            in.int32(&p.second);
            r->pairs.append(p);
        }
    }
    if (!in.int32(&r->kind) || !in.int32(&r->kindArg))
        return false;
    if (r->kind == SlotRecord::kKindWithExtras && (!in.int32(&r->extraA) || !in.int32(&r->extraB)))
        return false;
    return in.texts(&r->refs);
}

void writeSlotRecord(LittleWriter& out, const SlotRecord& r)
{
    out.int32(r.headA);
    out.int32(r.headB);
    out.int32(r.headC);
    out.int32(r.headD);
    out.int32(int32_t(r.pairs.size()));
    for (const auto& p : r.pairs) {
        out.int32(p.first);
        out.int32(p.second);
    }
    out.int32(r.kind);
    out.int32(r.kindArg);
    if (r.kind == SlotRecord::kKindWithExtras) {
        out.int32(r.extraA);
        out.int32(r.extraB);
    }
    out.texts(r.refs);
}

bool readTcItems(LittleReader& in, QList<TcItem>* items)
{
    uint32_t count = 0;
    if (!in.uint32(&count) || !in.fits(count, kMinTcItem))
        return false;
    items->clear();
    for (uint32_t i = 0; i < count; ++i) {
        TcItem item;
        if (!in.texts(&item.refs) || !in.int32(&item.tailA) || !in.int32(&item.tailB))
            return false;
        items->append(item);
    }
    return true;
}

bool readTcRecord(LittleReader& in, TcRecord* r)
{
    return in.int32(&r->headA) && in.int32(&r->headB) && in.text(&r->text) && readTcItems(in, &r->items);
}

void writeTcRecord(LittleWriter& out, const TcRecord& r)
{
    out.int32(r.headA);
    out.int32(r.headB);
    out.text(r.text);
    out.int32(int32_t(r.items.size()));
    for (const TcItem& item : r.items) {
        out.texts(item.refs);
        out.int32(item.tailA);
        out.int32(item.tailB);
    }
}

// The count and the records; the list is emptied when one is incomplete.
template <typename Record, typename ReadOne>
bool readRecords(LittleReader& in, qint64 minBytes, QList<Record>* records, ReadOne readOne)
{
    records->clear();
    uint32_t count = 0;
    if (!in.uint32(&count) || !in.fits(count, minBytes))
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        Record r;
        if (!readOne(in, &r)) {
            records->clear();
            return false;
        }
        records->append(r);
    }
    return true;
}

} // namespace

QByteArray schemeTextBytes(const QString& text)
{
    QByteArray out;
    out.reserve(text.size());
    appendSchemeText(text, &out);
    return out;
}

bool readSlotFile(const QByteArray& bytes, SlotFile* file)
{
    *file = SlotFile();
    LittleReader in(bytes);
    file->header = in.header();
    if (!readRecords(in, kMinSlotRecord, &file->records, readSlotRecord)) {
        *file = SlotFile();
        return false;
    }
    file->trailer = in.rest();
    return true;
}

bool readTcFile(const QByteArray& bytes, TcFile* file)
{
    *file = TcFile();
    LittleReader in(bytes);
    file->header = in.header();
    if (!in.int32(&file->leading) || !readRecords(in, kMinTcRecord, &file->records, readTcRecord)) {
        *file = TcFile();
        return false;
    }
    file->trailer = in.rest();
    return true;
}

QByteArray writeSlotFile(const SlotFile& file)
{
    LittleWriter out;
    out.bytes = file.header;
    out.int32(int32_t(file.records.size()));
    for (const SlotRecord& r : file.records)
        writeSlotRecord(out, r);
    out.bytes.append(file.trailer);
    return out.bytes;
}

QByteArray writeTcFile(const TcFile& file)
{
    LittleWriter out;
    out.bytes = file.header;
    out.int32(file.leading);
    out.int32(int32_t(file.records.size()));
    for (const TcRecord& r : file.records)
        writeTcRecord(out, r);
    out.bytes.append(file.trailer);
    return out.bytes;
}
