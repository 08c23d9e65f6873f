/*
 * Drives a real, shown list view over a notifications model and checks its set-up, its
 * double-click slot, its refresh action and its group icons. The fixture fills the model's public
 * list, rebuilds the groups and attaches the view, so each test starts with two expanded groups.
 * Double clicks travel from the viewport through the view's slot to the model's highlight signal,
 * which a spy records. Changing the list does not touch the rows by itself: a rebuild or a refresh
 * has to follow before rows are read.
 */
#include "BaseTreeView.h"
#include "NotificationsListView.h"

#include "models/NotificationsListModel.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QSignalSpy>
#include <QTest>

namespace {

class NotificationsListViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The first two notices share a node and form group 0; the third has no node and becomes
        // group 1. That is why the tests count two rows for three notices.
        model.notifications = {
            ValidationNotice("Address is used twice.").setNode("/plc/dev").setSubobject("tags|T1").setParam("address"),
            ValidationNotice("Table data is invalid.").setNode("/plc/dev"),
            ValidationNotice("Template %1 not found.").setLevel(2),
        };
        model.rebuild();
        view.setModel(&model);
        view.resize(500, 300);
        view.expandAll();
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    }

    void doubleClick(const QModelIndex& index)
    {
        ASSERT_TRUE(index.isValid());
        const QPoint at = view.visualRect(index).center();
        // QAbstractItemView treats a double click on an index other than the last pressed one as a
        // plain press, so a single click has to come first.
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, at);
    }

    NotificationsListModel model;
    NotificationsListView view;
};

TEST_F(NotificationsListViewTest, Construction)
{
    EXPECT_TRUE(view.isHeaderHidden());
    EXPECT_TRUE(view.alternatingRowColors());
    EXPECT_EQ(view.contextMenuPolicy(), Qt::ActionsContextMenu);
    ASSERT_EQ(view.actions().size(), 1);
    EXPECT_EQ(view.actions().at(0)->text(), QStringLiteral("Refresh"));
    EXPECT_EQ(view.styleSheet(), BaseTreeView::branchStyleSheet());
    EXPECT_TRUE(view.styleSheet().contains("stylesheet-vline.png"));
}

TEST_F(NotificationsListViewTest, DoubleClickOnFindingHighlightsOnGroupNothing)
{
    QSignalSpy highlight(&model, &NotificationsListModel::highlight);
    const QModelIndex group = model.index(0, 0);
    doubleClick(group);
    EXPECT_EQ(highlight.count(), 0);

    // QTreeView by default toggles a branch on double click, so the group may now be collapsed,
    // and its child would then have no visible rectangle to click.
    view.expandAll();
    doubleClick(model.index(0, 0, group));
    ASSERT_EQ(highlight.count(), 1);
    EXPECT_EQ(highlight.at(0), (QList<QVariant>{"/plc/dev", "tags|T1", "address"}));

    // The slot itself, on the finding without a place.
    view.dblClicked(model.index(0, 0, model.index(1, 0)));
    ASSERT_EQ(highlight.count(), 2);
    EXPECT_EQ(highlight.at(1), (QList<QVariant>{"", "", ""}));
    // An invalid index and a group row both leave the count at 2.
    view.dblClicked(QModelIndex());
    view.dblClicked(model.index(1, 0));
    EXPECT_EQ(highlight.count(), 2);
}

TEST_F(NotificationsListViewTest, RefreshRegroupsWithoutValidating)
{
    ASSERT_EQ(model.rowCount(), 2);
    // What the owner handed over is regrouped as it stands now.
    model.notifications.append(ValidationNotice("Something new"));
    // Still two rows: appending to the list alone regroups nothing until the action is triggered.
    EXPECT_EQ(model.rowCount(), 2);
    view.refreshAction()->trigger();
    ASSERT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.index(2, 0).data().toString(), QStringLiteral("Something new"));
    model.notifications.clear();
    view.refresh();
    EXPECT_EQ(model.rowCount(), 0);

    NotificationsListView empty;
    empty.refresh(); // no model: nothing to do
}

TEST_F(NotificationsListViewTest, GroupIconsArePaintedFromTheResources)
{
    // The position in this array is the level: level 2 has to show Warning-64.png.
    const char* const names[] = {"Information-64.png", "Question-64.png", "Warning-64.png", "Important-64.png"};
    for (int level = 0; level < 4; ++level) {
        const QString path = QStringLiteral(":/SCADA/Resources/") + QLatin1String(names[level]);
        ASSERT_TRUE(QFile::exists(path)) << names[level];
        const QImage image(path);
        EXPECT_EQ(image.size(), QSize(64, 64)) << names[level];
        model.notifications = {ValidationNotice("x").setLevel(level)};
        model.rebuild();
        const QIcon icon = model.index(0, 0).data(Qt::DecorationRole).value<QIcon>();
        // QImage equality also compares formats, so both sides are brought to the same one first.
        EXPECT_EQ(icon.pixmap(64, 64).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied),
                  image.convertToFormat(QImage::Format_ARGB32_Premultiplied))
            << names[level];
    }
}

} // namespace
