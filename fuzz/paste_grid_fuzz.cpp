// Arbitrary clipboard bytes: the tab-separated grid reader, the value each
// pasted text gives a numeric or text cell, fill series over the first two
// cells, and a paste through the device table view into a small table.
#include "DeviceTableView.h"
#include "TableBlockValues.h"
#include "TableClipboardText.h"

#include "models/ItemDataRoles.h"

#include <QClipboard>
#include <QItemSelectionModel>
#include <QStandardItemModel>

#include <cstdint>
#include <cstdlib>

#include "FuzzWidgetApp.h"
#include "QtLeakSuppressions.h"

namespace {

const int kRows = 3;
const int kColumns = 4;

struct Setup
{
    Setup()
    {
        app = startFuzzWidgetApp("paste_grid_fuzz");
        view = new DeviceTableView;
        view->setModel(&model);
    }
    QApplication* app = nullptr;
    QStandardItemModel model;
    DeviceTableView* view = nullptr;
};

void check(bool condition)
{
    if (!condition)
        abort();
}

// A text cell, an integer, a double and a cell that cannot be edited.
void resetModel(QStandardItemModel& model, bool rowsMayBeAdded)
{
    model.clear();
    model.setColumnCount(kColumns);
    for (int row = 0; row < kRows; ++row) {
        QList<QStandardItem*> items;
        for (int column = 0; column < kColumns; ++column) {
            auto* item = new QStandardItem;
            item->setData(rowsMayBeAdded, CanInsertRowsRole);
            items.append(item);
        }
        items[0]->setData(QStringLiteral("t%1").arg(row), RawValueRole);
        items[1]->setData(row, RawValueRole);
        items[2]->setData(row + 0.5, RawValueRole);
        items[3]->setData(QStringLiteral("fixed"), RawValueRole);
        items[3]->setEditable(false);
        model.appendRow(items);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Setup setup;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), int(size));

    const ClipboardGrid grid = parseClipboardGrid(text);
    check(grid.rowCount() >= 1);
    for (const QStringList& row : grid.rows)
        check(row.size() >= 1 && row.size() <= grid.columnCount);
    const ClipboardGrid again = parseClipboardGrid(formatClipboardGrid(grid.rows));
    check(again.rowCount() <= grid.rowCount());

    int cells = 0;
    for (int row = 0; row < grid.rowCount() && cells < 64; ++row) {
        for (int column = 0; column < grid.columnCount && cells < 64; ++column, ++cells) {
            const QString cell = grid.cell(row, column);
            check(pastedCellValue(cell, QStringLiteral("x")) == QVariant(cell));
            const QVariant integer = pastedCellValue(cell, 1);
            check(!integer.isValid() || integer.canConvert<double>());
            pastedCellValue(cell, 1.5);
            pastedCellValue(cell, QVariant(), QStringLiteral("int"));
        }
    }
    const FillSeries series(grid.cell(0, 0), grid.cell(grid.rowCount() > 1 ? 1 : 0, 0));
    for (int n = 2; n < 6; ++n)
        series.valueAt(n);

    // Paste from a current cell the first byte picks; odd sizes let rows be added.
    resetModel(setup.model, size % 2 == 1);
    const int start = size ? data[0] % (kRows * kColumns) : 0;
    setup.view->selectionModel()->setCurrentIndex(setup.model.index(start / kColumns, start % kColumns),
                                                  QItemSelectionModel::ClearAndSelect);
    QApplication::clipboard()->setText(text);
    setup.view->pasteClipboard();
    check(setup.model.rowCount() <= kRows + grid.rowCount());
    check(setup.model.index(0, 3).data(RawValueRole) == QVariant(QStringLiteral("fixed")));
    return 0;
}
