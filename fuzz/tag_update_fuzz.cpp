// Tag updates of the gRPC tag stream as they arrive, through the conversion into the rows of a
// receiver; and typed-in texts converted by a row type name. The first byte picks the path.
#include "FuzzLiveRows.h"
#include "GrpcTagProtocol.h"

#include "ScriptVariant.h"

#include <cstdint>
#include <cstdlib>

namespace {

TestDataInterface& receiver()
{
    return fuzzRows();
}

GrpcTagProtocol& source()
{
    silenceLogs();
    static GrpcTagProtocol tags;
    static const bool bound = (tags.setDataInterface(&receiver()), true);
    (void)bound;
    return tags;
}

void updateRows(const QByteArray& bytes)
{
    QList<DataObject> rows;
    if (!source().convertUpdateBytes(bytes, rows))
        return;
    const long long before = receiver().changes;
    const int changed = receiver().applyUpdates(rows);
    if (receiver().changes - before != changed || receiver().foreignRows != 0)
        std::abort();
    for (const DataObject& row : qAsConst(rows)) {
        if (row.type.isEmpty() || row.quality.isEmpty() || row.owner || row.row != 0)
            std::abort();
    }
}

void typedText(const QByteArray& bytes)
{
    const int split = bytes.indexOf('\n');
    const QString type = QString::fromUtf8(split < 0 ? bytes : bytes.left(split));
    const QString text = split < 0 ? QString() : QString::fromUtf8(bytes.mid(split + 1));
    receiver().setType(1, type);
    ScriptVariant out;
    const bool ok = source().setValue(1, text, out);
    if (ok == (out.kind == KindUndefined))
        std::abort();
    if (type.isEmpty() && ok)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), int(size - 1));
    if (data[0] & 1)
        typedText(bytes);
    else
        updateRows(bytes);
    return 0;
}
