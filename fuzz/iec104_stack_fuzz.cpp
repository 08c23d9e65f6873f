// Arbitrary bytes from an IEC 104 controlled station through the physical
// layer's main-loop step (channel layer, application layer, the test master's
// decoding into rows), and the same bytes as one ASDU straight into the
// application layer and into the decoding. The first byte picks the sizes:
// originator (bit 0), common address 1-2 bytes (bit 1), object address 1-3
// bytes (bits 2-3); the next bytes give the read chunk sizes.

#include <AbstractChannel.h>
#include <CEchoSlave.h>
#include <CMaster104.h>
#include <DataObject.h>
#include <IEC104MasterProtocol.h>
#include <LogContext.h>

#include <QtGlobal>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

// Hands out the input in chunks; writes go nowhere.
class MemoryChannel : public Velmar::AbstractChannel
{
public:
    MemoryChannel(const std::uint8_t *data, std::size_t size, std::uint8_t chunk)
        : AbstractChannel(nullptr), m_data(data), m_size(size), m_chunk(chunk ? chunk : 1)
    {
        state = StateConnected;
    }
    bool connect() override { return true; }
    bool disconnect() override { return true; }
    bool SelectRead(std::int64_t) override { return m_pos < m_size; }
    int read(char *buffer, int maxBytes, bool &error) override
    {
        error = false;
        const std::size_t n = std::min<std::size_t>({std::size_t(maxBytes), m_size - m_pos, m_chunk});
        std::memcpy(buffer, m_data + m_pos, n);
        m_pos += n;
        return int(n);
    }
    int write(const char *, int count) override { return count; }
    bool done() const { return m_pos >= m_size; }

private:
    const std::uint8_t *m_data;
    std::size_t m_size;
    std::size_t m_chunk;
    std::size_t m_pos = 0;
};

class Rows : public DataInterface
{
public:
    Rows()
    {
        for (int i = 0; i < 16; ++i) {
            DataObject row;
            row.row = i;
            row.owner = this;
            rows.append(row);
        }
        // Some addresses past the row list, too.
        for (int a = 0; a < 24; ++a)
            rowByAddress.insert(a, a);
    }
    void dataChanged(const DataObject &) override {}
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    LogContext::defaultContext().threshold = -1;
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 2)
        return 0;
    const std::uint8_t setup = data[0];
    const std::uint8_t chunk = data[1];
    data += 2;
    size -= 2;

    iec::iec104::CMaster104::Settings s;
    s.originator = setup & 1;
    s.stationAddressSize = 1 + ((setup >> 1) & 1);
    s.objectAddressSize = 1 + ((setup >> 2) & 3) % 3;
    s.address = "127.0.0.1";
    s.modulus = (setup & 0x80) ? 8 : 32768;
    s.w = 1 + (setup >> 4 & 7);
    iec::iec104::CMaster104 master(s);
    // A stopped loop: the one-second waits after link errors return at once.
    master.loop.Stop();
    IEC104MasterProtocol owner;
    Rows rows;
    owner.setDataInterface(&rows);
    CEchoSlave slave(&owner, &master, 1, master.library, true);
    slave.Telecontrol(5, QStringLiteral("TC_SC_NA"), true, 3);

    delete master.physical->channel;
    auto *channel = new MemoryChannel(data, size, chunk);
    master.physical->channel = channel;
    for (int pass = 0; !channel->done() && pass < 100000; ++pass) {
        master.physical->ExecuteMainLoop();
        if (pass % 7 == 0)
            slave.sendTC();
    }
    master.physical->ExecuteMainLoop();

    master.application->receive(data, int(std::min<std::size_t>(size, 255)), 32, true);
    if (size >= 2)
        slave.processASDU(iec::CASDUPtr(new iec::CASDU(master.library, int(std::min<std::size_t>(size, 255)), data)),
                          32, 0);
    return 0;
}
