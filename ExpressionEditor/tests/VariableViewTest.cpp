/*
 * Checks the value tree's context menu and its two actions against a small nested model. The menu
 * test opens a real popup and reads it from a queued callback, because the popup holds up the code
 * that opened it. The action test skips the menu, triggers the view's own actions and looks at
 * every index that has children.
 */
#include "VariableView.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QStandardItemModel>
#include <QTimer>

namespace {

// Texts of the context menu a right click at pos opens.
QStringList contextMenuTexts(VariableView &view, const QPoint &pos)
{
    QStringList texts;
    // Queued before the event is sent: the popup runs its own event loop inside sendEvent, and the
    // callback runs there. Capturing by reference works because texts and view are still in scope
    // then.
    QTimer::singleShot(0, &view, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        for (QAction *action : menu->actions())
            texts << action->text();
        // Ends the popup's loop; without it sendEvent would not return.
        menu->close();
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, pos, view.viewport()->mapToGlobal(pos));
    QApplication::sendEvent(view.viewport(), &event);
    return texts;
}

// struct a { b { c: int } ; d: array [0..1] of int }
void fillNested(QStandardItemModel &model)
{
    auto *a = new QStandardItem(QStringLiteral("a"));
    auto *b = new QStandardItem(QStringLiteral("b"));
    b->appendRow(new QStandardItem(QStringLiteral("c")));
    auto *d = new QStandardItem(QStringLiteral("d"));
    d->appendRow(new QStandardItem(QStringLiteral("[0]")));
    d->appendRow(new QStandardItem(QStringLiteral("[1]")));
    a->appendRow(b);
    a->appendRow(d);
    model.appendRow(a);
    model.appendRow(new QStandardItem(QStringLiteral("x")));
}

// Collects a parent before its descendants and skips leaves, whose expanded state means nothing.
// For fillNested that gives a, b, d.
void collectParents(const QAbstractItemModel &model, const QModelIndex &parent, QModelIndexList &out)
{
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const QModelIndex index = model.index(row, 0, parent);
        if (model.rowCount(index) > 0) {
            out << index;
            collectParents(model, index, out);
        }
    }
}

TEST(VariableViewTest, ContextMenuHasTheTwoActionsAlsoWhenEmpty)
{
    VariableView view;
    view.resize(300, 200);
    view.show();
    EXPECT_TRUE(view.alternatingRowColors());
    // No model is set yet, so the menu must not depend on an item under the cursor.
    EXPECT_EQ(contextMenuTexts(view, QPoint(10, 10)),
              (QStringList{"Collapse all", "Uncollapse all"}));

    QStandardItemModel model;
    fillNested(model);
    view.setModel(&model);
    EXPECT_EQ(contextMenuTexts(view, view.visualRect(model.index(0, 0)).center()),
              (QStringList{"Collapse all", "Uncollapse all"}));
}

TEST(VariableViewTest, ActionsExpandAndCollapseEveryLevel)
{
    VariableView view;
    QStandardItemModel model;
    fillNested(model);
    view.setModel(&model);
    QModelIndexList parents;
    collectParents(model, QModelIndex(), parents);
    ASSERT_EQ(parents.size(), 3);

    const QList<QAction *> actions = view.actions();
    ASSERT_EQ(actions.size(), 2);
    // The actions are taken by position, in menu order: 0 collapses, 1 expands. Expanding comes
    // first so that the later collapse has something to undo.
    actions[1]->trigger();
    for (const QModelIndex &index : parents)
        EXPECT_TRUE(view.isExpanded(index)) << index.data().toString().toStdString();
    actions[0]->trigger();
    for (const QModelIndex &index : parents)
        EXPECT_FALSE(view.isExpanded(index)) << index.data().toString().toStdString();
}

} // namespace
