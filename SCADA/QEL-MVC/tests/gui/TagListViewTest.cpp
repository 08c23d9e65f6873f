/*
 * Fills a tag list model with six rows that differ in table id, mark and manual value, shows it in
 * a real table view and grabs the view into an image. The image is saved beside the test program
 * and then sampled, one pixel per row, to compare the painted background with the mark. The order
 * of rows[] ties everything together: the model row, the mark set on it and the expected colour
 * share one index.
 */
#include "../ListTestHelpers.h"

#include <models/TagListModel.h>
#include <models/UniqueIdPool.h>

#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QImage>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The live tag table as the panel shows it: one row per mark, the table ids
// 1 and 2 in the text colour, hexadecimal values; saved as a PNG for a
// person to look at, and the cell backgrounds checked in the picture.
TEST(TagListView, ScreenshotOfTheLiveTable)
{
    UniqueIdPool pool;
    TagListModel model(true, &pool);
    DeviceTable& table = *model.deviceTable();
    const struct
    {
        const char* signal;
        int tableId;
        int mark; // a setData role, 0 for none
        const char* value;
        const char* manual;
    } rows[] = {
        {"plain", 0, 0, "26", ""},
        {"persistent", 1, TagListModel::TogglePersistentRole, "255", "7"},
        {"impulse", 2, TagListModel::ToggleImpulseRole, "1", "1"},
        {"random", 1, TagListModel::MarkRandomRole, "1.5", ""},
        {"random2", 2, TagListModel::MarkRandomRole, "-3", ""},
        {"output", 2, 0, "4096", "12"},
    };
    for (const auto& r : rows) {
        const DeviceTableRowPtr row = listtest::addRow(
            table, {{"id_device", "/plc1/p/i1/d1%table-master"}, {"id_signal", r.signal}, {"tagsync_value", r.value}});
        row->ownAccessMode = r.tableId;
    }
    model.setColumns({QStringLiteral("tagsync_value")});
    model.setIntViewType(1);
    for (int i = 0; i < int(std::size(rows)); ++i) {
        const QModelIndex manual = model.index(i, TagListModel::ManualValueColumn);
        // Rows with mark 0 skip this call and keep the plain background, although "output" has
        // both a table id and a manual value.
        if (rows[i].mark)
            model.setData(manual, QVariant(), rows[i].mark);
        model.setData(manual, QString::fromLatin1(rows[i].manual));
    }

    QTableView view;
    view.setModel(&model);
    for (const char* hidden : {"type", "comment", "addr_slave", "tagsync_type", "tagsync_status", "tagsync_time",
                               "protocol_104_type", "protocol_104_quality", "protocol_104_time", "protocol_104_value",
                               "rw_mode", "linear_a", "linear_b", "force_type", "is_persistent", "has_archive"})
        view.setColumnHidden(table.columnIndex(QString::fromLatin1(hidden)), true);
    view.setFocusPolicy(Qt::NoFocus);
    view.resize(900, 240);
    view.show();
    // The grab needs a laid-out view, so the test stops here if the window does not show up.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.resizeColumnsToContents();

    const QImage shot = view.grab().toImage();
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/TagListLive.png");
    // A picture left by an earlier run would satisfy the size check below, so it goes first.
    QFile::remove(path);
    ASSERT_TRUE(shot.save(path));
    EXPECT_GT(QFileInfo(path).size(), 0);

    // Backgrounds by mark, sampled at the left edge of the signal name cell.
    const QColor none = view.palette().color(QPalette::Base);
    const QColor expected[] = {none, QColor(Qt::yellow), QColor(Qt::green), QColor(Qt::lightGray),
                               QColor(Qt::lightGray), none};
    // visualRect() answers in viewport coordinates, while the grab covers the whole view with its
    // headers. Adding the viewport's offset turns one into the other.
    const QPoint origin = view.viewport()->mapTo(&view, QPoint(0, 0));
    for (int i = 0; i < int(std::size(rows)); ++i) {
        SCOPED_TRACE(rows[i].signal);
        const QRect cellRect = view.visualRect(model.index(i, table.columnIndex(QStringLiteral("id_signal"))));
        const QPoint probe = origin + QPoint(cellRect.right() - 2, cellRect.center().y());
        // The image is stored in device pixels: at a ratio of 2 the logical point (100, 50) is
        // pixel (200, 100).
        const QColor seen = shot.pixelColor(probe * shot.devicePixelRatio());
        EXPECT_EQ(seen.name(), expected[i].name());
    }
    // Integer view type 1 shows hexadecimal: 26 is 1 * 16 + 10, hence 0x1a.
    EXPECT_EQ(model.data(model.index(0, table.columnIndex(QStringLiteral("tagsync_value")))).toString(),
              QStringLiteral("0x1a"));
}

} // namespace
