// Message events of the gRPC message stream as they arrive, through the client's apply step and a
// flush into the rows of a receiver. The input is a run of events, each behind a two-byte length.
#include "FuzzLiveRows.h"
#include "GrpcMessageProtocol.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace {

GrpcMessageProtocol& client()
{
    silenceLogs();
    static GrpcMessageProtocol messages;
    static const bool bound = (messages.setDataInterface(&fuzzRows()), true);
    (void)bound;
    return messages;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    GrpcMessageProtocol& messages = client();
    std::size_t at = 0;
    while (at + 2 <= size) {
        const std::size_t length = std::min<std::size_t>(size - at - 2, data[at] | data[at + 1] << 8);
        messages.applyEventBytes(QByteArray(reinterpret_cast<const char*>(data + at + 2), int(length)));
        at += 2 + length;
    }
    const int rowCount = fuzzRows().rows.size();
    messages.flushChanges();
    // every message went to a row of this receiver or was dropped; nothing is left for later
    const long long afterFirst = fuzzRows().changes;
    messages.flushChanges();
    if (fuzzRows().changes != afterFirst || fuzzRows().foreignRows != 0 || fuzzRows().rows.size() != rowCount)
        std::abort();
    for (const DataObject& row : qAsConst(fuzzRows().rows)) {
        // a shown message always has a state text
        if (row.owner != &fuzzRows() || (!row.time.isEmpty() && row.quality.isEmpty()))
            std::abort();
    }
    return 0;
}
