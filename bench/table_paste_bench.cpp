// Pastes a tab-separated block of N rows by 10 cells into a device table
// through its view: once into an empty table that grows by N rows, once
// over N existing rows. Reports the time of each and the number of bulk
// changes and dataChanged signals the model saw (1 each when the paste is
// one bulk change). Times are the thread's CPU time, wall time beside it.
//   build-*/bench/table_paste_bench [--rows 10000]

#include "BenchClock.h"
#include "DeviceTableView.h"

#include "definitions/TreeItemConfig.h"
#include "items/ConfigurationItem.h"
#include "models/DeviceTableModel.h"
#include "models/ItemDataRoles.h"

#include <QApplication>
#include <QClipboard>
#include <QIdentityProxyModel>
#include <QItemSelectionModel>
#include <QStringList>

#include <chrono>
#include <cstdio>
#include <memory>

#include <time.h>

namespace {

const int kColumns = 10;

// Counts what passes to the model.
class Counter : public QIdentityProxyModel
{
public:
    bool setData(const QModelIndex& index, const QVariant& value, int role) override
    {
        bulkBegins += role == BeginBulkChangeRole;
        bulkEnds += role == EndBulkChangeRole;
        return QIdentityProxyModel::setData(index, value, role);
    }
    int bulkBegins = 0;
    int bulkEnds = 0;
};

TreeItemConfigField field(const QString& id, const QString& type, const QVariant& defaultValue)
{
    TreeItemConfigField f;
    f.id = id;
    f.title = id;
    f.type = type;
    f.defaultValue = defaultValue;
    f.group = QStringLiteral("main");
    return f;
}

QString block(int rows)
{
    QString text;
    for (int row = 0; row < rows; ++row) {
        text += QStringLiteral("tag%1\t%2\t%3,5").arg(row).arg(row).arg(row);
        for (int column = 3; column < kColumns; ++column)
            text += QStringLiteral("\tc%1_%2").arg(column).arg(row);
        text += QLatin1String("\r\n");
    }
    return text;
}

struct Run
{
    double cpu = 0;
    double wall = 0;
    int rows = 0;
    int begins = 0;
    int ends = 0;
    int dataChanged = 0;
};

Run paste(DeviceTableModel* model, DeviceTableView& view, Counter& proxy)
{
    Run run;
    int changes = 0;
    const auto connection = QObject::connect(model, &QAbstractItemModel::dataChanged, [&changes] { ++changes; });
    proxy.bulkBegins = proxy.bulkEnds = 0;
    view.selectionModel()->setCurrentIndex(proxy.index(0, 0), QItemSelectionModel::ClearAndSelect);
    const double cpu = cpuMs();
    const auto wall = std::chrono::steady_clock::now();
    view.pasteClipboard();
    run.cpu = cpuMs() - cpu;
    run.wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall).count();
    QObject::disconnect(connection);
    run.rows = model->rowCount();
    run.begins = proxy.bulkBegins;
    run.ends = proxy.bulkEnds;
    run.dataChanged = changes;
    return run;
}

void report(const char* what, const Run& run)
{
    std::printf("%-28s rows %6d  cpu %8.1f ms  wall %8.1f ms  bulk begin/end %d/%d  dataChanged %d\n", what,
                run.rows, run.cpu, run.wall, run.begins, run.ends, run.dataChanged);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int rows = 10000;
    const QStringList args = app.arguments();
    const int at = args.indexOf(QStringLiteral("--rows"));
    if (at >= 0 && at + 1 < args.size())
        rows = args.at(at + 1).toInt();

    TreeItemConfig device(TreeItemConfig::KindDevice, nullptr);
    device.appendField(field(QStringLiteral("id"), QStringLiteral("string"), QVariant()));
    TreeItemConfig table(TreeItemConfig::KindNone, nullptr);
    table.tableType = TreeItemConfig::Master;
    table.appendField(field(QStringLiteral("name"), QStringLiteral("string"), QVariant()));
    table.appendField(field(QStringLiteral("n"), QStringLiteral("int"), 0));
    table.appendField(field(QStringLiteral("value"), QStringLiteral("double"), 0.0));
    for (int column = 3; column < kColumns; ++column)
        table.appendField(field(QStringLiteral("c%1").arg(column), QStringLiteral("string"), QVariant()));
    device.tables.insert(TreeItemConfig::Master, &table);
    device.tableTypes.insert(TreeItemConfig::Master);

    ConfigurationItem top;
    auto* item = new ConfigurationItem(&top);
    item->setDefinition(&device);
    top.appendChild(item);
    item->initParams(ExtQVariant());
    item->initTables(ExtQVariant());
    DeviceTableModel* model = item->tableModel(TreeItemConfig::Master);

    Counter proxy;
    proxy.setSourceModel(model);
    DeviceTableView view;
    view.setModel(&proxy);
    view.resize(1000, 600);

    QApplication::clipboard()->setText(block(rows));
    // An empty table has no current cell to paste at: start from one row.
    model->insertRows(0, 1);
    report("paste, table grows", paste(model, view, proxy));
    report("paste over existing rows", paste(model, view, proxy));
    return 0;
}
