/*
 * Drives a DeviceTableView through its public slots, key presses and mouse clicks, and checks the
 * result in the model's cells, the selection, the current index and the emitted signals. Each test
 * starts from a fresh TableViewTest fixture, fills it with addRows (r0, r1, ...), sets a current
 * cell or a block, and then runs one command. Signal spies are created after that preparation
 * where exact counts matter, so only the command's own signals are counted. Space toggling, row
 * moves and scattered removal run as parameterised suites whose tables hold the starting state and
 * the expected outcome.
 */
#include "DeviceTableViewTestSupport.h"

#include "TableDelegate.h"

#include <QClipboard>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QToolBar>

namespace {

// ---- Space over check boxes ------------------------------------------------------

struct SpaceCase
{
    // Serves both as the suffix of the generated test name and as the text printed on failure, so
    // it must be unique within the suite and hold only characters valid in an identifier.
    const char* name;
    // State of row 0 before the key press. Row 1 is checked in every case and row 2 keeps its
    // unchecked default, so the rows start out mixed unless a case expects otherwise.
    bool firstChecked;
    Qt::KeyboardModifiers modifiers;
    bool select; // select rows 0..2 of "enabled", row 0 current
    QList<bool> expected;
    // Expected number of dataChanged signals; a negative number skips that check, and 0 demands
    // that nothing was written.
    int bulkChanges;
};

// GoogleTest finds this overload by argument lookup and prints the case name; without it a failure
// would show the raw bytes of the struct.
void PrintTo(const SpaceCase& c, std::ostream* out)
{
    *out << c.name;
}

class SpaceToggle : public TableViewTest, public ::testing::WithParamInterface<SpaceCase>
{
};

// With row 0 unchecked the rows start as false, true, false. Space must give all three the
// opposite of the first cell, true, and not flip each cell by itself, which would give true,
// false, true.
TEST_P(SpaceToggle, FirstSelectedCellDecides)
{
    const SpaceCase& c = GetParam();
    addRows(3);
    ASSERT_TRUE(model->setData(at(0, Enabled), c.firstChecked ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole));
    ASSERT_TRUE(model->setData(at(1, Enabled), Qt::Checked, Qt::CheckStateRole));
    if (c.select)
        selectBlock(0, Enabled, 2, Enabled);
    // Created after the check states are set, because those setData calls would otherwise be
    // counted too.
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    QTest::keyClick(view.get(), Qt::Key_Space, c.modifiers);
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(raw(row, Enabled).toBool(), c.expected.at(row)) << row;
    // A bulk toggle of three rows counts as one dataChanged, so a change that wrote the cells one
    // signal at a time would fail here even with the right values.
    if (c.bulkChanges >= 0) {
        EXPECT_EQ(changed.count(), c.bulkChanges);
    }
}

// Ctrl+Shift+Space goes to the item view, which toggles the current cell
// only; without a selection (and without a current cell) nothing happens.
INSTANTIATE_TEST_SUITE_P(
    Cases, SpaceToggle,
    ::testing::Values(SpaceCase{"UncheckedFirstChecksAll", false, Qt::NoModifier, true, {true, true, true}, 1},
                      SpaceCase{"CheckedFirstUnchecksAll", true, Qt::NoModifier, true, {false, false, false}, 1},
                      SpaceCase{"ShiftStillToggles", true, Qt::ShiftModifier, true, {false, false, false}, 1},
                      SpaceCase{"CtrlStillToggles", false, Qt::ControlModifier, true, {true, true, true}, 1},
                      SpaceCase{"CtrlShiftLeftToView", false, Qt::ControlModifier | Qt::ShiftModifier, true,
                                {true, true, false}, -1},
                      SpaceCase{"NoSelectionLeftToView", false, Qt::NoModifier, false, {false, true, false}, 0}),
    [](const ::testing::TestParamInfo<SpaceCase>& info) { return std::string(info.param.name); });

// ---- row moves -------------------------------------------------------------------------

struct MoveCase
{
    const char* name;
    int firstRow;
    int lastRow;
    // Negative moves up; other values move down.
    int direction;
    QStringList order;
    // Rows selected after the move, in ascending order because the test sorts what it finds.
    QList<int> selectedRows;
};

void PrintTo(const MoveCase& c, std::ostream* out)
{
    *out << c.name;
}

class MoveRows : public TableViewTest, public ::testing::WithParamInterface<MoveCase>
{
};

// The selection has to travel with the moved rows, so that repeating the command moves the same
// block again. At an edge both the order and the selection stay as they were, also when only one
// end of the block touches that edge.
TEST_P(MoveRows, MovesBlockOrNothingAtTheEdge)
{
    const MoveCase& c = GetParam();
    addRows(5);
    selectBlock(c.firstRow, Comment, c.lastRow, Comment);
    if (c.direction < 0)
        view->moveUp();
    else
        view->moveDown();
    EXPECT_EQ(names(), c.order);
    QList<int> selected;
    // Checks the column as well, since the selection must stay in the cells it was made in and not
    // grow to whole rows.
    for (const QModelIndex& index : view->selectionModel()->selectedIndexes()) {
        selected.append(index.row());
        EXPECT_EQ(index.column(), model->visibleColumn(Comment));
    }
    // The order of selectedIndexes follows how the selection was built, so it is sorted before
    // comparing.
    std::sort(selected.begin(), selected.end());
    EXPECT_EQ(selected, c.selectedRows);
}

// The untouched order after addRows(5), expected wherever a move has no room. UpBlock shows the
// other outcome: rows 2 and 3 go up by one, r1 drops below them, and the selection ends on rows 1
// and 2.
const QStringList kRows{"r0", "r1", "r2", "r3", "r4"};

INSTANTIATE_TEST_SUITE_P(
    Cases, MoveRows,
    ::testing::Values(MoveCase{"UpFromRowZero", 0, 0, -1, kRows, {0}},
                      MoveCase{"UpBlockTouchingRowZero", 0, 1, -1, kRows, {0, 1}},
                      MoveCase{"DownFromLastRow", 4, 4, 1, kRows, {4}},
                      MoveCase{"DownBlockTouchingLastRow", 3, 4, 1, kRows, {3, 4}},
                      MoveCase{"UpBlock", 2, 3, -1, {"r0", "r2", "r3", "r1", "r4"}, {1, 2}},
                      MoveCase{"DownBlock", 1, 2, 1, {"r0", "r3", "r1", "r2", "r4"}, {2, 3}}),
    [](const ::testing::TestParamInfo<MoveCase>& info) { return std::string(info.param.name); });

// Sends real key events, so it covers the way from shortcut to action, which the tests calling the
// slots directly bypass.
TEST_F(TableViewTest, ShortcutsReachTheActions)
{
    addRows(3);
    view->show();
    view->setFocus();
    // Shortcuts are delivered only in the active window, so the key presses below would be lost
    // before activation.
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    selectBlock(1, Name, 1, Name);
    QTest::keyClick(view.get(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(names(), (QStringList{"r1", "r0", "r2"}));
    // The row moved up by the previous key is still the selected one, so this brings r1 back from
    // row 0 to row 1 and restores the order.
    QTest::keyClick(view.get(), Qt::Key_W, Qt::ControlModifier);
    EXPECT_EQ(names(), (QStringList{"r0", "r1", "r2"}));
    QTest::keyClick(view.get(), Qt::Key_Insert);
    // The current cell is again in row 1, so the new unnamed row lands at row 2 and takes over the
    // current cell.
    EXPECT_EQ(names(), (QStringList{"r0", "r1", "", "r2"}));
    EXPECT_EQ(view->currentIndex(), at(2, Name));
}

// ---- row removal -------------------------------------------------------------------------

TEST_F(TableViewTest, ConsecutiveRowsGoInOneRemoveRowsCall)
{
    addRows(6);
    // Spans several columns, so each row is selected through more than one cell and must still be
    // removed only once.
    selectBlock(1, Name, 3, Comment);
    QSignalSpy removing(model, &QAbstractItemModel::rowsAboutToBeRemoved);
    view->removeRow();
    // The arguments of rowsAboutToBeRemoved are parent, first and last, so entries 1 and 2 hold
    // the inclusive range 1 to 3.
    ASSERT_EQ(removing.count(), 1);
    EXPECT_EQ(removing.at(0).at(1).toInt(), 1);
    EXPECT_EQ(removing.at(0).at(2).toInt(), 3);
    EXPECT_EQ(names(), (QStringList{"r0", "r4", "r5"}));
}

struct RemovalCase
{
    const char* name;
    // The rows must not be adjacent, because the test expects one removal signal for each entry.
    QList<int> rows;  // selected one after the other, in this order
    int column;
    QStringList remaining;
    // Row number in the shortened table, not the old one: removing rows 1 and 4 of five leaves
    // rows 0 to 2, and the current cell ends on row 2.
    int currentRow;   // after the removal
};

void PrintTo(const RemovalCase& c, std::ostream* out)
{
    *out << c.name;
}

class RemoveScattered : public TableViewTest, public ::testing::WithParamInterface<RemovalCase>
{
};

// Each case removes row 0 or the last row together with an inner row. The current cell must end at
// the edge that was removed, in the column of the selection, whichever row was selected first.
TEST_P(RemoveScattered, CurrentCellFollowsTheEdgeRemoved)
{
    const RemovalCase& c = GetParam();
    addRows(5);
    view->selectionModel()->clearSelection();
    // Select adds to the selection without moving the current index, so the selected rows alone
    // determine what is removed.
    for (int row : c.rows)
        view->selectionModel()->select(at(row, c.column), QItemSelectionModel::Select);
    QSignalSpy removing(model, &QAbstractItemModel::rowsAboutToBeRemoved);
    view->removeRow();
    EXPECT_EQ(removing.count(), c.rows.size()) << "one row at a time";
    EXPECT_EQ(names(), c.remaining);
    EXPECT_EQ(view->currentIndex().row(), c.currentRow);
    EXPECT_EQ(view->currentIndex().column(), model->visibleColumn(c.column));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RemoveScattered,
    ::testing::Values(RemovalCase{"RowZeroRemoved", {0, 2}, Comment, {"r1", "r3", "r4"}, 0},
                      RemovalCase{"RowZeroRemovedOtherOrder", {3, 0}, Value, {"r1", "r2", "r4"}, 0},
                      RemovalCase{"LastRowRemoved", {1, 4}, Value, {"r0", "r2", "r3"}, 2},
                      RemovalCase{"LastRowRemovedOtherOrder", {4, 2}, N, {"r0", "r1", "r3"}, 2}),
    [](const ::testing::TestParamInfo<RemovalCase>& info) { return std::string(info.param.name); });

TEST_F(TableViewTest, RemoveWithoutSelectionDoesNothing)
{
    addRows(2);
    view->selectionModel()->clearSelection();
    view->removeRow();
    EXPECT_EQ(model->rowCount(), 2);
}

// ---- row insertion --------------------------------------------------------------------------

TEST_F(TableViewTest, InsertGoesBelowCurrentAndSelectsTheNewCell)
{
    addRows(3);
    setCurrent(1, Comment);
    // The new row goes to row 2, below the current row 1, and pushes r2 down to row 3. Its name is
    // empty because inserting fills in no name.
    view->insertRow();
    ASSERT_EQ(model->rowCount(), 4);
    EXPECT_EQ(names(), (QStringList{"r0", "r1", "", "r2"}));
    EXPECT_EQ(view->currentIndex(), at(2, Comment));
    // The old selection must be gone, or a following command would act on the row above as well.
    EXPECT_EQ(view->selectionModel()->selectedIndexes(), QModelIndexList{at(2, Comment)});
}

TEST_F(TableViewTest, InsertIntoEmptyTableStartsInColumnZero)
{
    // There is no current cell to take a row or column from, so the new row becomes row 0 and the
    // current cell falls back to column 0.
    view->insertRow();
    ASSERT_EQ(model->rowCount(), 1);
    EXPECT_EQ(view->currentIndex(), model->index(0, 0));
}

// ---- columns ----------------------------------------------------------------------------------

TEST_F(TableViewTest, ShowAllColumnsKeepsSettingsColumnsHidden)
{
    addRows(2);
    // Enumerators such as Settings number the fields of the definition, while the view counts
    // model columns, so visibleColumn translates between them.
    const int settings = model->visibleColumn(Settings);
    EXPECT_TRUE(view->isColumnHidden(settings)) << "hidden by setModel";
    selectBlock(0, N, 1, Value);
    view->hideSelectedCols();
    EXPECT_TRUE(view->isColumnHidden(model->visibleColumn(N)));
    EXPECT_TRUE(view->isColumnHidden(model->visibleColumn(Value)));
    view->showAllCols();
    // Checks every column, so it catches both a column left hidden and the settings column being
    // shown by mistake.
    for (int column = 0; column < model->columnCount(); ++column)
        EXPECT_EQ(view->isColumnHidden(column), column == settings) << column;
}

TEST_F(TableViewTest, HiddenColumnsAreRememberedPerTableKind)
{
    const int settings = model->visibleColumn(Settings);
    // A key never saved shows all but the settings columns.
    view->hideColumn(model->visibleColumn(Comment));
    // Comment was hidden by hand just before, so finding it visible again shows that restoring
    // replaces the current state and does not merely add hidden columns.
    view->restoreHiddenColumns();
    for (int column = 0; column < model->columnCount(); ++column)
        EXPECT_EQ(view->isColumnHidden(column), column == settings) << column;

    view->hideColumn(model->visibleColumn(Value));
    view->saveHiddenColumns();
    // Makes Value visible first; otherwise the check below would pass even if restoring did
    // nothing.
    view->showAllCols();
    view->restoreHiddenColumns();
    EXPECT_TRUE(view->isColumnHidden(model->visibleColumn(Value)));
    EXPECT_TRUE(view->isColumnHidden(settings));
    EXPECT_FALSE(view->isColumnHidden(model->visibleColumn(Comment)));

    // Saving replaces what the key held.
    view->showAllCols();
    view->saveHiddenColumns();
    // Hidden only after the save, so restoring must undo it. It would stay hidden if the earlier
    // saved entry for Value had survived.
    view->hideColumn(model->visibleColumn(Value));
    view->restoreHiddenColumns();
    EXPECT_FALSE(view->isColumnHidden(model->visibleColumn(Value)));
}

TEST_F(TableViewTest, SettingsColumnFoundWhenADeviceParameterHidesAnEarlierColumn)
{
    // The model leaves out a column hidden by a device parameter; the
    // settings column then sits one position further left than its field.
    TreeItemConfig* params = defs.make(0);
    // The parameter starts as false while the condition on field N asks for true, so N gets no
    // column in a model built from this definition.
    params->appendField(column("useN", false, [](TreeItemConfigField& f) { f.type = "checkbox"; }));
    item->definition()->paramsDefinition = params;
    item->initParams(ExtQVariant());
    table->fields[N].useCondition = UseCondition::fromList({"useN", "true"}, true);
    view->setModel(nullptr);
    // A second model is built because the fixture's model was set up before the condition was
    // added to the field.
    auto fresh = std::make_unique<DeviceTableModel>(item);
    fresh->setTableDefinition(table);
    // visibleColumn gives -1 for a field that has no column, which confirms the set-up before the
    // shifted position is tested.
    ASSERT_EQ(fresh->visibleColumn(N), -1);
    view->setModel(fresh.get());
    const int settings = fresh->visibleColumn(Settings);
    // Settings is field 5 and N, field 1, is left out, so the column is 4. Hiding by field number
    // would hide Fixed instead.
    ASSERT_EQ(settings, Settings - 1);
    for (int column = 0; column < fresh->columnCount(); ++column)
        EXPECT_EQ(view->isColumnHidden(column), column == settings) << column;
    // The view outlives this test body but the local model does not, so the view returns to the
    // fixture's model before the local one is destroyed.
    view->setModel(model);
}

// ---- navigation -------------------------------------------------------------------------------

TEST_F(TableViewTest, GotoBindingNeedsANodeWhileDoubleClickAlwaysEmits)
{
    addRows(2);
    // Only row 1 gets a binding; row 0 stays without one and serves as the case in which nothing
    // may be emitted.
    model->setData(at(1, DeviceId), "plc/dev2", RawValueRole);
    model->setData(at(1, TagId), "t7", RawValueRole);
    QSignalSpy highlight(view.get(), &DeviceTableView::highlight);
    QSignalSpy doubleClicked(view.get(), &DeviceTableView::doubleClicked);

    setCurrent(0, Name); // empty device_id: empty "node"
    view->goToBinding();
    EXPECT_EQ(highlight.count(), 0);
    setCurrent(1, Name);
    view->goToBinding();
    ASSERT_EQ(highlight.count(), 1);
    EXPECT_EQ(highlight.at(0).at(0).toString(), "plc/dev2");
    EXPECT_EQ(highlight.at(0).at(1).toString(), "t7");

    // Even an invalid index emits, with an empty first argument, unlike goToBinding on a row
    // without a node.
    view->doubleClickedIndex(QModelIndex()); // no map at all
    ASSERT_EQ(doubleClicked.count(), 1);
    EXPECT_EQ(doubleClicked.at(0).at(0).toString(), "");

    view->show();
    // Taken after show, because the position of the cell depends on the laid-out view.
    const QRect cell = view->visualRect(at(1, Name));
    // Qt handles a double click as a plain press unless the same cell was pressed before, so a
    // single click has to come first.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    ASSERT_EQ(doubleClicked.count(), 2);
    // The first argument is compared with the cell's own location data and the second with the row
    // name; the count of 2 includes the direct call above.
    EXPECT_EQ(doubleClicked.at(1).at(0).toString(), at(1, Name).data(RowLocationRole).toMap().value("node").toString());
    EXPECT_EQ(doubleClicked.at(1).at(1).toString(), "r1");
}

TEST_F(TableViewTest, GotoTemplateEmitsTheTemplateCell)
{
    addRows(1);
    setCurrent(0, Comment);
    QSignalSpy highlight(view.get(), &DeviceTableView::highlight);
    view->goToTemplate();
    const QVariantMap target = at(0, Comment).data(TemplateLocationRole).toMap();
    // Guards the comparison below: with no node in the map, two empty strings would match and
    // prove nothing.
    ASSERT_TRUE(target.contains("node"));
    ASSERT_EQ(highlight.count(), 1);
    EXPECT_EQ(highlight.at(0).at(0).toString(), target.value("node").toString());
    EXPECT_EQ(highlight.at(0).at(1).toString(), "r0");
    // The third argument is the field name from the definition, \"comment\", which follows the
    // node and the row name.
    EXPECT_EQ(highlight.at(0).at(2).toString(), "comment");
}

// The open editor of the view, if any.
QLineEdit* openEditor(const DeviceTableView& view)
{
    // Editors are children of the viewport. A closed one is hidden at once but deleted later by
    // the event loop, so it can still be found here and is skipped by its visibility.
    for (QLineEdit* editor : view.viewport()->findChildren<QLineEdit*>()) {
        if (editor->isVisible())
            return editor;
    }
    return nullptr;
}

// Runs for both the main and the keypad key. The current cell is in the middle row, so a step up
// or down would show.
TEST_F(TableViewTest, ReturnStartsEditingWithoutMovingTheCurrentCell)
{
    addRows(3);
    view->show();
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        setCurrent(1, Comment);
        QTest::keyClick(view.get(), key);
        QLineEdit* editor = openEditor(*view);
        // Must stop the test on failure, since the editor is dereferenced a few lines below.
        ASSERT_NE(editor, nullptr) << key;
        EXPECT_EQ(view->currentIndex(), at(1, Comment));
        // Closes the editor so that the second key starts from a view that is not editing.
        QTest::keyClick(editor, Qt::Key_Escape);
        EXPECT_EQ(openEditor(*view), nullptr);
    }
    // A read-only cell opens nothing, and neither does no current cell.
    setCurrent(1, Fixed);
    QTest::keyClick(view.get(), Qt::Key_Return);
    EXPECT_EQ(openEditor(*view), nullptr);
    view->selectionModel()->clearCurrentIndex();
    QTest::keyClick(view.get(), Qt::Key_Return);
    EXPECT_EQ(openEditor(*view), nullptr);
}

// Emits the delegate's signals directly, which tests the connections made by setTableDelegate
// without opening an editor. The next row keeps the column, and going right keeps the row.
TEST_F(TableViewTest, DelegateKeysMoveTheCurrentCell)
{
    addRows(3);
    TableDelegate delegate;
    view->setTableDelegate(&delegate);
    setCurrent(0, Name);
    emit delegate.goNextRow();
    EXPECT_EQ(view->currentIndex(), at(1, Name));
    emit delegate.rightPressed();
    EXPECT_EQ(view->currentIndex(), at(1, N));
    // The delegate is a local object and the view does not own it, so it is detached before it
    // goes out of scope.
    view->setItemDelegate(nullptr);
}

TEST_F(TableViewTest, CurrentCellSendsItsParameterInformation)
{
    addRows(2);
    // Set after the model was built, so the text has to be read from the definition when the
    // current cell changes.
    table->fields[Comment].desc = "free text";
    QSignalSpy info(view.get(), &DeviceTableView::setTableParamInfo);
    setCurrent(1, Comment);
    // Several signals for one move are accepted; only the last one, which decides what remains
    // shown, is compared.
    ASSERT_GE(info.count(), 1);
    EXPECT_EQ(info.last().at(0).toString(), "free text");
}

// ---- action states, undo ------------------------------------------------------------------------

TEST_F(TableViewTest, ActionStatesFollowTheCurrentCell)
{
    addRows(3);
    setCurrent(0, Name);
    // Called explicitly to start from a known state. Row 0 cannot move up, and a single selected
    // cell leaves nothing to fill into.
    view->updateActions();
    EXPECT_TRUE(action("Add")->isEnabled());
    EXPECT_TRUE(action("Remove")->isEnabled());
    EXPECT_FALSE(view->tableToolBar()->isHidden());
    EXPECT_FALSE(action("Move up")->isEnabled());
    EXPECT_TRUE(action("Move down")->isEnabled());
    EXPECT_FALSE(action("Fill values")->isEnabled());

    // Makes two cells of the last row selected, which enables filling and repeating and reverses
    // the two move actions.
    selectBlock(2, Name, 2, N);
    EXPECT_TRUE(action("Move up")->isEnabled()) << "updated through selectionChanged";
    EXPECT_FALSE(action("Move down")->isEnabled());
    EXPECT_TRUE(action("Fill values")->isEnabled());
    EXPECT_TRUE(action("Repeat values")->isEnabled());

    // Changing the definition emits no signal, so the actions keep their old state until
    // updateActions runs again.
    table->rowsEditable = false;
    view->updateActions();
    EXPECT_FALSE(action("Add")->isEnabled());
    EXPECT_FALSE(action("Remove")->isEnabled());
    EXPECT_TRUE(view->tableToolBar()->isHidden());

    // Select and Deselect follow check boxes in the selection.
    selectBlock(0, Name, 1, N);
    EXPECT_FALSE(action("Select")->isEnabled());
    // Reaches from Name to Enabled and so includes one check box column; the block before it ended
    // at N and had none.
    selectBlock(0, Name, 0, Enabled);
    view->selectionChanged();
    EXPECT_TRUE(action("Select")->isEnabled());
    EXPECT_TRUE(action("Deselect")->isEnabled());
}

TEST_F(TableViewTest, UndoAndRedoGoThroughTheModel)
{
    addRows(1);
    // Written through EditRole, as an editor would do, so that it enters the undo history.
    ASSERT_TRUE(model->setData(at(0, Comment), "edited", Qt::EditRole));
    setCurrent(0, Comment);
    EXPECT_TRUE(action("Undo")->isEnabled());
    view->makeUndo();
    // Only the edit is taken back, leaving the comment empty as it was when the row was created.
    EXPECT_EQ(text(0, Comment), "");
    EXPECT_TRUE(action("Redo")->isEnabled());
    view->makeRedo();
    EXPECT_EQ(text(0, Comment), "edited");
}

TEST_F(TableViewTest, ClearResetsWritableCellsInOneBulkChange)
{
    addRows(2);
    model->setData(at(0, Comment), "x", RawValueRole);
    model->setData(at(1, Value), 4.5, RawValueRole);
    // Covers the columns Value to Fixed in both rows, so writable, hidden and read-only cells are
    // mixed in one selection.
    selectBlock(0, Value, 1, Fixed);
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    view->clearSelected();
    EXPECT_EQ(changed.count(), 1);
    // Each cell returns to the default of its own field: 4.5 becomes 0.0, while the comment has no
    // default and becomes an invalid value, not an empty string.
    EXPECT_EQ(raw(1, Value).toDouble(), 0.0);
    EXPECT_FALSE(raw(0, Comment).isValid());
    EXPECT_EQ(text(0, Fixed), "keep");
}

TEST_F(TableViewTest, ContextMenuOrder)
{
    QStringList texts;
    // The text of an action may carry its shortcut after a tab. Only the part before it is
    // compared, so changing a shortcut does not break this test.
    for (QAction* a : view->actions())
        texts.append(a->isSeparator() ? QStringLiteral("-") : a->text().section('\t', 0, 0));
    EXPECT_EQ(texts, (QStringList{"Select", "Deselect", "Add", "Remove", "Clear", "Fill values", "Repeat values", "-",
                                  "Undo", "Redo", "-", "Move up", "Move down", "Reorder dependencies", "-",
                                  "Hide selected columns", "Show all columns", "Goto template", "Goto binding"}));
}

TEST_F(TableViewTest, CommandsWithoutAModelDoNothing)
{
    // Unlike the fixture's view, this one never gets a model, so each command has to return early
    // by itself. For most of them, getting through the call without a crash is the whole check.
    DeviceTableView empty;
    empty.updateActions();
    empty.insertRow();
    empty.removeRow();
    empty.clearSelected();
    empty.fillValues();
    empty.repeatValues();
    empty.moveUp();
    empty.moveDown();
    empty.makeUndo();
    empty.showAllCols();
    empty.saveHiddenColumns();
    empty.restoreHiddenColumns();
    empty.goToBinding();
    empty.pasteClipboard();
    empty.copySelection(true);
    EXPECT_EQ(QApplication::clipboard()->text(), "");
}

} // namespace
