// Imports a column-list document of N rows into an owner table that two
// dependant tables mirror, and reports the time per size and the ratio
// between the largest and the smallest size. Times are the thread's CPU
// time (wall time beside it), so that other work on the machine does not
// skew the ratio.
//   build-*/bench/device_table_bench [--rows 10000,100000] [--repeat 3]

#include "BenchClock.h"
#include "BenchOptions.h"
#include "tables/DeviceTable.h"

#include <QCoreApplication>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>

#include <time.h>

namespace {

ExtQVariant makeDocument(int rows)
{
    ExtQVariant doc;
    doc.setListMembers(QStringLiteral("cols"), QStringLiteral("rows"));
    for (const char* id : {"name", "type", "comment", "_use"})
        doc[QStringLiteral("cols")].itemList.append(ExtQVariant(id));
    ExtQVariant& list = doc[QStringLiteral("rows")];
    list.itemList.reserve(rows);
    for (int i = 0; i < rows; ++i) {
        ExtQVariant line;
        line.kind = ExtQVariant::List;
        line.itemList = {ExtQVariant(QStringLiteral("tag%1").arg(i)), ExtQVariant("float"),
                         ExtQVariant(QStringLiteral("signal %1").arg(i)), ExtQVariant(true)};
        list.itemList.append(line);
    }
    return doc;
}

std::unique_ptr<DeviceTable> makeTable(const QStringList& columns, const QString& path)
{
    auto table = std::make_unique<DeviceTable>();
    table->setColumns(columns);
    table->setKeyColumns({QStringLiteral("#ID"), QStringLiteral("name")});
    for (const QString& id : columns)
        table->primaryColumns.append(id == QLatin1String("name"));
    table->setPathAndTitle(path, QString());
    return table;
}

// One import; checks that every table got every row.
Timing importOnce(const ExtQVariant& doc, int rows)
{
    auto owner = makeTable({"name", "type", "comment", "_use"}, QStringLiteral("/plc1/dev1%table-master"));
    owner->setColumnCheck(1, [](DeviceTableRow* r) { return r->variantByName(QStringLiteral("_use")).toBool(); });
    auto slave = makeTable({"name", "address", "comment"}, QStringLiteral("/plc1/slave%table-slave"));
    auto live = makeTable({"name", "value"}, QStringLiteral("/live%table-master"));
    owner->addDependent(TableLink{slave.get(), 1}, false);
    owner->addDependent(TableLink{live.get(), 1}, false);

    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = cpuMs();
    owner->importFromVariant(doc);
    const double cpuEnd = cpuMs();
    const auto end = std::chrono::steady_clock::now();
    if (owner->rowCount() != rows || slave->rowCount() != rows || live->rowCount() != rows)
        std::fprintf(stderr, "unexpected row counts %d %d %d\n", owner->rowCount(), slave->rowCount(),
                     live->rowCount());
    // Dependants go first so that the owner has nobody to tell about its rows.
    live.reset();
    slave.reset();
    return Timing{cpuEnd - cpuStart, std::chrono::duration<double, std::milli>(end - start).count()};
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QList<int> sizes{10000, 100000};
    int repeat = 3;
    const QStringList args = app.arguments();
    const QString sizeList = textOption(args, "rows");
    if (!sizeList.isNull()) {
        sizes.clear();
        for (const QString& n : sizeList.split(QLatin1Char(',')))
            sizes.append(n.toInt());
    }
    repeat = countOption(args, "repeat", repeat);
    QList<double> best;
    for (int rows : sizes) {
        const ExtQVariant doc = makeDocument(rows);
        Timing fastest;
        for (int r = 0; r < repeat; ++r) {
            const Timing t = importOnce(doc, rows);
            if (r == 0 || t.cpu < fastest.cpu)
                fastest = t;
        }
        best.append(fastest.cpu);
        std::printf("import %7d rows, owner + 2 dependants: %9.1f ms CPU, %9.1f ms wall (best of %d)\n", rows,
                    fastest.cpu, fastest.wall, repeat);
    }
    if (best.size() >= 2 && best.first() > 0)
        std::printf("ratio %d/%d rows: %.2f\n", sizes.last(), sizes.first(), best.last() / best.first());
    return 0;
}
