// Tag pushes of the fake runtime server, batches back to back, over the
// client's own connection to (a) a bare servant of the same operation that
// does nothing, (b) the library's item servant with one subscriber that
// keeps each push's records and (c) the library's item servant feeding the
// CORBA tag client's rows, 10,000 of them in a test receiver. One ORB, one
// set of options for all; the rates are the fake's own (each push a full
// round trip). The servants take turns for --rounds rounds; each one's best
// round counts.
//
//   build/bench/corba_push_bench [--sizes 100,1000,10000] [--records 2000000] [--rounds 5]

#include "BenchOptions.h"
#include "CallbackAccessors.h"
#include "FakeRuntimeServerProcess.h"
#include "ServantOrb.h"
#include "TagSyncProtocol.h"
#include "TestDataInterface.h"
#include "corba_peer_process.h"

#include <QCoreApplication>
#include <QMap>

#include <cstdio>
#include <thread>
#include <vector>

namespace {

class BareItems : public POA_VELMAR_ORB::CallBackItemsAccessor
{
public:
    void onNewTags(const VELMAR_ORB::SeqTagsValue&) override {}
};

struct Rate
{
    double recordsPerSecond = 0;
    double usPerPush = 0;
};

constexpr int kSides = 3;

// The best of the "FLOOD <size> pushes <n> records_per_s <r> us_per_push <t>"
// lines of every third flood (starting with `first`), by size; `records`
// gets the records those floods pushed, the fake's three warm-up pushes per
// size included.
QMap<int, Rate> floodRates(const QStringList& lines, int first, long long* records = nullptr)
{
    QMap<int, Rate> rates;
    int done = 0;
    for (const QString& line : lines) {
        if (line == QLatin1String("FLOOD DONE")) {
            ++done;
            continue;
        }
        const QStringList words = line.split(QLatin1Char(' '));
        if (done % kSides != first || words.size() != 8 || words[0] != QLatin1String("FLOOD"))
            continue;
        if (records)
            *records += words[1].toLongLong() * (words[3].toLongLong() + 3);
        const Rate rate{words[5].toDouble(), words[7].toDouble()};
        Rate& best = rates[words[1].toInt()];
        if (rate.recordsPerSecond > best.recordsPerSecond)
            best = rate;
    }
    return rates;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString sizes = textOption(args, "sizes", QStringLiteral("100,1000,10000"));
    const int records = countOption(args, "records", 2000000);
    const int rounds = countOption(args, "rounds", 5);

    ServantOrb::open();
    const quint16 port = FakeRuntimeServerProcess::freeLoopbackPort();
    CorbaPeerProcess server;
    QString error;
    if (!server.start(QStringLiteral(VELMAR_FAKE_RUNTIME_SERVER),
                      {QStringLiteral("--port"), QString::number(port), QStringLiteral("--push-ms"), QStringLiteral("0"),
                       QStringLiteral("--lifetime-s"), QStringLiteral("3600"), QStringLiteral("--flood"), sizes,
                       QStringLiteral("--flood-records"), QString::number(records)},
                      QStringLiteral("READY"), &error)) {
        std::fprintf(stderr, "corba_push_bench: %s\n", qPrintable(error));
        return 1;
    }

    int code = 0;
    try {
        const std::string locatorAddress = "corbaloc::127.0.0.1:" + std::to_string(port) + "/VelmarIORLocator";
        VELMAR_ORB::ItemsAccessor_var accessor = ServantOrb::itemsAccessor(locatorAddress);
        if (CORBA::is_nil(accessor))
            throw CORBA::OBJECT_NOT_EXIST();

        CORBA::Object_var bareRef = ServantOrb::activate(new BareItems);
        auto* library = new CallbackItemAccessorImpl;
        library->_add_ref();
        CORBA::Object_var libraryRef = ServantOrb::activate(library);
        std::vector<Velmar::TTag> kept;
        std::size_t keptRecords = 0;
        library->SubscribeOnNewItem([&](const std::vector<Velmar::TTag>& tags) {
            kept = tags;
            keptRecords += tags.size();
        });

        QList<int> uniques;
        for (int unique = 1; unique <= 10000; ++unique)
            uniques.append(unique);
        TestDataInterface rows(uniques);
        TagSyncProtocol client;
        client.setDataInterface(&rows);
        auto* clientServant = new CallbackItemAccessorImpl;
        clientServant->_add_ref();
        CORBA::Object_var clientRef = ServantOrb::activate(clientServant);
        clientServant->SubscribeOnNewItem([&](const std::vector<Velmar::TTag>& tags) { client.onNewTags(tags); });

        const VELMAR_ORB::CallBackItemsAccessor_var targets[] = {
            VELMAR_ORB::CallBackItemsAccessor::_narrow(bareRef), VELMAR_ORB::CallBackItemsAccessor::_narrow(libraryRef),
            VELMAR_ORB::CallBackItemsAccessor::_narrow(clientRef)};
        for (int run = 0; run < kSides * rounds; ++run) {
            accessor->SetCallBack(targets[run % kSides]);
            if (!server.waitForLine(QStringLiteral("FLOOD DONE"), 600000, run + 1)) {
                std::fprintf(stderr, "corba_push_bench: the flood did not finish\n");
                code = 1;
                break;
            }
        }
        accessor->SetCallBack(VELMAR_ORB::CallBackItemsAccessor::_nil());

        const QStringList lines = server.lines();
        const auto bare = floodRates(lines, 0);
        const auto withLibrary = floodRates(lines, 1);
        long long clientRecords = 0;
        const auto withClient = floodRates(lines, 2, &clientRecords);
        std::printf("cores %u, records per size about %d, best of %d rounds, kept by the subscriber %zu\n",
                    std::thread::hardware_concurrency(), records, rounds, keptRecords);
        std::printf("rows updated by the tag client %lld of %lld records pushed to it\n", rows.changes.load(),
                    clientRecords);
        std::printf("%8s %14s %10s %14s %10s %6s %14s %10s %6s\n", "records", "bare rec/s", "bare us", "library rec/s",
                    "library us", "b/a", "client rec/s", "client us", "c/a");
        for (auto it = bare.begin(); it != bare.end(); ++it) {
            const Rate a = it.value();
            const Rate b = withLibrary.value(it.key());
            const Rate c = withClient.value(it.key());
            const auto ratio = [&](const Rate& r) { return a.recordsPerSecond > 0 ? r.recordsPerSecond / a.recordsPerSecond : 0.0; };
            std::printf("%8d %14.0f %10.1f %14.0f %10.1f %6.2f %14.0f %10.1f %6.2f\n", it.key(), a.recordsPerSecond,
                        a.usPerPush, b.recordsPerSecond, b.usPerPush, ratio(b), c.recordsPerSecond, c.usPerPush, ratio(c));
        }
        if (rows.changes.load() != clientRecords) {
            std::fprintf(stderr, "corba_push_bench: the rows' update count differs from the records pushed\n");
            code = 1;
        }
        library->_remove_ref();
        clientServant->_remove_ref();
    } catch (const CORBA::Exception& e) {
        std::fprintf(stderr, "corba_push_bench: CORBA exception %s\n", e._name());
        code = 1;
    }
    server.stop();
    ServantOrb::close();
    return code;
}
