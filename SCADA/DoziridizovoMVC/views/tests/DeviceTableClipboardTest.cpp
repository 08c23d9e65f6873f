/*
 * Checks how DeviceTableView copies cells to the clipboard as tab-separated text, pastes such text
 * back, and fills or repeats values down a selection. Tests add rows through the TableViewTest
 * fixture, select a block or set a current cell, run the action by key or direct call, then
 * compare the clipboard text or the raw cell values. Tables of parameters cover the cases that
 * differ only in their values. Two tests put a counting proxy between view and model to show that
 * a paste of any tested size reaches the model as a single bulk change.
 */
#include "DeviceTableViewTestSupport.h"

#include <QClipboard>
#include <QIdentityProxyModel>
#include <QSignalSpy>
#include <QTest>

namespace {

// The clipboard is shared by the whole application and outlives a test, so each test that pastes
// first sets or clears it.
QString clipboardText()
{
    return QApplication::clipboard()->text();
}

void setClipboard(const QString& text)
{
    QApplication::clipboard()->setText(text);
}

// ---- copy ------------------------------------------------------------------------------

class Copy : public TableViewTest
{
public:
    // The selection covers two rows of the columns name, n and value. "stale" is put on the
    // clipboard so that a copy that does nothing cannot pass for one that worked.
    void SetUp() override
    {
        TableViewTest::SetUp();
        addRows(2);
        model->setData(at(0, Value), 1.5, RawValueRole);
        model->setData(at(1, Value), 2.25, RawValueRole);
        selectBlock(0, Name, 1, Value);
        setClipboard("stale");
    }
};

TEST_F(Copy, TwoByThreeBlockWithDecimalCommaAndCrLf)
{
    QTest::keyClick(view.get(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clipboardText(), "r0\t0\t1,5\r\nr1\t1\t2,25\r\n");
}

TEST_F(Copy, CtrlShiftCAddsTheColumnTitles)
{
    QTest::keyClick(view.get(), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(clipboardText(), "name\tn\tvalue\r\nr0\t0\t1,5\r\nr1\t1\t2,25\r\n");
}

TEST_F(Copy, CtrlInsertCopiesWithoutTitles)
{
    QTest::keyClick(view.get(), Qt::Key_Insert, Qt::ControlModifier);
    EXPECT_EQ(clipboardText(), "r0\t0\t1,5\r\nr1\t1\t2,25\r\n");
}

// hideColumn() counts model columns, so the field is first translated with visibleColumn(). The
// hidden n is missing from the title line as well as from the rows.
TEST_F(Copy, HiddenColumnInsideTheBlockIsLeftOut)
{
    view->hideColumn(model->visibleColumn(N));
    view->copySelection(true);
    EXPECT_EQ(clipboardText(), "name\tvalue\r\nr0\t1,5\r\nr1\t2,25\r\n");
}

// Titles are asked for here, yet without a selection not even the title line is written, and the
// old text is replaced by an empty one.
TEST_F(Copy, EmptySelectionClearsTheClipboard)
{
    view->selectionModel()->clearSelection();
    view->copySelection(true);
    EXPECT_EQ(clipboardText(), "");
}

// A check box is copied as 0 or 1: row 0 keeps its unchecked default, and row 1 was just checked.
TEST_F(Copy, CheckBoxAndIntegerCellsCopyTheirStoredValue)
{
    model->setData(at(1, Enabled), Qt::Checked, Qt::CheckStateRole);
    selectBlock(0, N, 1, Enabled);
    view->copySelection(false);
    EXPECT_EQ(clipboardText(), "0\t1,5\t0\r\n1\t2,25\t1\r\n");
}

// ---- paste ---------------------------------------------------------------------------------

TEST_F(TableViewTest, PasteGridFromTheCurrentCell)
{
    addRows(3);
    setCurrent(0, Name);
    // One current cell serves as the top left corner, and the grid of 2 rows by 3 columns spreads
    // from there. The closing CR LF adds no empty third row, so "r2" keeps its name.
    setClipboard("a\t5\t1,25\r\nb\t6\t2\r\n");
    QTest::keyClick(view.get(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(names(), (QStringList{"a", "b", "r2"}));
    EXPECT_EQ(raw(0, N), QVariant(5));
    EXPECT_EQ(raw(1, N), QVariant(6));
    EXPECT_EQ(raw(0, Value), QVariant(1.25));
    EXPECT_EQ(raw(1, Value), QVariant(2.0));
    // The pasted block stays selected.
    EXPECT_EQ(view->selectionModel()->selectedIndexes().size(), 6);
}

TEST_F(TableViewTest, ShiftInsertPastes)
{
    addRows(1);
    setCurrent(0, Comment);
    setClipboard("note");
    QTest::keyClick(view.get(), Qt::Key_Insert, Qt::ShiftModifier);
    EXPECT_EQ(text(0, Comment), "note");
}

// The block is as wide as the grid, three columns from name on: name, n and value. Skipping the
// hidden n leaves two targets, so "x" goes to name, "7,5" to value, and "z" has no cell left. The
// block does not grow to reach the check box column.
TEST_F(TableViewTest, PasteWithHiddenColumnLosesTheLastCells)
{
    addRows(1);
    view->hideColumn(model->visibleColumn(N));
    setCurrent(0, Name);
    setClipboard("x\t7,5\tz");
    view->pasteClipboard();
    EXPECT_EQ(text(0, Name), "x");
    EXPECT_EQ(raw(0, N), QVariant(0)) << "hidden column is not pasted into";
    EXPECT_EQ(raw(0, Value), QVariant(7.5));
    EXPECT_EQ(raw(0, Enabled).toInt(), 0) << "the grid's last cell is dropped";
}

struct GrowCase
{
    const char* name;
    bool rowsEditable;
    int expectedRows;
    QStringList expectedNames;
};

// GoogleTest prints a parameter through this function, found by argument lookup in the namespace
// of the type. Without it, the raw bytes of the struct would be shown.
void PrintTo(const GrowCase& c, std::ostream* out)
{
    *out << c.name;
}

class PasteAtTheEnd : public TableViewTest, public ::testing::WithParamInterface<GrowCase>
{
};

// Five lines pasted at row 2 of a 4-row table need rows 2 to 6, so 7 rows in all. An editable
// table adds the missing 3 in one insertion; a fixed one takes only "a" and "b". In both cases the
// second line ends up in row 3, hence the common check for 2 there.
TEST_P(PasteAtTheEnd, AppendsRowsOrClipsToTheTable)
{
    const GrowCase& c = GetParam();
    addRows(4);
    table->rowsEditable = c.rowsEditable;
    setCurrent(2, Name);
    setClipboard("a\t1\nb\t2\nc\t3\nd\t4\ne\t5\n");
    QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
    view->pasteClipboard();
    EXPECT_EQ(model->rowCount(), c.expectedRows);
    EXPECT_EQ(names(), c.expectedNames);
    EXPECT_EQ(inserted.count(), c.rowsEditable ? 1 : 0);
    EXPECT_EQ(raw(3, N), QVariant(2));
}

// The generator turns the case name into part of the test name, so case names must be unique and
// hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, PasteAtTheEnd,
    ::testing::Values(GrowCase{"RowsMayBeAdded", true, 7, {"r0", "r1", "a", "b", "c", "d", "e"}},
                      GrowCase{"FixedTableIsClipped", false, 4, {"r0", "r1", "a", "b"}}),
    [](const ::testing::TestParamInfo<GrowCase>& info) { return std::string(info.param.name); });

struct ValueCase
{
    const char* name;
    int column;
    QString text;
    QVariant expected;
    int warnings;
};

void PrintTo(const ValueCase& c, std::ostream* out)
{
    *out << c.name;
}

class PasteValue : public TableViewTest, public ::testing::WithParamInterface<ValueCase>
{
};

// The type is compared separately because QVariant treats an int and a double of the same value as
// equal. Warnings collected before the paste are cleared, so the count covers only what the paste
// itself reports.
TEST_P(PasteValue, TextMeetsTheCellType)
{
    const ValueCase& c = GetParam();
    addRows(1);
    setCurrent(0, c.column);
    setClipboard(c.text);
    warnings.clearOthers();
    view->pasteClipboard();
    const QVariant value = raw(0, c.column);
    EXPECT_EQ(value, c.expected);
    EXPECT_EQ(value.userType(), c.expected.userType()) << value.typeName();
    EXPECT_EQ(warnings.otherWarnings().size(), c.warnings) << warnings.otherWarnings().join('\n').toStdString();
    if (c.warnings) {
        EXPECT_TRUE(warnings.otherWarnings().first().contains(" 1 ")) << "the count of cells left";
    }
}

// The rules shown: "2,5" stays the double 2.5 even in an integer column instead of being rounded,
// while a text column keeps it as typed. An integral text becomes a double where the cell holds
// doubles. Text that is no number leaves the old 0 in place and gives one warning.
INSTANTIATE_TEST_SUITE_P(
    Cases, PasteValue,
    ::testing::Values(ValueCase{"DecimalCommaIntoInteger", N, "2,5", 2.5, 0},
                      ValueCase{"DecimalCommaIntoDouble", Value, "2,5", 2.5, 0},
                      ValueCase{"DecimalCommaIntoText", Comment, "2,5", QString("2,5"), 0},
                      ValueCase{"IntegralTextStaysInteger", N, "42", 42, 0},
                      ValueCase{"IntegralTextIntoDouble", Value, "3", 3.0, 0},
                      ValueCase{"EmptyIntegerColumnTakesItsFieldType", Count, "12", 12, 0},
                      ValueCase{"NotANumberLeavesInteger", N, "abc", 0, 1},
                      ValueCase{"NotANumberLeavesDouble", Value, "1,2,3", 0.0, 1},
                      ValueCase{"CheckBoxTakesAnInteger", Enabled, "1", 1, 0}),
    [](const ::testing::TestParamInfo<ValueCase>& info) { return std::string(info.param.name); });

// The second line starts with a tab. Kept as an empty first cell, it would push "c" into the tag
// column; trimmed, "c" and "d" line up below "a" and "b".
TEST_F(TableViewTest, LeadingTabIsTrimmedAway)
{
    addRows(2);
    setCurrent(0, DeviceId);
    setClipboard("a\tb\n\tc\td");
    view->pasteClipboard();
    EXPECT_EQ(text(0, DeviceId), "a");
    EXPECT_EQ(text(0, TagId), "b");
    EXPECT_EQ(text(1, DeviceId), "c");
    EXPECT_EQ(text(1, TagId), "d");
}

// A selection of several cells sets the limits, unlike a single current cell. The 3 by 2 grid is
// cut to the 2 by 1 selection, so only "a" and "b" arrive. In the larger selection the 2 by 2 grid
// is not repeated, and rows 2 and 3 stay empty.
TEST_F(TableViewTest, SelectionSmallerOrLargerThanTheGrid)
{
    addRows(4);
    // Smaller: only the selection is filled.
    selectBlock(0, Comment, 1, Comment);
    setClipboard("a\tx\nb\ty\nc\tz");
    view->pasteClipboard();
    EXPECT_EQ(text(0, Comment), "a");
    EXPECT_EQ(text(1, Comment), "b");
    EXPECT_EQ(text(2, Comment), "");
    EXPECT_EQ(text(0, DeviceId), "");
    // Larger: the extra cells keep their values.
    selectBlock(0, DeviceId, 3, TagId);
    setClipboard("1\t2\n3\t4");
    view->pasteClipboard();
    EXPECT_EQ(text(0, DeviceId), "1");
    EXPECT_EQ(text(1, TagId), "4");
    EXPECT_EQ(text(2, DeviceId), "");
    EXPECT_EQ(text(3, TagId), "");
}

// A read-only cell uses up its grid cell: "changed" is lost and "dev" still goes to the next
// column. A hidden column, in contrast, is passed over without using one.
TEST_F(TableViewTest, PasteSkipsReadOnlyCells)
{
    addRows(1);
    setCurrent(0, Fixed);
    setClipboard("changed\tdev");
    view->pasteClipboard();
    EXPECT_EQ(text(0, Fixed), "keep");
    EXPECT_EQ(text(0, DeviceId), "dev");
}

// An empty clipboard must not count as a grid with one empty cell, which would erase the comment.
TEST_F(TableViewTest, EmptyClipboardPastesNothing)
{
    addRows(1);
    model->setData(at(0, Comment), "keep me", RawValueRole);
    setCurrent(0, Comment);
    QApplication::clipboard()->clear();
    view->pasteClipboard();
    EXPECT_EQ(text(0, Comment), "keep me");
}

// Counts the bulk-change writes that pass through to the model.
class BulkCounter : public QIdentityProxyModel
{
public:
    // Begin, end and value writes all arrive through setData() under different roles, so one
    // override sees them all. Each call is forwarded, so the source model behaves as usual.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override
    {
        if (role == BeginBulkChangeRole)
            ++begins;
        if (role == EndBulkChangeRole)
            ++ends;
        if (role == RawValueRole)
            ++writes;
        return QIdentityProxyModel::setData(index, value, role);
    }
    int begins = 0;
    int ends = 0;
    int writes = 0;
};

// The grid has three lines and starts at row 1, so it needs rows 1 to 3 and the table grows from 2
// rows to 4. However many cells are written, the source model reports a single dataChanged.
TEST_F(TableViewTest, PasteThroughAProxyIsOneBulkChange)
{
    addRows(2);
    BulkCounter proxy;
    proxy.setSourceModel(model);
    QAbstractItemModelTester proxyTester(&proxy, QAbstractItemModelTester::FailureReportingMode::Warning);
    view->setModel(&proxy);
    EXPECT_TRUE(view->isColumnHidden(Settings)) << "settings columns found behind the proxy";
    // The view now works on the proxy, so the current index must come from the proxy too; an index
    // of the source model would not belong to the view's selection model.
    view->selectionModel()->setCurrentIndex(proxy.index(1, 0), QItemSelectionModel::ClearAndSelect);
    setClipboard("a\tb\tc\nd\te\tf\ng\th\ti\n");
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    view->pasteClipboard();
    EXPECT_EQ(model->rowCount(), 4);
    EXPECT_EQ(proxy.begins, 1);
    EXPECT_EQ(proxy.ends, 1);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(names(), (QStringList{"r0", "a", "d", "g"}));
    // The proxy is a local object, so the view is given back its own model before the proxy is
    // destroyed.
    view->setModel(model);
}

TEST_F(TableViewTest, TenThousandRowPasteIsOneBulkChange)
{
    addRows(1);
    BulkCounter proxy;
    proxy.setSourceModel(model);
    view->setModel(&proxy);
    QString block;
    const int rows = 10000;
    for (int row = 0; row < rows; ++row)
        block += QStringLiteral("t%1\t%1\t%1,5\t1\tc\ts\tf\td\t%1\textra\r\n").arg(row);
    setClipboard(block);
    view->selectionModel()->setCurrentIndex(proxy.index(0, 0), QItemSelectionModel::ClearAndSelect);
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
    view->pasteClipboard();
    EXPECT_EQ(proxy.begins, 1);
    EXPECT_EQ(proxy.ends, 1);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(inserted.count(), 1);
    // One row exists already, so 9999 are added, and the spy above requires them to come in one
    // insertion. An ASSERT is used since the checks below read the last row.
    ASSERT_EQ(model->rowCount(), rows);
    // Ten grid cells over nine visible columns, "fixed" read-only.
    EXPECT_EQ(proxy.writes, rows * 8);
    EXPECT_EQ(text(rows - 1, Name), "t9999");
    EXPECT_EQ(raw(rows - 1, Value), QVariant(9999.5));
    EXPECT_EQ(text(rows - 1, TagId), "d");
    EXPECT_EQ(raw(rows - 1, Count), QVariant(9999));
    view->setModel(model);
}

TEST_F(TableViewTest, ModelResetKeepsTheSettingsColumnHidden)
{
    addRows(1);
    model->Reset();
    EXPECT_TRUE(view->isColumnHidden(model->visibleColumn(Settings)));
}

// ---- fill and repeat ---------------------------------------------------------------------------

struct FillCase
{
    const char* name;
    int column;
    QVariant first;
    QVariant second;
    QVariantList expected; // rows 2, 3, ...
};

void PrintTo(const FillCase& c, std::ostream* out)
{
    *out << c.name;
}

class FillValues : public TableViewTest, public ::testing::WithParamInterface<FillCase>
{
};

// The selection covers the two given rows plus one row for each expected value, so the fill has to
// reach exactly the last of them. It must arrive as one dataChanged, and types are compared as
// well, so 5 and 5.0 are different results.
TEST_P(FillValues, SeriesDownTheSelection)
{
    const FillCase& c = GetParam();
    const int rows = 2 + c.expected.size();
    addRows(rows);
    ASSERT_TRUE(model->setData(at(0, c.column), c.first, RawValueRole));
    ASSERT_TRUE(model->setData(at(1, c.column), c.second, RawValueRole));
    selectBlock(0, c.column, rows - 1, c.column);
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    view->fillValues();
    EXPECT_EQ(changed.count(), 1);
    for (int i = 0; i < c.expected.size(); ++i) {
        EXPECT_EQ(raw(2 + i, c.column), c.expected.at(i)) << "row " << 2 + i;
        EXPECT_EQ(raw(2 + i, c.column).userType(), c.expected.at(i).userType()) << "row " << 2 + i;
    }
}

// Both ends are included: tags(3, 6) gives "Tag3" to "Tag6".
QVariantList tags(int from, int to)
{
    QVariantList result;
    for (int n = from; n <= to; ++n)
        result.append(QStringLiteral("Tag%1").arg(n));
    return result;
}

// Two numbers continue by their difference: 1 and 3 give 5, 7, 9. Numeric texts do the same and
// turn into integers. Texts count on by their whole trailing number, so "Tag11" is followed by
// "Tag12". Texts without a number, or two equal ones, alternate between the two values. A number
// followed by plain text just repeats the number.
INSTANTIATE_TEST_SUITE_P(
    Cases, FillValues,
    ::testing::Values(
        FillCase{"IntegersOneThree", N, 1, 3, {5, 7, 9}},
        FillCase{"DoublesKeepDoubles", Value, 1.0, 3.0, {5.0, 7.0, 9.0}},
        FillCase{"HalfSteps", Value, 1.5, 2.0, {2.5, 3.0, 3.5}},
        FillCase{"NumbersInATextColumn", Comment, QString("10"), QString("20"), {30, 40}},
        FillCase{"TagOneTwo", Comment, QString("Tag1"), QString("Tag2"), tags(3, 6)},
        FillCase{"WholeTrailingNumber", Comment, QString("Tag10"), QString("Tag11"), tags(12, 22)},
        FillCase{"NoExponentInText", Comment, QString("Tag999998"), QString("Tag999999"),
                 {QString("Tag1000000"), QString("Tag1000001")}},
        FillCase{"NotNumberedAlternates", Comment, QString("x"), QString("y"),
                 {QString("x"), QString("y"), QString("x")}},
        FillCase{"EqualTextsAlternate", Comment, QString("Tag5"), QString("Tag5"),
                 {QString("Tag5"), QString("Tag5")}},
        FillCase{"NumberThenTextRepeatsTheNumber", N, 4, QString("x"), {4, 4}}),
    [](const ::testing::TestParamInfo<FillCase>& info) { return std::string(info.param.name); });

// The fill continues "a1", "a2" to "a4" in row 3, and the repeat then overwrites it with "a1" from
// row 0. The read-only column lies inside the selection both times and keeps its text.
TEST_F(TableViewTest, FillAndRepeatSkipReadOnlyCells)
{
    addRows(4);
    selectBlock(0, Comment, 3, Fixed);
    model->setData(at(0, Comment), "a1", RawValueRole);
    model->setData(at(1, Comment), "a2", RawValueRole);
    view->fillValues();
    EXPECT_EQ(text(3, Comment), "a4");
    EXPECT_EQ(text(3, Fixed), "keep");
    view->repeatValues();
    EXPECT_EQ(text(3, Comment), "a1");
    EXPECT_EQ(text(3, Fixed), "keep");
    // Cells that could not be written are still listed among the changes, but with done false.
    // Here that holds for the read-only column only.
    for (const DeviceTableView::TableChange& change : view->pendingChanges())
        EXPECT_EQ(change.done, change.column != model->visibleColumn(Fixed) ? true : false);
}

struct MinimumCase
{
    const char* name;
    bool fill;
    int rows;
    bool writes;
};

void PrintTo(const MinimumCase& c, std::ostream* out)
{
    *out << c.name;
}

class BlockMinimum : public TableViewTest, public ::testing::WithParamInterface<MinimumCase>
{
};

// A fill needs two rows to learn the step and a third to write to; a repeat needs one source row
// and one target. Below that the call must leave the cells alone.
TEST_P(BlockMinimum, FewerRowsDoNothing)
{
    const MinimumCase& c = GetParam();
    addRows(4);
    model->setData(at(0, Comment), "Tag1", RawValueRole);
    model->setData(at(1, Comment), "Tag2", RawValueRole);
    selectBlock(0, Comment, c.rows - 1, N);
    if (c.fill)
        view->fillValues();
    else
        view->repeatValues();
    const QString last = text(c.rows - 1, Comment);
    // The nested choice gives what the last selected row held before the call: "Tag1", "Tag2" or
    // nothing. RepeatTwoRows turns "Tag2" into "Tag1", which differs, so writes is true;
    // FillTwoRows leaves "Tag2", so it is false.
    EXPECT_EQ(last != (c.rows == 1 ? "Tag1" : c.rows == 2 ? "Tag2" : ""), c.writes) << last.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Cases, BlockMinimum,
                         ::testing::Values(MinimumCase{"FillTwoRows", true, 2, false},
                                           MinimumCase{"FillThreeRows", true, 3, true},
                                           MinimumCase{"RepeatOneRow", false, 1, false},
                                           MinimumCase{"RepeatTwoRows", false, 2, true}),
                         [](const ::testing::TestParamInfo<MinimumCase>& info) {
                             return std::string(info.param.name);
                         });

// Rows 1 and 2 start with their own numbers in n, so finding 0 there shows that row 0 was copied
// over them rather than continued as a series.
TEST_F(TableViewTest, RepeatCopiesTheFirstRowDown)
{
    addRows(3);
    model->setData(at(0, Value), 2.5, RawValueRole);
    selectBlock(0, N, 2, Value);
    view->repeatValues();
    for (int row = 1; row < 3; ++row) {
        EXPECT_EQ(raw(row, N), QVariant(0));
        EXPECT_EQ(raw(row, Value), QVariant(2.5));
    }
}

// ---- block selection ------------------------------------------------------------------------------

TEST_F(TableViewTest, SelectBlockFollowsVisualColumnsAndClipsToTheTable)
{
    addRows(3);
    // Move "comment" to the visual position right after "name".
    view->horizontalHeader()->moveSection(model->visibleColumn(Comment), 1);
    setCurrent(1, Name);
    // The view's selectBlock() takes columns first, then rows, unlike the fixture's helper with
    // its two corners. Two columns from name in visual order are name and the moved comment. Five
    // rows from row 1 are cut to rows 1 and 2, the end of the table.
    view->selectBlock(2, 5);
    const DeviceTableView::SelectionMatrix matrix = view->selectionMatrix();
    ASSERT_EQ(matrix.size(), 2);
    ASSERT_EQ(matrix.at(0).size(), 2);
    EXPECT_EQ(QModelIndex(matrix.at(0).at(0)), at(1, Name));
    EXPECT_EQ(QModelIndex(matrix.at(0).at(1)), at(1, Comment));
    EXPECT_EQ(QModelIndex(matrix.at(1).at(1)), at(2, Comment));
}

// The matrix holds only rows and columns with at least one selected cell: rows 0 and 2, columns
// name and value. Unselected crossings are invalid indexes, and the copy writes them as empty
// cells, so the columns still line up.
TEST_F(TableViewTest, MatrixOfAScatteredSelectionHoldsGaps)
{
    addRows(3);
    view->selectionModel()->clearSelection();
    view->selectionModel()->select(at(0, Name), QItemSelectionModel::Select);
    view->selectionModel()->select(at(2, Value), QItemSelectionModel::Select);
    const DeviceTableView::SelectionMatrix matrix = view->selectionMatrix();
    ASSERT_EQ(matrix.size(), 2);
    ASSERT_EQ(matrix.at(1).size(), 2);
    EXPECT_EQ(QModelIndex(matrix.at(0).at(0)), at(0, Name));
    EXPECT_FALSE(matrix.at(0).at(1).isValid());
    EXPECT_FALSE(matrix.at(1).at(0).isValid());
    EXPECT_EQ(QModelIndex(matrix.at(1).at(1)), at(2, Value));
    view->copySelection(false);
    EXPECT_EQ(clipboardText(), "r0\t\r\n\t0\r\n");
}

} // namespace
