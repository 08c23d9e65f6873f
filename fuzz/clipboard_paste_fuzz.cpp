// Arbitrary clipboard bytes pasted into the live tag table (the tag list
// behind its filter proxy, a column hidden), from one cell or over a
// selected block; then copied out again and written as a report.
#include "CustomProxy.h"
#include "TableViewCSV.h"

#include <models/TagListModel.h>
#include <models/UniqueIdPool.h>
#include <tables/DeviceTable.h>
#include <tables/DeviceTableRow.h>
#include <TableClipboardText.h>

#include <ExtQVariant.h>

#include <QApplication>
#include <QClipboard>
#include <QItemSelectionModel>

#include <cstdint>
#include <cstdlib>

#include "QtLeakSuppressions.h"

namespace {

const int kTags = 5;

// The paste's trace would flood the output.
void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

struct Setup
{
    Setup()
    {
        qInstallMessageHandler(quiet);
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "clipboard_paste_fuzz";
        static char* argv[] = {name, nullptr};
        app = new QApplication(argc, argv);
        tags = new TagListModel(true, &pool);
        for (int i = 0; i < kTags; ++i) {
            DeviceTableRowPtr row = tags->deviceTable()->insertRow(-1);
            row->setValueByName(QStringLiteral("id_device"), ExtQVariant(QStringLiteral("dev%1").arg(i % 2)));
            row->setValueByName(QStringLiteral("id_signal"), ExtQVariant(QStringLiteral("s%1").arg(i)));
        }
        tags->resetModel();
        proxy.setSourceModel(tags);
        // Rows of dev0 and the signal s3 pass: four of five.
        proxy.addFilter(QStringLiteral("DEV0"), QString());
        proxy.addFilter(QString(), QStringLiteral("s3"));
        tags->allDataChanged();
        view = new TableViewCSV;
        view->setModel(&proxy);
        view->setColumnHidden(TagListModel::ManualValueColumn + 1, true);
    }
    QApplication* app = nullptr;
    UniqueIdPool pool;
    TagListModel* tags = nullptr;
    CustomProxy proxy;
    TableViewCSV* view = nullptr;
};

void check(bool condition)
{
    if (!condition)
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Setup setup;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), int(size));
    TableViewCSV& view = *setup.view;
    CustomProxy& proxy = setup.proxy;
    check(proxy.rowCount() == 4);

    // The first byte picks a row and a column about the manual value column,
    // the second whether a 2x2 block is selected.
    const int row = size ? data[0] % proxy.rowCount() : 0;
    const int column = TagListModel::ManualValueColumn - 1 + (size ? (data[0] / 4) % 4 : 0);
    QItemSelectionModel* selection = view.selectionModel();
    selection->setCurrentIndex(proxy.index(row, column), QItemSelectionModel::ClearAndSelect);
    if (size > 1 && data[1] % 2 == 1 && row + 1 < proxy.rowCount())
        selection->select(QItemSelection(proxy.index(row, column), proxy.index(row + 1, column + 1)),
                          QItemSelectionModel::Select);

    QApplication::clipboard()->setText(text);
    view.pasteClipboard();

    // The tag list never grows and pastes touch only the manual values.
    check(setup.tags->rowCount() == kTags);
    for (int i = 0; i < kTags; ++i)
        check(setup.tags->index(i, 3).data().toString() == QStringLiteral("s%1").arg(i));
    const ClipboardGrid pasted = parseClipboardGrid(text);
    const QVector<QVector<QModelIndex>> grid = view.selectionGrid();
    check(grid.size() <= pasted.rowCount() || selection->selectedIndexes().size() > 1);
    for (const auto& line : grid)
        for (const QModelIndex& index : line)
            check(!index.isValid() || !view.isColumnHidden(index.column()));

    view.copySelection();
    const ClipboardGrid copied = parseClipboardGrid(QApplication::clipboard()->text());
    check(copied.rowCount() <= std::max(1, int(grid.size())));

    // A pasted text cannot hold a line feed, so each row stays one line.
    const QByteArray report = tableReportCsv(proxy, QVector<bool>(proxy.columnCount()));
    check(report.count("\r\n") == proxy.rowCount() + 1);

    // The next input starts from no manual values.
    for (int i = 0; i < kTags; ++i)
        setup.tags->setData(setup.tags->index(i, TagListModel::ManualValueColumn), QVariant(), Qt::EditRole);
    return 0;
}
