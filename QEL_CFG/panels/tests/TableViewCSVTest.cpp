/*
 * Drives a table view through key events, menu actions and direct calls, then compares the
 * clipboard, the written file, the prompts or the model's contents with what is expected. The view
 * sits on a plain item model, on a model that records its writes, or on a tag list behind a filter
 * proxy, depending on what a test has to observe. Prompt handlers stand in for the user, so they
 * must be installed before a call that would open a dialog. The clipboard is shared by the whole
 * process, so the tests set its text before they rely on it.
 */
#include "CustomProxy.h"
#include "TableViewCSV.h"
#include "ViewTestModels.h"

#include <views/UserPrompts.h>

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QKeyEvent>
#include <QRegularExpression>
#include <QStandardItemModel>
#include <QTemporaryDir>

#include <utility>
#include <vector>

namespace {

using ViewCell = std::pair<int, int>;

// Selects the cells one by one, in order, and makes `current` the current index.
void viewSelect(TableViewCSV& view, const std::vector<ViewCell>& cells, ViewCell current = {-1, -1})
{
    QItemSelectionModel* selection = view.selectionModel();
    // Clears the selection only; with the default `current` of {-1, -1} the current index stays
    // where it was.
    selection->clearSelection();
    // NoUpdate moves the current index without selecting it, so a case can have a current cell and
    // an empty selection.
    if (current.first >= 0)
        selection->setCurrentIndex(view.model()->index(current.first, current.second), QItemSelectionModel::NoUpdate);
    // Adds to the selection cell by cell. The order matters to the Repeat and stop cases, which
    // depend on which index was selected first.
    for (const ViewCell& cell : cells)
        selection->select(view.model()->index(cell.first, cell.second), QItemSelectionModel::Select);
}

// Sends a key press; true when the view accepted it.
bool viewKey(TableViewCSV& view, int key, Qt::KeyboardModifiers modifiers)
{
    QKeyEvent event(QEvent::KeyPress, key, modifiers);
    // Delivered synchronously, so the accepted flag is final on the next line.
    QApplication::sendEvent(&view, &event);
    return event.isAccepted();
}

// Answers the save dialog and the boxes instead of the user, and records them.
struct ViewPrompts
{
    QString answer;
    QList<UserPrompts::FileChoice> choices;
    QList<UserPrompts::Box> boxes;

    ViewPrompts()
    {
        // The handler reads `answer` when the dialog is asked for, so a test can set it after
        // constructing this object.
        UserPrompts::setFileHandler([this](const UserPrompts::FileChoice& choice) {
            choices.append(choice);
            return answer;
        });
        UserPrompts::setBoxHandler([this](const UserPrompts::Box& box) {
            boxes.append(box);
            return QMessageBox::Ok;
        });
    }
    // Both handlers hold a pointer to this object, so they must be replaced before it goes away.
    ~ViewPrompts()
    {
        UserPrompts::setFileHandler({});
        UserPrompts::setBoxHandler({});
    }
};

QByteArray viewReadFile(const QString& path)
{
    QFile file(path);
    // The marker keeps a file that was not written apart from an empty one in a failed comparison.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The tag list behind a filter proxy, shown in the view.
struct ViewTagTable
{
    // Members are destroyed in reverse order: the view goes first, then the proxy, then the list,
    // so none of them outlives the model it reads.
    ViewTagList list;
    CustomProxy proxy;
    TableViewCSV view;

    explicit ViewTagTable(std::initializer_list<ViewTagList::Tag> rows) : list(rows)
    {
        proxy.setSourceModel(list.tags.get());
        view.setModel(&proxy);
    }
    // Reads the source model directly, so the row is a source row whatever the proxy filters or
    // sorts.
    QString manualValue(int row) const
    {
        return list.tags->index(row, TagListModel::ManualValueColumn).data().toString();
    }
    // Column 0 stands for the whole row here.
    QVariant background(int row) const { return list.tags->index(row, 0).data(Qt::BackgroundRole); }
};

const std::initializer_list<ViewTagList::Tag> kViewFourTags = {
    {"A", "s0", ""}, {"A", "s1", ""}, {"B", "s2", ""}, {"B", "s3", ""}};

} // namespace

TEST(TableViewCSV, ReportHoldsTheVisibleRowsInViewOrderWithQuotesDoubled)
{
    ViewTagTable table({{"B", "ai2", "plain"},
                        {"A", "ai1", "say \"hi\""},
                        {"A", "bi", "Тест"},
                        {"C", "x", "skip"}});
    // The two filters are alternatives and ignore case. A/ai1 and A/bi pass the first, C/x passes
    // the second, and B/ai2 matches neither and is left out.
    table.proxy.addFilter(QStringLiteral("a"), QStringLiteral("*"));
    table.proxy.addFilter(QStringLiteral("*"), QStringLiteral("X"));
    table.list.tags->allDataChanged();
    // Descending by signal name gives x, bi, ai1, which is the row order expected in the file and
    // not the order of the source.
    table.proxy.sort(CustomProxy::SignalColumn, Qt::DescendingOrder);
    // Leaves columns 2, 3 and 5 visible; the hidden ones must be missing from the header line as
    // well as from the rows.
    for (int c = 0; c < table.proxy.columnCount(); ++c)
        table.view.setColumnHidden(c, c != 2 && c != 3 && c != 5);

    QTemporaryDir dir;
    ViewPrompts prompts;
    // Given without an ending; the file is looked for as report.csv.
    prompts.answer = dir.filePath(QStringLiteral("report"));
    table.view.saveCSV();

    // Each field is quoted and followed by a semicolon, the last one too, and lines end in CR LF.
    // The comparison is by bytes, so the text must be UTF-8 with no byte order mark in front.
    const QByteArray expected = QStringLiteral("\"Name\";\"Signal name\";\"Comment\";\r\n"
                                               "\"C\";\"x\";\"skip\";\r\n"
                                               "\"A\";\"bi\";\"Тест\";\r\n"
                                               "\"A\";\"ai1\";\"say \"\"hi\"\"\";\r\n")
                                    .toUtf8();
    EXPECT_EQ(viewReadFile(dir.filePath(QStringLiteral("report.csv"))), expected);

    // Stops the test here if no dialog was asked for, since first() needs a non-empty list.
    ASSERT_EQ(prompts.choices.size(), 1);
    const UserPrompts::FileChoice& choice = prompts.choices.first();
    EXPECT_TRUE(choice.save);
    EXPECT_EQ(choice.parent, &table.view);
    EXPECT_EQ(choice.title, QStringLiteral("Save report"));
    EXPECT_EQ(choice.filter, QStringLiteral("Report (*.csv)"));
    // The working folder with the date-and-time name preselected.
    EXPECT_TRUE(choice.folder.startsWith(QDir::currentPath() + QLatin1Char('/'))) << choice.folder.toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("/\\d\\d\\.\\d\\d\\.\\d{4}_\\d\\d_\\d\\d_\\d\\d\\.csv$"))
                    .match(choice.folder)
                    .hasMatch())
        << choice.folder.toStdString();
    EXPECT_TRUE(prompts.boxes.isEmpty());
}

TEST(TableViewCSV, ReportFileNames)
{
    struct Case
    {
        const char* answer; // relative to the folder; null for a cancel
        const char* written;
    };
    const Case cases[] = {
        {"rep", "rep.csv"},
        {"rep.csv", "rep.csv"},
        // The ending is compared case-sensitively.
        {"rep.CSV", "rep.CSV.csv"},
        {nullptr, nullptr},
        // Not creatable: skipped without a message.
        {"missing/rep", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer ? c.answer : "cancel");
        ViewTagTable table({{"A", "s0", ""}});
        // A new folder for each case, so the listing below holds only what this case wrote.
        QTemporaryDir dir;
        ViewPrompts prompts;
        // A cancelled dialog is played by a null string as the answer.
        prompts.answer = c.answer ? dir.filePath(QString::fromLatin1(c.answer)) : QString();
        table.view.saveCSV();
        // Listing the folder, and not just testing for one name, also catches a file written under
        // an unexpected name.
        const QStringList files = QDir(dir.path()).entryList(QDir::Files | QDir::NoDotAndDotDot);
        EXPECT_EQ(files, c.written ? QStringList{QString::fromLatin1(c.written)} : QStringList());
        EXPECT_TRUE(prompts.boxes.isEmpty());
    }
}

TEST(TableViewCSV, CopyGivesTheSelectionGridInVisualOrderWithHolesAndDecimalCommas)
{
    QStandardItemModel model(2, 4);
    const QVariant values[2][4] = {{1.5, QStringLiteral("x"), QStringLiteral("a.b"), 7},
                                   {7, 2.25, QStringLiteral("z"), QStringLiteral("w")}};
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 4; ++c)
            model.setData(model.index(r, c), values[r][c]);
    TableViewCSV view;
    view.setModel(&model);
    view.setColumnHidden(3, true);
    // Cell (1, 3) is selected although its column is hidden, so its "w" must not reach the
    // clipboard.
    viewSelect(view, {{0, 0}, {0, 2}, {1, 1}, {1, 3}});

    // A known text, so that a copy which should not happen would show.
    QApplication::clipboard()->setText(QStringLiteral("before"));
    // Shift held is not a copy.
    viewKey(view, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("before"));

    EXPECT_TRUE(viewKey(view, Qt::Key_C, Qt::ControlModifier));
    // The grid spans columns 0 to 2, and unselected cells inside it stay as empty fields. Row 0
    // gives 1.5, a hole and a.b; row 1 gives a hole, 2.25 and a hole. Only the numbers get a
    // decimal comma: the dot in the string "a.b" stays.
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("1,5\t\ta.b\r\n\t2,25\t\r\n"));

    // Column 2 now comes first, so the visual order is 2, 0, 1. Row 0 becomes a.b, 1,5, hole and
    // row 1 becomes hole, hole, 2,25.
    view.horizontalHeader()->moveSection(2, 0);
    view.copySelection();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("a.b\t1,5\t\r\n\t\t2,25\r\n"));

    view.selectionModel()->clearSelection();
    EXPECT_TRUE(view.selectionGrid().isEmpty());
}

TEST(TableViewCSV, PasteWritesTheBlockIntoTheEditableCellsOfItsArea)
{
    struct Case
    {
        const char* name;
        const char* text;
        // When this is empty the current cell alone is the top left corner of the block.
        std::vector<ViewCell> selected;
        ViewCell current;
        // Values that fall on these cells are dropped, not shifted: in the first case (1, 2) is
        // read-only, so "e" is lost and "f" still lands in (1, 3).
        std::vector<ViewCell> readOnly;
        // The column to hide, or -1 for none. With column 2 hidden, a block starting at column 1
        // puts "a" in column 1 and "b" in column 3.
        int hiddenColumn;
        // Decides what happens below the last row. Three lines pasted at row 2 of 3 grow the table
        // to 5 rows when true; when false the surplus lines are cut off.
        bool rowsMayBeAdded;
        std::vector<ViewWrite> writes; // between the batch markers, role 256
        int rowCount;
    };
    const QString a = QStringLiteral("a"), b = QStringLiteral("b"), c = QStringLiteral("c");
    const QString d = QStringLiteral("d"), f = QStringLiteral("f"), empty;
    // A line break at the end of the text adds no row, but an empty line inside it writes an empty
    // string. An empty clipboard acts as one empty value and clears the cell. In the 1x4 selection
    // the larger selection sets the area: row 2 takes a, b, c, its fourth cell gets no write, and
    // the second line is dropped.
    const Case cases[] = {
        {"2x3 into one cell", "a\tb\tc\nd\te\tf\n", {{0, 1}}, {0, 1}, {{1, 2}}, -1, false,
         {{0, 1, a, 256}, {0, 2, b, 256}, {0, 3, c, 256}, {1, 1, d, 256}, {1, 3, f, 256}}, 3},
        {"2x3 into a 1x4 selection", "a\tb\tc\nd\te\tf", {{2, 0}, {2, 1}, {2, 2}, {2, 3}}, {2, 0}, {}, -1, false,
         {{2, 0, a, 256}, {2, 1, b, 256}, {2, 2, c, 256}}, 3},
        {"inner empty line", "a\n\nb\n", {}, {0, 0}, {}, -1, false,
         {{0, 0, a, 256}, {1, 0, empty, 256}, {2, 0, b, 256}}, 3},
        {"empty clipboard", "", {{1, 4}}, {1, 4}, {}, -1, false, {{1, 4, empty, 256}}, 3},
        {"clipped at the table's end", "a\tb\tc\nd\te\tf", {}, {2, 3}, {}, -1, false,
         {{2, 3, a, 256}, {2, 4, b, 256}}, 3},
        {"rows appended when the model allows", "a\nb\nc", {}, {2, 0}, {}, -1, true,
         {{2, 0, a, 256}, {3, 0, b, 256}, {4, 0, c, 256}}, 5},
        {"a hidden column is passed over", "a\tb", {}, {0, 1}, {}, 2, false, {{0, 1, a, 256}, {0, 3, b, 256}}, 3},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ViewRecordingModel model(3, 5);
        model.rowsMayBeAdded = k.rowsMayBeAdded;
        model.readOnly = QVector<std::pair<int, int>>(k.readOnly.begin(), k.readOnly.end());
        TableViewCSV view;
        view.setModel(&model);
        if (k.hiddenColumn >= 0)
            view.setColumnHidden(k.hiddenColumn, true);
        viewSelect(view, k.selected, k.current);
        QApplication::clipboard()->setText(QString::fromUtf8(k.text));
        EXPECT_TRUE(viewKey(view, Qt::Key_V, Qt::ControlModifier));

        // The marker checks and the range below need at least two entries.
        ASSERT_GE(model.writes.size(), 2);
        // A paste is bracketed by two writes with row and column -1: role 283 before the first
        // cell and role 284 after the last.
        EXPECT_EQ(model.writes.first(), (ViewWrite{-1, -1, QVariant(), 283}));
        EXPECT_EQ(model.writes.last(), (ViewWrite{-1, -1, QVariant(), 284}));
        // Takes the markers off. The rest is compared in order, so the row by row sequence of the
        // writes is fixed too.
        const std::vector<ViewWrite> cells(model.writes.begin() + 1, model.writes.end() - 1);
        EXPECT_EQ(cells, k.writes);
        EXPECT_EQ(model.rowCount(), k.rowCount);
    }
}

TEST(TableViewCSV, PasteSelectsTheBlockAreaFromOneCellAndKeepsALargerSelection)
{
    ViewRecordingModel model(3, 5);
    TableViewCSV view;
    view.setModel(&model);
    QApplication::clipboard()->setText(QStringLiteral("a\tb\tc\nd\te\tf"));

    // A single selected cell grows to the size of the block: 2 rows by 3 columns from (1, 1)
    // covers rows 1 and 2, columns 1 to 3.
    viewSelect(view, {{1, 1}}, {1, 1});
    view.pasteClipboard();
    QVector<ViewCell> area;
    for (const QVector<QModelIndex>& line : view.selectionGrid())
        for (const QModelIndex& index : line)
            area.append({index.row(), index.column()});
    EXPECT_EQ(area, (QVector<ViewCell>{{1, 1}, {1, 2}, {1, 3}, {2, 1}, {2, 2}, {2, 3}}));

    // Four selected cells in one row are wider than the block's three columns, so the selection
    // stays as the user made it.
    viewSelect(view, {{0, 0}, {0, 1}, {0, 2}, {0, 3}}, {0, 0});
    view.pasteClipboard();
    EXPECT_EQ(view.selectionModel()->selectedIndexes().size(), 4);
}

TEST(TableViewCSV, PasteSetsManualValuesOfTheTagListWithoutAppendingRows)
{
    ViewTagTable table({{"A", "s0", ""}, {"A", "s1", ""}});
    const int manual = TagListModel::ManualValueColumn;
    viewSelect(table.view, {}, {0, manual});
    // Three lines for two rows: "7" has no row to go to and is dropped.
    QApplication::clipboard()->setText(QStringLiteral("5\n6\n7\n"));
    table.view.pasteClipboard();
    // No filter or sort is set, so row numbers in the proxy and in the source agree.
    EXPECT_EQ(table.manualValue(0), QStringLiteral("5"));
    EXPECT_EQ(table.manualValue(1), QStringLiteral("6"));
    EXPECT_EQ(table.list.tags->rowCount(), 2);
}

TEST(TableViewCSV, RepeatCopiesTheFirstManualValueAndStopsAtAnotherColumn)
{
    const int manual = TagListModel::ManualValueColumn;
    struct Case
    {
        const char* name;
        std::vector<ViewCell> selected;
        QStringList manualValues; // rows 0 to 3 afterwards
        bool box;
    };
    // The first selected cell supplies the value, and the cells are handled in selection order. In
    // the first case row 2 is not selected and stays empty. With the stray cell in third place
    // rows 0 and 1 are already written and row 3 is not reached. With the stray cell first nothing
    // is copied, and the 42 in row 0 is the one set beforehand.
    const Case cases[] = {
        {"manual column only", {{0, manual}, {1, manual}, {3, manual}}, {"42", "42", "", "42"}, false},
        // Written before the stray cell stays written.
        {"stray cell", {{0, manual}, {1, manual}, {2, manual - 1}, {3, manual}}, {"42", "42", "", ""}, true},
        {"stray first cell", {{2, manual - 1}, {0, manual}, {1, manual}}, {"42", "", "", ""}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ViewTagTable table(kViewFourTags);
        table.list.tags->setData(table.list.tags->index(0, manual), QStringLiteral("42"), Qt::EditRole);
        ViewPrompts prompts;
        viewSelect(table.view, c.selected);
        // Index 1 is Repeat; the order of the actions is fixed by
        // ActionsInMenuOrderSendTheirRoles.
        table.view.actions().at(1)->trigger();
        QStringList values;
        for (int r = 0; r < 4; ++r)
            values.append(table.manualValue(r));
        EXPECT_EQ(values, c.manualValues);
        // An assertion, because first() below needs the box to be there.
        ASSERT_EQ(prompts.boxes.size(), c.box ? 1 : 0);
        if (c.box) {
            const UserPrompts::Box& box = prompts.boxes.first();
            EXPECT_EQ(box.icon, QMessageBox::Critical);
            EXPECT_EQ(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
            EXPECT_EQ(box.title, QStringLiteral("Error"));
            EXPECT_EQ(box.text, QStringLiteral("Invalid selected area, need select Manual Input column"));
        }
    }
}

TEST(TableViewCSV, ActionsInMenuOrderSendTheirRoles)
{
    TableViewCSV view;
    ViewRecordingModel model(3, 3);
    view.setModel(&model);
    EXPECT_EQ(view.contextMenuPolicy(), Qt::ActionsContextMenu);
    // The order is part of the contract: tests here trigger actions by their index in this list.
    const char* texts[] = {"Save to Excel",
                           "Repeat",
                           "Toggle persistent manual input",
                           "Set random values, cyclic",
                           "Set random all items, cyclic",
                           "Stop gen random values",
                           "Toggle impulse manual input"};
    ASSERT_EQ(view.actions().size(), 7);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(view.actions().at(i)->text(), QString::fromLatin1(texts[i]));

    struct Case
    {
        int action;
        std::vector<ViewCell> selected;
        std::vector<ViewWrite> writes;
    };
    // From action 2 on, the role is the action's index plus 255: action 2 writes role 257 and
    // action 6 writes role 261. Each write carries the value 10, and there are no batch markers as
    // there are around a paste. With nothing selected, action 5 writes nothing.
    const Case cases[] = {
        {2, {{0, 0}, {1, 2}}, {{0, 0, 10, 257}, {1, 2, 10, 257}}},
        {3, {{0, 0}, {1, 2}}, {{0, 0, 10, 258}, {1, 2, 10, 258}}},
        {4, {{0, 0}, {1, 2}}, {{0, 0, 10, 259}, {1, 2, 10, 259}}},
        // Only the first selected index.
        {5, {{1, 2}, {0, 0}}, {{1, 2, 10, 260}}},
        {5, {}, {}},
        {6, {{0, 0}, {1, 2}}, {{0, 0, 10, 261}, {1, 2, 10, 261}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(texts[c.action]);
        // The model is shared by the cases, so the writes of the case before must go first.
        model.writes.clear();
        viewSelect(view, c.selected);
        view.actions().at(c.action)->trigger();
        EXPECT_EQ(std::vector<ViewWrite>(model.writes.begin(), model.writes.end()), c.writes);
    }
}

TEST(TableViewCSV, RowStateCommandsOnTheTagList)
{
    const QVariant none, yellow = QColor(Qt::yellow), green = QColor(Qt::green), gray = QColor(Qt::lightGray);
    struct Case
    {
        const char* name;
        // Marks all rows as random before the action runs, so the stop cases have something to
        // clear.
        bool allRandomBefore;
        int action;
        std::vector<ViewCell> selected;
        std::vector<QVariant> backgrounds; // rows 0 to 2
    };
    // The toggles act once per selected cell, so two cells in row 0 switch it on and off again
    // while row 1 is switched once. Random marks are set, not toggled, so the same two cells leave
    // row 0 gray. "Random all" and "stop" reach all rows from one selected cell, but stop needs
    // that cell: with none selected the rows stay gray.
    const Case cases[] = {
        // Two cells of row 0: the toggle cancels itself there.
        {"persistent", false, 2, {{0, 2}, {0, 3}, {1, 2}}, {none, yellow, none}},
        {"impulse", false, 6, {{0, 2}, {0, 3}, {1, 2}}, {none, green, none}},
        {"random marks", false, 3, {{0, 2}, {0, 3}}, {gray, none, none}},
        {"random all", false, 4, {{1, 2}}, {gray, gray, gray}},
        {"stop with nothing selected", true, 5, {}, {gray, gray, gray}},
        {"stop", true, 5, {{1, 2}}, {none, none, none}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ViewTagTable table({{"A", "s0", ""}, {"A", "s1", ""}, {"B", "s2", ""}});
        if (c.allRandomBefore)
            table.list.tags->setData(table.list.tags->index(0, 0), 10, TagListModel::RandomAllRole);
        viewSelect(table.view, c.selected);
        table.view.actions().at(c.action)->trigger();
        std::vector<QVariant> backgrounds;
        for (int r = 0; r < 3; ++r)
            backgrounds.push_back(table.background(r));
        EXPECT_EQ(backgrounds, c.backgrounds);
    }
}

TEST(TableViewCSV, TabWithControlOrShiftIsLeftToTheParent)
{
    QStandardItemModel model(2, 2);
    TableViewCSV view;
    view.setModel(&model);
    view.setCurrentIndex(model.index(0, 0));
    // A false result means the view ignored the key, which lets Qt pass the event on to the parent
    // widget. Qt reports Shift+Tab as Key_Backtab, hence the two key codes.
    EXPECT_FALSE(viewKey(view, Qt::Key_Tab, Qt::ControlModifier));
    EXPECT_FALSE(viewKey(view, Qt::Key_Backtab, Qt::ControlModifier));
    EXPECT_FALSE(viewKey(view, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier));
    // The refused keys must not have moved the current cell either.
    EXPECT_EQ(view.currentIndex(), model.index(0, 0));
    // A plain Tab moves on inside the table.
    EXPECT_TRUE(viewKey(view, Qt::Key_Tab, Qt::NoModifier));
    EXPECT_EQ(view.currentIndex(), model.index(0, 1));
}
