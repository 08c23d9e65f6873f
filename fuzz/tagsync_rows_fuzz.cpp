// Tag pushes through the item servant into the CORBA tag client's rows: the
// first byte picks the byte order, the rest is the CDR body of a
// SeqTagsValue. Rows exist for uniques 0 to 63 and a few far ones; every
// row written is read back. Bad input must end in a CORBA exception,
// nothing worse.

#include "CallbackAccessors.h"
#include "FuzzCorbaPush.h"
#include "TagSyncProtocol.h"

#include "DataObject.h"

#include <QMutexLocker>

#include <cstdint>

namespace {

std::size_t g_seen = 0;

class Rows : public DataInterface
{
public:
    Rows()
    {
        QList<int> uniques;
        for (int unique = 0; unique < 64; ++unique)
            uniques.append(unique);
        uniques << -1 << 0x7FFFFFFF << int(0x80000000u) << 65536;
        for (int unique : uniques) {
            DataObject row;
            row.row = rows.size();
            row.unique = unique;
            row.owner = this;
            rowByUnique.insert(unique, rows.size());
            rows.append(row);
        }
        // A stale entry past the end must be skipped, not written.
        rowByUnique.insert(1000, rows.size() + 5);
    }
    void dataChanged(const DataObject& row) override
    {
        g_seen += std::size_t(row.type.size() + row.time.size() + row.quality.size() + row.value.toString().size());
    }
};

struct Client
{
    Rows rows;
    TagSyncProtocol source;
    CallbackItemAccessorImpl* items = new CallbackItemAccessorImpl;

    Client()
    {
        source.setDataInterface(&rows);
        items->SubscribeOnNewItem([this](const std::vector<Velmar::TTag>& tags) { source.onNewTags(tags); });
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static CORBA::ORB_ptr orb = FuzzCorbaPush::initOrb("tagsync_rows_fuzz");
    static Client* client = new Client; // lives to the process's end, as the ORB does
    (void)orb;
    if (size < 1)
        return 0;
    FuzzCorbaPush::unmarshal<VELMAR_ORB::SeqTagsValue>(data + 1, size - 1, (data[0] & 1) != 0, "tagsync_rows_fuzz",
                                                        [](const VELMAR_ORB::SeqTagsValue& tags) {
                                                            client->items->onNewTags(tags);
                                                        });
    return 0;
}
