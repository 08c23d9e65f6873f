// Typing "pump" into the search bar of a device table of N rows, against a
// plain QSortFilterProxyModel given each keystroke with setFilterWildcard
// on one column of a QStandardItemModel with the same names. Both proxies
// sit under a shown table view (a keystroke is seen) and, in a second pass,
// under none. Times are the thread's CPU time (wall time beside it), summed
// over the four keystrokes, best of the repeats.
//   build/bench/table_filter_bench [--rows 100000] [--repeat 3] [--pass both|view|model]

#include "BenchClock.h"
#include "BenchOptions.h"
#include "BenchDeviceTable.h"
#include "TableFilter.h"

#include <CustomEventsLineEdit.h>
#include <models/CustomSortFilterProxyModel.h>

#include <QApplication>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTableView>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>

namespace {

const char* const kTyped[] = {"p", "pu", "pum", "pump"};

// Types the word; each keystroke is followed by the count of rows shown.
Timing typeWord(const std::function<void(const QString&)>& keystroke, QAbstractItemModel& shown, int* rowsLeft)
{
    Timing total;
    for (const char* text : kTyped) {
        const double cpu = cpuMs();
        const auto wall = std::chrono::steady_clock::now();
        keystroke(QString::fromLatin1(text));
        *rowsLeft = shown.rowCount();
        QCoreApplication::processEvents();
        total.cpu += cpuMs() - cpu;
        total.wall += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall).count();
    }
    keystroke(QString());
    QCoreApplication::processEvents();
    return total;
}

Timing best(const Timing& a, const Timing& b, int run)
{
    return run == 0 || b.cpu < a.cpu ? b : a;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int rows = countOption(args, "rows", 100000);
    const int repeat = countOption(args, "repeat", 3);
    const QString pass = textOption(args, "pass", QStringLiteral("both"));

    BenchDeviceTable device(rows);
    QStandardItemModel plainSource(rows, 1);
    for (int row = 0; row < rows; ++row)
        plainSource.setItem(row, 0, new QStandardItem(device.names.at(row)));

    for (const bool withView : {true, false}) {
        if (pass != QLatin1String("both") && (pass == QLatin1String("view")) != withView)
            continue;
        CustomSortFilterProxyModel proxy;
        proxy.setSourceModel(device.model);
        TableFilter filter(true, &proxy);
        QSortFilterProxyModel plain;
        plain.setSourceModel(&plainSource);
        plain.setFilterKeyColumn(0);
        plain.setFilterCaseSensitivity(Qt::CaseInsensitive);

        QTableView ownView;
        QTableView plainView;
        if (withView) {
            for (QTableView* view : {&ownView, &plainView})
                view->resize(900, 500);
            ownView.setModel(&proxy);
            plainView.setModel(&plain);
            ownView.show();
            plainView.show();
            QCoreApplication::processEvents();
        }

        Timing own;
        Timing base;
        int ownRows = 0;
        int plainRows = 0;
        for (int run = 0; run < repeat; ++run) {
            own = best(own, typeWord([&](const QString& text) { filter.lineEdit()->setText(text); }, proxy, &ownRows),
                       run);
            base = best(base, typeWord([&](const QString& text) { plain.setFilterWildcard(text); }, plain, &plainRows),
                        run);
        }
        const char* mode = withView ? "shown view" : "no view";
        std::printf("%d rows, typing \"pump\" (%s): TableFilter %8.1f ms CPU %8.1f ms wall, %d rows left\n", rows,
                    mode, own.cpu, own.wall, ownRows);
        std::printf("%d rows, typing \"pump\" (%s): setFilterWildcard %8.1f ms CPU %8.1f ms wall, %d rows left\n",
                    rows, mode, base.cpu, base.wall, plainRows);
        if (base.cpu > 0)
            std::printf("ratio TableFilter/setFilterWildcard (%s): %.2f\n", mode, own.cpu / base.cpu);
    }
    return 0;
}
