// Sorts one column of N rows through the natural-sort proxy and through a
// plain QSortFilterProxyModel (same source, same column, same role) in the
// same run, and reports both times and their ratio. Times are the thread's
// CPU time (wall time beside it).
//   build-*/bench/proxy_sort_bench [--rows 100000] [--repeat 3]

#include "BenchClock.h"
#include "BenchOptions.h"
#include "models/CustomSortFilterProxyModel.h"

#include <QAbstractTableModel>
#include <QCoreApplication>
#include <QSortFilterProxyModel>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

#include <time.h>

namespace {

// Times the same ascending sort of a generated name column through two kinds of proxy. Each repeat
// builds a fresh proxy of either kind, and sortOnce configures it, attaches the shared source,
// sorts and detaches. The source is never changed, so all sorts start from the same row order. The
// result with the lowest CPU time is kept for each kind.
constexpr int StoredValueRole = 270;

// One column of tag names as a device table holds them.
class TagColumn : public QAbstractTableModel
{
public:
    // The fixed seed makes every start of the program sort the same names, such as "pump1234",
    // with about one in four getting a suffix, as in "valve_77_3". Duplicates are possible.
    explicit TagColumn(int rows)
    {
        static const char* const prefixes[] = {"AI_", "DI_", "DO_", "pump", "valve_", "T"};
        std::mt19937 random(12345);
        names.reserve(rows);
        for (int i = 0; i < rows; ++i) {
            const char* prefix = prefixes[random() % 6];
            names.append(QStringLiteral("%1%2").arg(QLatin1String(prefix)).arg(random() % 50000));
            if (random() % 4 == 0)
                names.last().append(QStringLiteral("_%1").arg(random() % 20));
        }
    }
    int rowCount(const QModelIndex& parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : names.size();
    }
    int columnCount(const QModelIndex& parent = QModelIndex()) const override { return parent.isValid() ? 0 : 1; }
    QVariant data(const QModelIndex& index, int role) const override
    {
        // Both roles return the same string; the proxies read the first one because sortOnce makes
        // it their sort role.
        if (role != StoredValueRole && role != Qt::DisplayRole)
            return QVariant();
        return names.at(index.row());
    }

private:
    QStringList names;
};

// Only sort(0) is timed, not attaching or detaching the source. Dynamic sorting is switched off
// first, so the explicit call is what sorts.
Timing sortOnce(QSortFilterProxyModel& proxy, QAbstractItemModel& source)
{
    proxy.setSortRole(StoredValueRole);
    proxy.setDynamicSortFilter(false);
    proxy.setSourceModel(&source);
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = cpuMs();
    proxy.sort(0);
    const double cpuEnd = cpuMs();
    const auto end = std::chrono::steady_clock::now();
    // Detaches the source, which outlives the proxy and is used again by the next one.
    proxy.setSourceModel(nullptr);
    return Timing{cpuEnd - cpuStart, std::chrono::duration<double, std::milli>(end - start).count()};
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int rows = countOption(args, "rows", 100000);
    const int repeat = countOption(args, "repeat", 3);

    TagColumn source(rows);
    Timing plain;
    Timing natural;
    for (int r = 0; r < repeat; ++r) {
        QSortFilterProxyModel base;
        const Timing p = sortOnce(base, source);
        CustomSortFilterProxyModel custom;
        const Timing n = sortOnce(custom, source);
        // The first repeat is taken unconditionally, so the initial Timing never competes. The
        // wall time printed later belongs to the run with the lowest CPU time and need not be the
        // lowest wall time.
        if (r == 0 || p.cpu < plain.cpu)
            plain = p;
        if (r == 0 || n.cpu < natural.cpu)
            natural = n;
    }
    std::printf("sort %d rows, plain QSortFilterProxyModel: %8.1f ms CPU, %8.1f ms wall (best of %d)\n", rows,
                plain.cpu, plain.wall, repeat);
    std::printf("sort %d rows, natural-sort proxy:          %8.1f ms CPU, %8.1f ms wall (best of %d)\n", rows,
                natural.cpu, natural.wall, repeat);
    // A very small row count can measure as zero CPU time, and then no ratio is printed.
    if (plain.cpu > 0)
        std::printf("ratio natural/plain: %.2f\n", natural.cpu / plain.cpu);
    return 0;
}
