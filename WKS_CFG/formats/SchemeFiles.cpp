/*
 * Reads, writes and patches binary files made of a header up to the first LF, little-endian
 * numbers, length-prefixed one-byte texts and a trailer kept as it is. On one route the read
 * functions build full record lists, which the write functions put back in the same field order.
 * On the other, a scan only notes where references and negative counts lie; replace() then queues
 * new texts and rewritten() splices them in. Both routes step through the same layouts, so a
 * change to a record's fields concerns reader, writer, scan and minimum sizes alike.
 */
#include "SchemeFiles.h"

#include <cstring>
#include <vector>

// One byte per code point: Latin-1 as is, anything else (a surrogate pair
// included, or a lone surrogate) as "?".
void appendSchemeText(const QString& text, QByteArray* out)
{
    // At most one byte per UTF-16 unit: sized once, cut to what was written.
    const int at = out->size();
    out->resize(at + text.size());
    // Taken after the resize, which may move the buffer.
    char* o = out->data() + at;
    const QChar* c = text.constData();
    const QChar* end = c + text.size();
    while (c != end) {
        if (c->isHighSurrogate() && c + 1 != end && c[1].isLowSurrogate()) {
            *o++ = '?';
            c += 2;
            continue;
        }
        *o++ = c->unicode() <= 0xFF ? char(c->unicode()) : '?';
        ++c;
    }
    // A surrogate pair takes two units but gives one byte, so the buffer can be longer than what
    // was written.
    out->resize(int(o - out->constData()));
}

namespace {

// Smallest encodings, to refuse a count before anything is allocated.
constexpr qint64 kIntBytes = 4;
constexpr qint64 kMinText = kIntBytes;
constexpr qint64 kMinPair = 2 * kIntBytes;
// Four heads, the pair count, the kind with its argument and the reference count: 16 + 4 + 8 + 4 =
// 32 bytes, with both lists empty and no extras.
constexpr qint64 kMinSlotRecord = 4 * kIntBytes + kIntBytes + 2 * kIntBytes + kIntBytes;
constexpr qint64 kMinTcItem = kIntBytes + 2 * kIntBytes;
// Two heads, an empty text and the item count: 8 + 4 + 4 = 16 bytes.
constexpr qint64 kMinTcRecord = 2 * kIntBytes + kMinText + kIntBytes;

// A cursor over bytes it does not own, so the array must outlive the reader. Reads check what is
// left before they move. A failed read of several parts leaves the cursor where it stopped, so
// callers give up on the file instead of trying again.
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
        // Unsigned bytes keep values from 0x80 up from spreading their sign into the higher bytes.
        // 01 02 00 00 gives 1 + 2 * 256 = 513.
        const auto* p = reinterpret_cast<const unsigned char*>(bytes_.constData() + pos_);
        *value = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        pos_ += kIntBytes;
        return true;
    }

    // A count of entries each at least minBytes long; false when they
    // cannot all fit in what is left.
    bool fits(qint64 count, qint64 minBytes) const { return count <= left() / minBytes; }

    // The size must not be negative. Once it is known to be at most left(), it fits an int.
    bool skip(qint64 size)
    {
        if (size > left())
            return false;
        pos_ += int(size);
        return true;
    }

    // A counted text's bytes, left in place.
    bool textBytes(const char** data, int* size)
    {
        int32_t count = 0;
        // The count is compared with what follows it, since int32() has already moved past its own
        // four bytes.
        if (!int32(&count) || count < 0 || count > left())
            return false;
        *data = bytes_.constData() + pos_;
        *size = count;
        pos_ += count;
        return true;
    }

    // Latin-1 maps each byte to one character, so appendSchemeText later writes the same bytes
    // back.
    bool text(QString* out)
    {
        const char* data = nullptr;
        int size = 0;
        if (!textBytes(&data, &size))
            return false;
        *out = QString::fromLatin1(data, size);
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
        // A text takes at least its four-byte length, so with 40 bytes left a count of 11 is
        // refused at once.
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
        const int from = pos_;
        skipHeader();
        return bytes_.mid(from, pos_ - from);
    }

    void skipHeader()
    {
        // Without an LF the header takes everything, and the next number read fails for lack of
        // bytes.
        const int lf = bytes_.indexOf('\n', pos_);
        pos_ = lf < 0 ? bytes_.size() : lf + 1;
    }

    QByteArray rest() const { return bytes_.mid(pos_); }

private:
    const QByteArray& bytes_;
    int pos_ = 0;
};

void putLittle(uint32_t v, char* p)
{
    p[0] = char(v & 0xFF);
    p[1] = char(v >> 8 & 0xFF);
    p[2] = char(v >> 16 & 0xFF);
    p[3] = char(v >> 24 & 0xFF);
}

void appendLittle(uint32_t v, QByteArray* out)
{
    char b[4];
    putLittle(v, b);
    out->append(b, 4);
}

class LittleWriter
{
public:
    void int32(int32_t value) { appendLittle(uint32_t(value), &bytes); }

    // The count goes in front once the bytes are known.
    void text(const QString& t)
    {
        // An offset, not a pointer, because appending may move the buffer. The length is measured
        // after the conversion, since surrogate pairs make it shorter than t.size(). For "ab" the
        // buffer grows by 6 bytes and the count becomes 6 - 4 = 2.
        const int at = bytes.size();
        int32(0);
        appendSchemeText(t, &bytes);
        putLittle(uint32_t(bytes.size() - at - kIntBytes), bytes.data() + at);
    }

    void texts(const QStringList& list)
    {
        int32(int32_t(list.size()));
        for (const QString& t : list)
            text(t);
    }

    QByteArray bytes;
};

// The order and conditions must match writeSlotRecord and SchemeReferenceScan::slotRecord. A pair
// count of 0 or below means no pairs, and writing the record back turns a negative one into 0.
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
            // The results need no check: fits() has shown that all the pairs are there.
            in.int32(&p.first);
            in.int32(&p.second);
            r->pairs.append(p);
        }
    }
    if (!in.int32(&r->kind) || !in.int32(&r->kindArg))
        return false;
    // The extras are in the file only for this one kind; reading them for another would shift
    // everything that follows.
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

// The count is unsigned here, unlike the pair and text counts: FF FF FF FF is not an empty list
// but over four billion items, which fits() refuses.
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
    // The operands run from left to right, so the fields are read in file order and the first
    // failure stops the rest.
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

// Steps over the record layouts of readSlotRecord and readTcRecord, noting
// the references and the negative counts.
class SchemeReferenceScan
{
public:
    // The reader refers to the caller's array, which has to live through the scan. The offsets
    // noted count from the start of the same bytes that refs is given for rewritten().
    SchemeReferenceScan(const QByteArray& bytes, SchemeReferences* refs) : in_(bytes), refs_(refs)
    {
        *refs_ = SchemeReferences();
        refs_->bytes_ = bytes;
        in_.skipHeader();
    }

    bool slotFile() { return records(kMinSlotRecord, &SchemeReferenceScan::slotRecord); }
    // In this format four bytes lie between the header and the record count; readTcFile keeps them
    // as leading.
    bool tcFile() { return in_.skip(kIntBytes) && records(kMinTcRecord, &SchemeReferenceScan::tcRecord); }

    // Empties refs when the scan failed.
    bool finish(bool read)
    {
        if (!read)
            *refs_ = SchemeReferences();
        return read;
    }

private:
    bool records(qint64 minBytes, bool (SchemeReferenceScan::*one)())
    {
        uint32_t n = 0;
        if (!in_.uint32(&n) || !in_.fits(n, minBytes))
            return false;
        for (uint32_t i = 0; i < n; ++i)
            if (!(this->*one)())
                return false;
        return true;
    }

    bool slotRecord()
    {
        int32_t pairCount = 0;
        if (!in_.skip(4 * kIntBytes) || !count(&pairCount))
            return false;
        // The product is 64-bit because kMinPair is, so a large pair count cannot overflow it.
        if (pairCount > 0 && (!in_.fits(pairCount, kMinPair) || !in_.skip(pairCount * kMinPair)))
            return false;
        int32_t kind = 0;
        if (!in_.int32(&kind) || !in_.skip(kIntBytes))
            return false;
        if (kind == SlotRecord::kKindWithExtras && !in_.skip(2 * kIntBytes))
            return false;
        return references();
    }

    bool tcRecord()
    {
        const char* text = nullptr;
        int textSize = 0;
        uint32_t items = 0;
        if (!in_.skip(2 * kIntBytes) || !in_.textBytes(&text, &textSize) || !in_.uint32(&items)
            || !in_.fits(items, kMinTcItem))
            return false;
        for (uint32_t i = 0; i < items; ++i)
            if (!references() || !in_.skip(2 * kIntBytes))
                return false;
        return true;
    }

    // A negative count stands for an empty list, which the writers record as 0. Noting its
    // position lets rewritten() zero it and so match what reading and writing the whole file would
    // give.
    bool count(int32_t* value)
    {
        const int at = in_.pos();
        if (!in_.int32(value))
            return false;
        if (*value < 0)
            refs_->negativeCounts_.push_back(at);
        return true;
    }

    // A signed count of texts, none for 0 or below.
    bool references()
    {
        int32_t n = 0;
        if (!count(&n))
            return false;
        if (n <= 0)
            return true;
        if (!in_.fits(n, kMinText))
            return false;
        for (int32_t i = 0; i < n; ++i) {
            SchemeReferences::Ref ref;
            const char* data = nullptr;
            if (!in_.textBytes(&data, &ref.size))
                return false;
            // textBytes() leaves the position behind the text, so going back by its size finds the
            // first byte. The text's length lies in the four bytes before that.
            ref.from = in_.pos() - ref.size;
            refs_->refs_.push_back(ref);
        }
        return true;
    }

    LittleReader in_;
    SchemeReferences* refs_;
};

// Stores the new text with its length in front, so that rewritten() can copy both in one piece. i
// must be a valid index into the references, which are in file order. When the same reference is
// replaced again the latest text counts, and the earlier bytes stay in replacements_ unused.
void SchemeReferences::replace(int i, QLatin1String bytes)
{
    Ref& ref = refs_[size_t(i)];
    ref.newFrom = replacements_.size();
    ref.newSize = int(kIntBytes) + bytes.size();
    appendLittle(uint32_t(bytes.size()), &replacements_);
    replacements_.append(bytes.data(), bytes.size());
}

QByteArray SchemeReferences::rewritten() const
{
    // A replacement changes the size by the difference of the text lengths: "abc" to "hello" has
    // newSize 9, so 9 - 4 - 3 adds 2. Zeroed counts keep their four bytes and need no correction.
    qint64 size = bytes_.size();
    for (const Ref& r : refs_)
        if (r.newFrom >= 0)
            size += r.newSize - kIntBytes - r.size;
    // The memory starts uninitialized, so the copies below must fill exactly this size; the sum
    // above and the steps below have to agree.
    QByteArray out(int(size), Qt::Uninitialized);
    char* o = out.data();
    int from = 0;
    // Carries over unchanged source bytes up to the given offset. from marks the first source byte
    // not yet dealt with, o the next free output byte.
    const auto copyTo = [&](int to) {
        std::memcpy(o, bytes_.constData() + from, size_t(to - from));
        o += to - from;
        from = to;
    };
    // Both lists are in file order; a negative count is never inside a text.
    auto zero = negativeCounts_.cbegin();
    for (const Ref& r : refs_) {
        // Counts lying before this reference come first, because the output is written strictly
        // forwards.
        for (; zero != negativeCounts_.cend() && *zero < r.from; ++zero) {
            copyTo(*zero);
            std::memset(o, 0, size_t(kIntBytes));
            o += kIntBytes;
            from += int(kIntBytes);
        }
        if (r.newFrom < 0)
            continue;
        // Stops before the old length, since the replacement brings its own.
        copyTo(r.from - int(kIntBytes));
        std::memcpy(o, replacements_.constData() + r.newFrom, size_t(r.newSize));
        o += r.newSize;
        // Steps over the old text in the source without copying it.
        from = r.from + r.size;
    }
    // Negative counts behind the last reference, as in final records without references, are not
    // reached by the loop above.
    for (; zero != negativeCounts_.cend(); ++zero) {
        copyTo(*zero);
        std::memset(o, 0, size_t(kIntBytes));
        o += kIntBytes;
        from += int(kIntBytes);
    }
    // Takes along the trailer, or the whole file when nothing was replaced or zeroed.
    copyTo(bytes_.size());
    return out;
}

bool findSlotReferences(const QByteArray& bytes, SchemeReferences* refs)
{
    // The constructor has already passed the header, so slotFile() starts at the record count. A
    // scan object serves for one such pass.
    SchemeReferenceScan scan(bytes, refs);
    return scan.finish(scan.slotFile());
}

bool findTcReferences(const QByteArray& bytes, SchemeReferences* refs)
{
    SchemeReferenceScan scan(bytes, refs);
    return scan.finish(scan.tcFile());
}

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
    // Bytes behind the last record are no error: they become the trailer and are written back as
    // they are.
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
    // The leading number has to be read before the records, as it stands in front of their count.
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
    // The header still holds its LF, so the count follows with nothing in between. A file read by
    // readSlotFile comes back byte for byte, except that negative counts become 0.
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
