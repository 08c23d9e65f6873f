// Selecting a device whose master table has N rows: the main window's node
// panel fills its item tabs (proxy, filter bar, hidden columns, column
// widths), against a plain QTableView given the same model with setModel
// and resizeColumnsToContents. Both are shown (offscreen without a display)
// and the time includes the events the change posts. Times are the
// thread's CPU time (wall time beside it), best of the repeats.
//   build/bench/node_select_bench [--rows 50000] [--repeat 3]

#include "BenchClock.h"
#include "BenchOptions.h"
#include "BenchDeviceTable.h"
#include "MainWindowQEL.h"
#include "QelZodStartup.h"

#include <DeviceTableView.h>

#include <QApplication>
#include <QTabWidget>
#include <QDir>
#include <QTableView>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>

namespace {

Timing timed(const std::function<void()>& work)
{
    const double cpu = cpuMs();
    const auto wall = std::chrono::steady_clock::now();
    work();
    QCoreApplication::processEvents();
    const double cpuTime = cpuMs() - cpu;
    return Timing{cpuTime, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall).count()};
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The window writes its settings and logs into its working folder.
    QTemporaryDir home;
    qputenv("QEL_ZOD_HOME", home.path().toLocal8Bit());
    QDir::setCurrent(home.path());

    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int rows = countOption(args, "rows", 50000);
    const int repeat = countOption(args, "repeat", 3);
    registerModules();

    BenchDeviceTable device(rows);
    MainWindowQEL window(nullptr, QStringList());
    window.resize(1280, 800);
    window.show();
    QTableView plain;
    plain.resize(900, 500);
    plain.show();
    QCoreApplication::processEvents();

    BaseTreeView::NodeInformation selected;
    selected.tables = device.item->tableModels();

    Timing own;
    Timing base;
    for (int run = 0; run < repeat; ++run) {
        window.setNodeInformation(BaseTreeView::NodeInformation());
        QCoreApplication::processEvents();
        const Timing o = timed([&] { window.setNodeInformation(selected); });
        plain.setModel(nullptr);
        QCoreApplication::processEvents();
        const Timing b = timed([&] {
            plain.setModel(device.model);
            plain.resizeColumnsToContents();
        });
        if (run == 0 || o.cpu < own.cpu)
            own = o;
        if (run == 0 || b.cpu < base.cpu)
            base = b;
    }
    // What the panel shows, so that a shortcut cannot pass for speed.
    const QAbstractItemModel* shown = window.tableView(0)->model();
    std::printf("node panel shows %d item tab(s), %d rows in the master table view (visible: %s)\n",
                window.itemTabs()->count(), shown ? shown->rowCount() : -1,
                window.tableView(0)->isVisible() ? "yes" : "no");
    std::printf("select a device of %d rows, node panel:                %8.1f ms CPU %8.1f ms wall\n", rows, own.cpu,
                own.wall);
    std::printf("select a device of %d rows, setModel + resizeColumns:  %8.1f ms CPU %8.1f ms wall\n", rows,
                base.cpu, base.wall);
    if (base.cpu > 0)
        std::printf("ratio node panel/plain view: %.2f\n", own.cpu / base.cpu);
    return 0;
}
