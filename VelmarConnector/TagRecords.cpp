/*
 * Carries tag batches between the engine's thread and the apartment thread and converts them at
 * the COM boundary. pushBatch and take share the ring without a lock, each advancing only its own
 * index. takeRecords drains one batch and has fillRecord turn each tag into a record in task
 * memory, which freeRecords later releases. In the other direction, recordToWrite builds a tag
 * from a client's VARIANT.
 */
#include "TagRecords.h"

#include "Bstr.h"
#include "UsecTime.h"

#include <cstddef>
#include <cstring>

namespace VelmarConnector {

bool ChangeQueue::pushBatch(const std::vector<Velmar::TTag>& batch)
{
    const std::uint32_t w = writeIndex.load(std::memory_order_relaxed);
    const std::uint32_t next = (w + 1) % Slots;
    // One slot stays unused so that equal indices can mean empty. With the write index at 1024,
    // next wraps to 0, and the queue is full if the read index is 0. The acquire load pairs with
    // the release in take, so the slot has been emptied before it is filled again.
    if (next == readIndex.load(std::memory_order_acquire))
        return false;
    // Copying may run out of memory; the index has not moved yet, so the consumer cannot see a
    // partly copied slot.
    try {
        ring[w] = batch;
    } catch (...) {
        return false;
    }
    // Published last, so a consumer that sees the new index also sees the finished batch.
    writeIndex.store(next, std::memory_order_release);
    return true;
}

bool ChangeQueue::take(std::vector<Velmar::TTag>& out)
{
    const std::uint32_t r = readIndex.load(std::memory_order_relaxed);
    if (writeIndex.load(std::memory_order_acquire) == r)
        return false;
    out = std::move(ring[r]);
    // Frees whatever storage is left in the slot before the producer may reuse it.
    std::vector<Velmar::TTag>().swap(ring[r]);
    readIndex.store((r + 1) % Slots, std::memory_order_release);
    return true;
}

DATE usecToDate(std::int64_t usec)
{
    UsecTime t;
    t.usec = usec;
    const std::int64_t shifted = t.toLocal().usec;
    // Moves the origin from 1970 to 1601 and counts in 100-nanosecond ticks. The next line moves
    // it on to 30 December 1899 and divides by the ticks in a day: a shifted time of 0 becomes
    // 134774 - 109205 = 25569.0.
    const std::uint64_t ticks = (std::uint64_t(shifted) + 11644473600000000ull) * 10u;
    return double(ticks - 94353120000000000ull) / 864000000000.0;
}

namespace {

BSTR textToBstr(const std::string& text)
{
    BSTR b = vcomAnsiToBstr(text.data(), text.size());
    // A failed conversion becomes an empty string, so the client does not meet a null BSTR for
    // that reason.
    return b ? b : SysAllocStringLen(u"", 0);
}

void toVariant(const ScriptVariant& v, VARIANT& out)
{
    // A kind without a case below leaves the result as VT_EMPTY.
    VariantInit(&out);
    switch (v.kind) {
    case KindBool: out.vt = VT_BOOL; out.boolVal = v.toBool() ? VARIANT_TRUE : VARIANT_FALSE; break;
    case KindFloat32: out.vt = VT_R4; out.fltVal = v.toFloat(); break;
    case KindFloat64: out.vt = VT_R8; out.dblVal = v.toDouble(); break;
    // Keeps the bit pattern in an unsigned byte, so -1 arrives as 255; TagType tells the client
    // which reading is meant.
    case KindInt8: out.vt = VT_UI1; out.bVal = uint8_t(v.toInt8()); break;
    case KindUInt8: out.vt = VT_UI1; out.bVal = v.toUInt8(); break;
    case KindInt16: out.vt = VT_I2; out.iVal = v.toInt16(); break;
    case KindUInt16: out.vt = VT_UI2; out.uiVal = v.toUInt16(); break;
    case KindInt32: out.vt = VT_I4; out.lVal = v.toInt32(); break;
    case KindUInt32: out.vt = VT_UI4; out.ulVal = v.toUInt32(); break;
    case KindInt64: out.vt = VT_I8; out.llVal = v.toInt64(); break;
    case KindUInt64: out.vt = VT_UI8; out.ullVal = v.toUInt64(); break;
    case KindString: out.vt = VT_BSTR; out.bstrVal = textToBstr(v.toStdString()); break;
    default: break;
    }
}

} // namespace

void fillRecord(const Velmar::TTag& tag, TComTagRefference2& record)
{
    record.Unique = tag.Unique;
    record.WriteTime = record.DeviceTime = usecToDate(tag.TimeStamp.usec);
    // Gives 0 only when both top bits are set and bit 0x20 is clear: 192 gives 0, while 224 and 64
    // give 8.
    record.Quality = (tag.Quality & 0xC0) == 0xC0 && (tag.Quality & 0x20) == 0 ? 0 : 8;
    record.TagType = tag.Value.kind;
    // the record's VARIANT is 4-byte aligned: written as bytes
    VARIANT value;
    toVariant(tag.Value, value);
    // The copy also hands over any string: value is deliberately not cleared, since the record now
    // owns the BSTR.
    std::memcpy(reinterpret_cast<char*>(&record) + offsetof(TComTagRefference2, Value), &value, sizeof value);
}

void freeRecords(TComTagRefference2* records, LONG count)
{
    if (!records)
        return;
    for (LONG i = 0; i < count; ++i)
        VariantClear(&records[i].Value);
    CoTaskMemFree(records);
}

bool recordToWrite(LONG unique, const VARIANT& value, Velmar::TTag& tag)
{
    // The cast keeps the bits, so an id above the LONG range, passed in as a negative number, gets
    // its unsigned value back: -1 becomes 4294967295.
    tag.Unique = std::uint32_t(unique);
    tag.Quality = 192;
    tag.TimeStamp = UsecTime(true);
    // sent as a time the server is to replace with its own
    tag.TimeStamp.invalid = true;
    if (value.vt == VT_BSTR) {
        std::string text;
        if (!vcom::toAnsi(value.bstrVal, text))
            return false;
        tag.Value.setText(text, KindKeep);
    } else if (value.vt == VT_BOOL) {
        tag.Value.setBool(value.boolVal != 0, KindKeep);
    } else {
        // Other types go through a double, so an integer 5 is sent as 5.0, and whole numbers
        // beyond 2^53 may be rounded. A VT_R8 result owns nothing and needs no clearing.
        VARIANT d;
        VariantInit(&d);
        if (FAILED(VariantChangeType(&d, &value, 0, VT_R8)))
            return false;
        tag.Value.setDouble(d.dblVal, KindKeep);
    }
    return true;
}

HRESULT takeRecords(ChangeQueue& queue, LONG* count, TComTagRefference2** records)
{
    if (!count || !records)
        return E_POINTER;
    *count = 0;
    *records = nullptr;
    std::vector<Velmar::TTag> batch;
    try {
        if (!queue.take(batch) || batch.empty())
            return S_OK;
    } catch (...) {
        return E_FAIL;
    }
    // Keeps both the byte size and the count within a LONG: at 44 bytes a record the limit is
    // 48806446 tags.
    if (batch.size() > size_t(0x7FFFFFFF) / sizeof(TComTagRefference2))
        return E_OUTOFMEMORY;
    // Task memory lets the caller free the block across the module boundary. It comes
    // uninitialized, so fillRecord has to set every field.
    auto* block = static_cast<TComTagRefference2*>(CoTaskMemAlloc(batch.size() * sizeof(TComTagRefference2)));
    if (!block)
        return E_OUTOFMEMORY;
    for (size_t i = 0; i < batch.size(); ++i)
        fillRecord(batch[i], block[i]);
    *records = block;
    *count = LONG(batch.size());
    return S_OK;
}

} // namespace VelmarConnector
