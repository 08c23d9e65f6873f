#pragma once

// The change queue of the tag connector and the records it hands out and
// writes: queued batches to TComTagRefference2, VARIANTs to tag records.
#include "ConnectorTypes.h"

#include "PushedRecords.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace VelmarConnector {

// A lock-free ring of batches with one producer (the engine's stream thread)
// and one consumer (the apartment thread); holds at most Capacity batches.
class ChangeQueue
{
public:
    static constexpr std::uint32_t Slots = 1025;
    static constexpr std::uint32_t Capacity = Slots - 1;

    // Producer: false when the queue is full and the batch is dropped.
    bool pushBatch(const std::vector<Velmar::TTag>& batch);
    // Consumer: the oldest batch; false when there is none.
    bool take(std::vector<Velmar::TTag>& out);

private:
    alignas(64) std::atomic<std::uint32_t> writeIndex{0};
    alignas(64) std::atomic<std::uint32_t> readIndex{0};
    std::vector<Velmar::TTag> ring[Slots];
};

// One record of a fetched batch: type code, value, quality code and times.
void fillRecord(const Velmar::TTag& tag, TComTagRefference2& record);
// Microseconds since 1970 UTC as a DATE of local standard time.
DATE usecToDate(std::int64_t usec);
// The record written for a VARIANT; false when the value cannot be sent.
bool recordToWrite(LONG unique, const VARIANT& value, Velmar::TTag& tag);
// Frees a block of records as the caller of GetChangedTags does.
void freeRecords(TComTagRefference2* records, LONG count);

// GetChangedTags on a queue: the oldest batch as a block of records.
HRESULT takeRecords(ChangeQueue& queue, LONG* count, TComTagRefference2** records);

} // namespace VelmarConnector
