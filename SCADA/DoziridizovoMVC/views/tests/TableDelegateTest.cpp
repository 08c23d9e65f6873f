/*
 * Checks the table delegate from the field descriptor to the stored cell: which editor a field
 * type gets, what it shows, what a commit writes and how colour cells are painted. Most tests
 * build a small model whose columns are field descriptors, let the delegate create and fill an
 * editor, change it and commit it back. The model logs its writes, so a test can tell an untouched
 * commit from one that stored an equal value. The hex setting, the MIB list and the expression
 * factory are shared by the whole process, so the tests restore them or use names of their own.
 */
#include "ColorListEditor.h"
#include "ExpressionEditorFactory.h"
#include "TableDelegate.h"

#include "definitions/MibList.h"
#include "definitions/TreeItemConfigField.h"
#include "items/ConfigurationItem.h"
#include "models/ItemDataRoles.h"

#include <ChoiceDialog.h>
#include <CustomEventsComboBox.h>
#include <CustomEventsHexSpinBox.h>
#include <CustomEventsLineEdit.h>
#include <CustomEventsSpinBox.h>
#include <FileInput.h>
#include <FolderInput.h>
#include <MultiInput.h>
#include <SortableListBoxInput.h>

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QAbstractItemView>
#include <QAbstractTableModel>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <climits>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>

namespace {

// Prints the type along with the text, so a failure that differs just in type stays readable.
void PrintTo(const QVariant& v, std::ostream* out)
{
    *out << v.typeName() << '(' << v.toString().toStdString() << ')';
}

// Same type and equal: a string "1" is not the int 1 here.
::testing::AssertionResult sameValue(const QVariant& expected, const QVariant& actual)
{
    // QVariant's own equality may convert numbers, which would let an int 1 pass for a double 1.0;
    // the type check comes first to rule that out.
    if (expected.userType() == actual.userType() && expected == actual)
        return ::testing::AssertionSuccess();
    std::ostringstream out;
    out << "expected ";
    PrintTo(expected, &out);
    out << ", got ";
    PrintTo(actual, &out);
    return ::testing::AssertionFailure() << out.str();
}

FieldOption option(const QString& title, const QVariant& value)
{
    FieldOption o;
    o.title = title;
    o.value = value;
    return o;
}

// Builds a descriptor whose id is its type name. A bool gets its No and Yes options before adjust
// runs, so a test can still replace them.
TreeItemConfigField field(const QString& type, const std::function<void(TreeItemConfigField&)>& adjust = {})
{
    TreeItemConfigField f;
    f.type = type;
    f.id = type;
    f.title = type + QStringLiteral(" field");
    if (type == QLatin1String("bool"))
        f.options.options = {option("No", 0), option("Yes", 1)};
    if (adjust)
        adjust(f);
    return f;
}

void twoOptions(TreeItemConfigField& f)
{
    // Each value equals its option's position, so a test can use one number for both the current
    // index and the stored value.
    f.options.options = {option("first", 0), option("second", 1)};
}

void threeChoices(TreeItemConfigField& f)
{
    // The values are powers of two, so they serve as list entries and as mask bits alike: "one"
    // and "four" together make the mask 5.
    f.options.options = {option("one", 1), option("two", 2), option("four", 4)};
}

std::function<void(TreeItemConfigField&)> multi(const char* kind)
{
    // The lambda keeps the bare pointer, so kind has to outlive it. String literals, as passed
    // here, do.
    return [kind](TreeItemConfigField& f) {
        threeChoices(f);
        f.options.multiselectType = kind;
    };
}

// A flat table whose columns are fields: publishes each column's descriptor
// (262), per-cell options (263) where set, an owner item (272), and logs
// every write.
class CellModel : public QAbstractTableModel
{
public:
    CellModel(QList<TreeItemConfigField> fields, QList<QVariantList> rows)
        : m_fields(std::move(fields)), m_rows(std::move(rows))
    {
    }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override
    {
        // A valid parent has no children, which is what makes this a flat table to Qt.
        return parent.isValid() ? 0 : m_rows.size();
    }
    int columnCount(const QModelIndex& parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : m_fields.size();
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        return index.isValid() ? Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable : Qt::NoItemFlags;
    }
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override
    {
        if (!checkIndex(index, CheckIndexOption::IndexIsValid))
            return QVariant();
        switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
            return m_rows.at(index.row()).at(index.column());
        case FieldDefinitionRole:
            return QVariant::fromValue(m_fields.at(index.column()));
        case FieldOptionsRole:
            // Options are published per cell just where a test has set them. An invalid value
            // elsewhere leaves the delegate with the column's descriptor.
            if (cellOptions.contains({index.row(), index.column()}))
                return QVariant::fromValue(cellOptions.value({index.row(), index.column()}));
            return QVariant();
        case OwnerItemRole:
            // Without an owner the role gives an invalid variant, not a variant holding a null
            // pointer.
            return owner ? QVariant::fromValue(owner) : QVariant();
        default:
            return QVariant();
        }
    }
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override
    {
        // Refused writes return before the log, so writes holds accepted ones alone. A write is
        // logged even if the new value equals the old, which is how an untouched commit that
        // stores anything would show up.
        if (role != Qt::EditRole || !checkIndex(index, CheckIndexOption::IndexIsValid))
            return false;
        writes.append(index.column());
        m_rows[index.row()][index.column()] = value;
        emit dataChanged(index, index);
        return true;
    }

    QVariant cell(int row, int column) const { return m_rows.at(row).at(column); }

    // Keyed by row and column, in that order.
    QMap<QPair<int, int>, FieldOptions> cellOptions;
    // Borrowed: the test keeps the item alive for as long as the model is asked for it.
    ConfigurationItem* owner = nullptr;
    QList<int> writes; // columns written, in order

private:
    QList<TreeItemConfigField> m_fields;
    QList<QVariantList> m_rows;
};

// Switches the global hex setting for one scope and puts the former value back, also when a failed
// ASSERT leaves the test early. It has to be declared before the editor is created, since the
// setting decides which spin box is made.
class HexSetting
{
public:
    explicit HexSetting(bool on) : m_previous(hexEnabled) { hexEnabled = on; }
    ~HexSetting() { hexEnabled = m_previous; }

private:
    bool m_previous;
};

// One cell with its model, delegate and editor.
struct OneCell
{
    OneCell(const TreeItemConfigField& f, const QVariant& value) : model({f}, {{value}}), tester(&model)
    {
        // The editor is created here but still unfilled; open() loads the cell into it and
        // commit() writes it back. Tests that type into an empty editor skip open().
        editor = delegate.createEditor(&parent, QStyleOptionViewItem(), index());
    }
    QModelIndex index() const { return model.index(0, 0); }
    void open() { delegate.setEditorData(editor, index()); }
    void commit() { delegate.setModelData(editor, &model, index()); }

    // Declared first and therefore destroyed last. It owns the editor, so the editor lives until
    // after the delegate and the model are gone.
    QWidget parent;
    CellModel model;
    QAbstractItemModelTester tester;
    TableDelegate delegate;
    QWidget* editor = nullptr;
};

// The directory is static because the case tables store its path while the tests run later. It
// stays on disk until the process ends.
QString existingFolder()
{
    static QTemporaryDir dir;
    return dir.path();
}

// ---- opening and committing untouched ---------------------------------------

struct UntouchedCase
{
    const char* name;
    TreeItemConfigField field;
    // The value in the cell before the editor opens. An untouched commit has to leave it as it is,
    // type included, even where the editor reads back something else.
    QVariant cell;
    std::optional<QVariant> readBack; // what the editor gives untouched; none: it refuses
    bool hex = false;
};

void PrintTo(const UntouchedCase& c, std::ostream* out)
{
    *out << c.name;
}

std::vector<UntouchedCase> untouchedCases()
{
    const auto bounded = [](TreeItemConfigField& f) {
        f.min = 1.0;
        f.max = 10.0;
    };
    // Several editors cannot hold the cell exactly. A 50 in a field bounded to 1..10 reads back as
    // 10, the text "17" as the int 17, and a missing folder as "/". No read-back value marks an
    // editor that has nothing to give, such as a choice that matches no option or an empty double.
    return {
        {"int", field("int"), 2404, QVariant(2404)},
        {"int outside its bounds", field("int", bounded), 50, QVariant(10)},
        {"int given as text", field("int"), "17", QVariant(17)},
        {"hexint, hex off", field("hexint"), 2404, QVariant(2404)},
        {"hexint, hex on", field("hexint"), 255, QVariant(255), true},
        {"hexint, hex on, negative", field("hexint"), -26, QVariant(-26), true},
        {"double", field("double"), 2.5, QVariant(2.5)},
        {"double given as text", field("double"), "2.50", QVariant(2.5)},
        {"double empty", field("double"), QVariant(), std::nullopt},
        {"string", field("string"), "abc", QVariant("abc")},
        {"string the filter refuses", field("string", [](TreeItemConfigField& f) { f.filter = "[a-z]+"; }), "x y",
         QVariant("x y")},
        {"select by value", field("select", twoOptions), 1, QVariant(1)},
        {"select by title", field("select", twoOptions), "second", QVariant(1)},
        {"select matching nothing", field("select", twoOptions), "third", std::nullopt},
        {"select by value text",
         field("select",
               [](TreeItemConfigField& f) {
                   // Here the values are texts themselves, so "udp" has to come back as that text
                   // and not as the position 1.
                   f.options.selectValue = true;
                   f.options.options = {option("tcp", "tcp"), option("udp", "udp")};
               }),
         "udp", QVariant("udp")},
        {"bool 1", field("bool"), 1, QVariant(1)},
        {"bool true", field("bool"), true, QVariant(1)},
        {"bool empty", field("bool"), QVariant(), std::nullopt},
        {"named color", field("color"), QColor(Qt::white), QVariant(QColor(Qt::white))},
        {"color by name", field("color"), "white", QVariant(QColor(Qt::white))},
        {"color outside the list", field("color"), "#12345678", std::nullopt},
        {"missing folder", field("dir"), "/no/such/folder", QVariant("/")},
        {"existing folder", field("dir"), existingFolder(), QVariant(existingFolder() + "/")},
        {"missing file", field("file"), "C:\\cfg\\a.txt", QVariant("")},
        {"multiselect list", field("int", multi("list")),
         QStringList{"1", "4"}, QVariant(QStringList{"1", "4"})},
        {"multiselect mask", field("int", multi("mask")),
         5u, QVariant(5u)},
        {"expression without factory", field("string", [](TreeItemConfigField& f) { f.format = "expression"; }),
         "a + b", QVariant("a + b")},
    };
}

class Untouched : public ::testing::TestWithParam<UntouchedCase>
{
};

TEST_P(Untouched, EditorReadsBackWhatItWasGiven)
{
    const UntouchedCase& c = GetParam();
    HexSetting hex(c.hex);
    QWidget parent;
    TableDelegate delegate;
    // The field is passed in directly, so the invalid index is enough: no model takes part in this
    // test.
    QWidget* editor = delegate.makeEditor(&parent, c.field, QModelIndex());
    ASSERT_NE(editor, nullptr);
    TableDelegate::setEditorValue(editor, c.cell, c.field);
    QVariant value;
    const bool readable = TableDelegate::editorValue(editor, value, c.field);
    // When the editor refuses, value has no meaning and is not looked at.
    ASSERT_EQ(readable, c.readBack.has_value());
    if (readable) {
        EXPECT_TRUE(sameValue(*c.readBack, value));
    }
}

// Commits without any edit and compares with the original cell, not with the editor's reading. For
// the bounded int the spin box shows 10, yet the cell must still hold 50: opening a cell to look
// at it may not change the data.
TEST_P(Untouched, OpenAndCommitLeavesTheCell)
{
    const UntouchedCase& c = GetParam();
    HexSetting hex(c.hex);
    OneCell cell(c.field, c.cell);
    ASSERT_NE(cell.editor, nullptr);
    cell.open();
    cell.commit();
    EXPECT_TRUE(sameValue(c.cell, cell.model.cell(0, 0)));
}

INSTANTIATE_TEST_SUITE_P(EveryFieldType, Untouched, ::testing::ValuesIn(untouchedCases()),
                         [](const ::testing::TestParamInfo<UntouchedCase>& info) {
                             // GoogleTest accepts letters, digits and underscores in parameter
                             // names, so "hexint, hex on" becomes "hexint__hex_on". Case names
                             // must stay distinct after this replacement.
                             std::string name = info.param.name;
                             for (char& ch : name) {
                                 // The cast matters because isalnum is undefined for negative char
                                 // values.
                                 if (!isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             }
                             return name;
                         });

// ---- editing and committing -------------------------------------------------

struct EditCase
{
    const char* name;
    TreeItemConfigField field;
    QVariant cell;
    // Each edit casts the widget to the class its field type produces, so a changed editor class
    // needs a change here too.
    std::function<void(QWidget*)> edit;
    QVariant stored;
    bool hex = false;
};

TEST(TableDelegateCommit, EditedValueIsStoredInItsType)
{
    const QString folder = existingFolder();
    const QString file = QDir(folder).filePath("a.cfg");
    {
        // The file has to exist, since a missing one reads back as an empty text. The inner scope
        // closes it before the cases use its path.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // Every edit changes the cell, so every case expects a store. 2404 lies beyond the maximum of
    // 99 that a QSpinBox starts with, "0x1F" is 31, and the folder comes back with a slash at its
    // end. A choice stores the option's value: picking the second entry gives the int 1, not the
    // text "second".
    const std::vector<EditCase> cases = {
        {"int past Qt's default maximum", field("int"), 1,
         [](QWidget* e) { static_cast<QSpinBox*>(e)->setValue(2404); }, 2404},
        {"int typed", field("int"), 1, [](QWidget* e) { e->findChild<QLineEdit*>()->setText("-77"); }, -77},
        {"hexint typed in hex", field("hexint"), 1,
         [](QWidget* e) { e->findChild<QLineEdit*>()->setText("0x1F"); }, 31, true},
        {"double", field("double"), 1.0, [](QWidget* e) { static_cast<QLineEdit*>(e)->setText("1e3"); }, 1000.0},
        {"string", field("string"), "a", [](QWidget* e) { static_cast<QLineEdit*>(e)->setText("b"); }, "b"},
        {"select stores the value, not the title", field("select", twoOptions), 0,
         [](QWidget* e) { static_cast<QComboBox*>(e)->setCurrentIndex(1); }, 1},
        {"bool yes", field("bool"), 0, [](QWidget* e) { static_cast<QComboBox*>(e)->setCurrentIndex(1); }, 1},
        {"bool no", field("bool"), true, [](QWidget* e) { static_cast<QComboBox*>(e)->setCurrentIndex(0); }, 0},
        {"select from nothing current", field("select", twoOptions), "third",
         [](QWidget* e) { static_cast<QComboBox*>(e)->setCurrentIndex(0); }, 0},
        {"color", field("color"), QColor(Qt::white),
         [](QWidget* e) { static_cast<ColorListEditor*>(e)->setColor(QColor(Qt::red)); }, QColor(Qt::red)},
        {"folder", field("dir"), "", [folder](QWidget* e) { static_cast<QLineEdit*>(e)->setText(folder); },
         folder + "/"},
        {"file", field("file"), "", [file](QWidget* e) { static_cast<QLineEdit*>(e)->setText(file); }, file},
        {"multiselect mask", field("int", multi("mask")),
         1u, [](QWidget* e) { static_cast<MultiInput*>(e)->setValues(5u); }, 5u},
    };
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.name);
        HexSetting hex(c.hex);
        OneCell cell(c.field, c.cell);
        ASSERT_NE(cell.editor, nullptr);
        cell.open();
        c.edit(cell.editor);
        cell.commit();
        // Exactly one write, to column 0. A second write of the same value would fail here.
        EXPECT_EQ(cell.model.writes, QList<int>{0});
        EXPECT_TRUE(sameValue(c.stored, cell.model.cell(0, 0)));
    }
}

// Runs the whole path with a real view in between: the view opens the editor, Return reaches the
// delegate, and the view passes the commit on to the model.
TEST(TableDelegateCommit, ThroughAViewEnterStoresAndMovesOn)
{
    CellModel model({field("int")}, {{1}});
    QAbstractItemModelTester tester(&model);
    QTableView view;
    TableDelegate delegate;
    view.setModel(&model);
    view.setItemDelegate(&delegate);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QSignalSpy next(&delegate, &TableDelegate::goNextRow);

    view.edit(model.index(0, 0));
    auto* spin = qobject_cast<QSpinBox*>(view.indexWidget(model.index(0, 0)));
    ASSERT_NE(spin, nullptr);
    // The typed digits have to replace the 1 that the editor opened with, not extend it.
    spin->selectAll();
    QTest::keyClicks(spin, "2404");
    QTest::keyClick(spin, Qt::Key_Return);
    // The store may come after the key event, through the event loop, so the test waits for it
    // rather than reading at once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return model.cell(0, 0) == QVariant(2404); }));
    EXPECT_EQ(next.count(), 1);
}

// ---- editor per field type ---------------------------------------------------

struct EditorCase
{
    const char* name;
    TreeItemConfigField field;
    const char* className; // null: no editor
    // The hex spin box reports the class name of the plain one, so the name alone cannot tell them
    // apart and a dynamic_cast has to.
    bool hexSpin;
    int nextRows;    // goNextRow after Return
    int rightMoves;  // rightPressed after Right
    bool hex = false;
};

TEST(TableDelegateEditors, EditorClassAndForwardedKeysPerFieldType)
{
    // The single-line editors and spin boxes forward Return and Right. The combo boxes forward
    // Return alone, and the colour, file, folder and multi-value editors forward neither. A
    // multiselect type takes precedence over the field type, so an int field and a select field
    // both end in a MultiInput.
    const std::vector<EditorCase> cases = {
        {"int", field("int"), "CustomEventsSpinBox", false, 1, 1},
        {"hexint, hex off", field("hexint"), "CustomEventsSpinBox", false, 1, 1},
        {"hexint, hex on", field("hexint"), "CustomEventsSpinBox", true, 1, 1, true},
        {"color", field("color"), "ColorListEditor", false, 0, 0},
        {"select", field("select", twoOptions), "CustomEventsComboBox", false, 1, 0},
        {"bool", field("bool"), "CustomEventsComboBox", false, 1, 0},
        {"string", field("string"), "CustomEventsLineEdit", false, 1, 1},
        {"double", field("double"), "CustomEventsLineEdit", false, 1, 1},
        {"expression without factory", field("double", [](TreeItemConfigField& f) { f.format = "expression"; }),
         "CustomEventsLineEdit", false, 1, 1},
        {"dir", field("dir"), "FolderInput", false, 0, 0},
        {"file", field("file"), "FileInput", false, 0, 0},
        {"multiselect over int", field("int", multi("list")), "MultiInput", false, 0, 0},
        {"multiselect over select", field("select", multi("mask")), "MultiInput", false, 0, 0},
        {"checkbox", field("checkbox"), nullptr, false, 0, 0},
        {"empty type", field(""), nullptr, false, 0, 0},
        {"unknown type", field("master"), nullptr, false, 0, 0},
    };
    for (const EditorCase& c : cases) {
        SCOPED_TRACE(c.name);
        HexSetting hex(c.hex);
        QWidget parent;
        TableDelegate delegate;
        QSignalSpy next(&delegate, &TableDelegate::goNextRow);
        QSignalSpy right(&delegate, &TableDelegate::rightPressed);
        QWidget* editor = delegate.makeEditor(&parent, c.field, QModelIndex());
        if (!c.className) {
            EXPECT_EQ(editor, nullptr);
            // With no editor there is nothing to send keys to, and the checks below would
            // dereference null.
            continue;
        }
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->parent(), &parent);
        EXPECT_STREQ(editor->metaObject()->className(), c.className);
        EXPECT_EQ(dynamic_cast<CustomEventsHexSpinBox*>(editor) != nullptr, c.hexSpin);
        QTest::keyClick(editor, Qt::Key_Return);
        QTest::keyClick(editor, Qt::Key_Right);
        EXPECT_EQ(next.count(), c.nextRows);
        EXPECT_EQ(right.count(), c.rightMoves);
    }
}

TEST(TableDelegateEditors, CellWithoutDescriptorHasNoEditorAndIsLeftAlone)
{
    // A plain QStandardItemModel publishes no field descriptor, which is all the delegate has to
    // go by.
    QStandardItemModel model(1, 1);
    model.setData(model.index(0, 0), "kept");
    QAbstractItemModelTester tester(&model);
    TableDelegate delegate;
    QWidget parent;
    EXPECT_EQ(delegate.createEditor(&parent, QStyleOptionViewItem(), model.index(0, 0)), nullptr);

    // Even a stray editor changes nothing there.
    CustomEventsLineEdit stray(&parent);
    delegate.setEditorData(&stray, model.index(0, 0));
    EXPECT_EQ(stray.text(), "");
    stray.setText("other");
    delegate.setModelData(&stray, &model, model.index(0, 0));
    EXPECT_EQ(model.data(model.index(0, 0)), QVariant("kept"));
}

TEST(TableDelegateEditors, SpinBoxRangeComesFromTheField)
{
    QWidget parent;
    TableDelegate delegate;
    // A missing bound opens that side to the full int range, and a bound that int cannot hold is
    // cut to its limit: -1e12 becomes INT_MIN and 4294967295 becomes INT_MAX.
    const struct {
        const char* name;
        QVariant min, max;
        int expectedMin, expectedMax;
    } cases[] = {
        {"no bounds", QVariant(), QVariant(), INT_MIN, INT_MAX},
        {"both", 1.0, 247.0, 1, 247},
        {"only a minimum", 0.0, QVariant(), 0, INT_MAX},
        {"beyond int", -1e12, 4294967295.0, INT_MIN, INT_MAX},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both settings are tried because they produce different spin box classes, and each has to
        // take its range from the field.
        for (bool hexOn : {false, true}) {
            HexSetting hex(hexOn);
            TreeItemConfigField f = field("hexint");
            f.min = c.min;
            f.max = c.max;
            auto* spin = qobject_cast<QSpinBox*>(delegate.makeEditor(&parent, f, QModelIndex()));
            ASSERT_NE(spin, nullptr);
            EXPECT_EQ(spin->minimum(), c.expectedMin);
            EXPECT_EQ(spin->maximum(), c.expectedMax);
            EXPECT_EQ(spin->buttonSymbols(), QAbstractSpinBox::NoButtons);
        }
    }
}

TEST(TableDelegateEditors, HexIntShowsHexOnlyWhileHexIsOn)
{
    for (bool hexOn : {false, true}) {
        HexSetting hex(hexOn);
        OneCell cell(field("hexint"), 2500);
        cell.open();
        auto* spin = qobject_cast<QSpinBox*>(cell.editor);
        ASSERT_NE(spin, nullptr);
        // 2500 is 9*256 + 12*16 + 4, hence 0x9C4.
        EXPECT_EQ(spin->text(), hexOn ? "0x9C4" : "2500");
        // Raised by one so that the commit has a change to store. The cell gets the int 2501 in
        // both modes; hex affects the display and not the data.
        spin->setValue(2501);
        cell.commit();
        EXPECT_TRUE(sameValue(2501, cell.model.cell(0, 0)));
    }
}

// ---- double bounds and the number pattern -----------------------------------

TEST(TableDelegateDouble, BoundsAreInclusiveAndOthersDropped)
{
    TreeItemConfigField f = field("double");
    // Both limits belong to the range. "1e3" is a proper number but means 1000 and is dropped,
    // while an empty text and a lone "." are no numbers at all.
    f.min = 0.0;
    f.max = 10.0;
    const struct {
        const char* text;
        std::optional<double> stored;
    } cases[] = {
        {"0", 0.0}, {"10", 10.0}, {"5.5", 5.5}, {"-0.5", std::nullopt}, {"10.5", std::nullopt},
        {"1e3", std::nullopt}, {"", std::nullopt}, {".", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The cell starts at 3.0, which none of the accepted texts give, so each accepted text
        // means a real change.
        OneCell cell(f, 3.0);
        cell.open();
        // QLineEdit's setText does not go through the validator, so texts that could not be typed
        // still reach the commit. This tests the commit's own check.
        static_cast<QLineEdit*>(cell.editor)->setText(c.text);
        cell.commit();
        if (c.stored) {
            EXPECT_TRUE(sameValue(*c.stored, cell.model.cell(0, 0)));
        } else {
            EXPECT_TRUE(cell.model.writes.isEmpty());
            EXPECT_TRUE(sameValue(3.0, cell.model.cell(0, 0)));
        }
    }
}

TEST(TableDelegateDouble, PatternIsCheckedKeystrokeByKeystroke)
{
    // A refused key is skipped and typing goes on: in "1,5" the comma is dropped and "15" remains.
    // Unfinished numbers such as "1e" have to pass on the way, or "1e3" could never be typed.
    const struct {
        const char* typed;
        const char* shown;
    } cases[] = {
        {"1e3", "1e3"}, {"1,5", "15"}, {"-2.5E-3", "-2.5E-3"}, {"abc", ""}, {"+.5", "+.5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // The editor stays unopened and therefore empty, so the text afterwards consists of
        // accepted keys alone.
        OneCell cell(field("double"), QVariant());
        auto* edit = qobject_cast<CustomEventsLineEdit*>(cell.editor);
        ASSERT_NE(edit, nullptr);
        ASSERT_NE(edit->validator(), nullptr);
        EXPECT_EQ(edit->invalidInputHint, "Invalid symbol entered.");
        QTest::keyClicks(edit, c.typed);
        EXPECT_EQ(edit->text(), c.shown);
    }
}

TEST(TableDelegateDouble, DoublePatternOverridesTheFieldFilter)
{
    TreeItemConfigField f = field("double", [](TreeItemConfigField& x) { x.filter = "[a-z]+"; });
    // The filter would take "ab" and refuse "12"; the result is the reverse, so the number pattern
    // is the one in force.
    OneCell cell(f, QVariant());
    auto* edit = static_cast<QLineEdit*>(cell.editor);
    QTest::keyClicks(edit, "ab12");
    EXPECT_EQ(edit->text(), "12");
}

TEST(TableDelegateString, FilterRefusesKeysAndNoFilterTakesAll)
{
    {
        OneCell cell(field("string", [](TreeItemConfigField& x) { x.filter = "[a-z]+"; }), QVariant());
        auto* edit = static_cast<CustomEventsLineEdit*>(cell.editor);
        // The refused "1" does not end the input: the "c" after it is still taken.
        QTest::keyClicks(edit, "ab1c");
        EXPECT_EQ(edit->text(), "abc");
        EXPECT_EQ(edit->invalidInputHint, "Invalid symbol entered.");
    }
    {
        OneCell cell(field("string"), QVariant());
        auto* edit = static_cast<CustomEventsLineEdit*>(cell.editor);
        EXPECT_EQ(edit->validator(), nullptr);
        EXPECT_TRUE(edit->invalidInputHint.isEmpty());
        QTest::keyClicks(edit, "a,1 ?");
        EXPECT_EQ(edit->text(), "a,1 ?");
    }
}

// ---- choice editors -------------------------------------------------------------

QStringList itemTexts(const QComboBox* combo)
{
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i)
        texts << combo->itemText(i);
    return texts;
}

TEST(TableDelegateChoices, CellOptionsReplaceTheDescriptors)
{
    // The two rows share one descriptor. Row 0 holds 10, which is found just among its own
    // options; row 1 holds 1, which belongs to the descriptor's.
    CellModel model({field("select", twoOptions)}, {{10}, {1}});
    FieldOptions own;
    own.options = {option("ten", 10), option("twenty", 20)};
    model.cellOptions.insert({0, 0}, own);
    QAbstractItemModelTester tester(&model);
    TableDelegate delegate;
    QWidget parent;

    auto* combo = qobject_cast<QComboBox*>(delegate.createEditor(&parent, QStyleOptionViewItem(), model.index(0, 0)));
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(itemTexts(combo), (QStringList{"ten", "twenty"}));
    delegate.setEditorData(combo, model.index(0, 0));
    EXPECT_EQ(combo->currentIndex(), 0);
    combo->setCurrentIndex(1);
    // The commit has to look in the cell's own options as well: the second entry means 20 here and
    // would mean 1 in the descriptor.
    delegate.setModelData(combo, &model, model.index(0, 0));
    EXPECT_TRUE(sameValue(20, model.cell(0, 0)));

    // A row without its own options gets the descriptor's.
    auto* plain = qobject_cast<QComboBox*>(delegate.createEditor(&parent, QStyleOptionViewItem(), model.index(1, 0)));
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(itemTexts(plain), (QStringList{"first", "second"}));
}

TEST(TableDelegateChoices, OpeningShowsTheListAtLeastAsWideAsItsItems)
{
    TreeItemConfigField f = field("select", [](TreeItemConfigField& x) {
        x.options.options = {option("a", 0), option(QString(60, QLatin1Char('w')), 1)};
    });
    OneCell cell(f, 0);
    auto* combo = qobject_cast<QComboBox*>(cell.editor);
    ASSERT_NE(combo, nullptr);
    // Made far narrower than its longest item, so that a list as wide as the combo would cut the
    // text.
    combo->resize(40, 20);
    cell.open();
    EXPECT_TRUE(combo->view()->isVisible());
    // The expected width is the longest text plus 30 pixels, and never less than the combo itself.
    const int widest = QFontMetrics(combo->font()).horizontalAdvance(QString(60, QLatin1Char('w'))) + 30;
    // Qt puts the popup list into a frame that is a direct child of the combo box, so that frame's
    // width is the one to measure.
    for (QFrame* frame : combo->findChildren<QFrame*>(QString(), Qt::FindDirectChildrenOnly))
        EXPECT_EQ(frame->width(), std::max(widest, combo->width()));
    // Opening the cell showed the popup; it is closed here so that no popup window outlasts the
    // test.
    combo->hidePopup();
}

TEST(TableDelegateChoices, ValueIsFoundByValueThenByTitle)
{
    // Titles that look like other options' values: the value wins.
    TreeItemConfigField f = field("select", [](TreeItemConfigField& x) {
        x.options.options = {option("1", 0), option("2", 1), option("named", 7)};
    });
    // The cell "1" is the title of option 0 and the value of option 1, and the value wins: index
    // 1. "2" is no option's value, so the title decides, again index 1. "x" and an empty cell
    // match neither and leave no current entry.
    const struct {
        QVariant cell;
        int current;
    } cases[] = {{0, 0}, {1, 1}, {"1", 1}, {7, 2}, {"named", 2}, {"2", 1}, {"x", -1}, {QVariant(), -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cell.toString().toStdString());
        OneCell cell(f, c.cell);
        cell.open();
        EXPECT_EQ(static_cast<QComboBox*>(cell.editor)->currentIndex(), c.current);
    }
}

TEST(TableDelegateChoices, TableModelsStoredValueIsPreferredToItsTitle)
{
    // A table model shows the title in the edit role and the stored value in 270.
    class TitledModel : public CellModel
    {
    public:
        using CellModel::CellModel;
        QVariant data(const QModelIndex& index, int role) const override
        {
            // The base class keeps the stored value under the edit role, so the raw role is
            // answered from there.
            if (role == RawValueRole)
                return CellModel::data(index, Qt::EditRole);
            if (role == Qt::EditRole || role == Qt::DisplayRole)
                return CellModel::data(index, FieldDefinitionRole).value<TreeItemConfigField>().options.titleOf(
                    CellModel::data(index, Qt::EditRole));
            return CellModel::data(index, role);
        }
    };
    TreeItemConfigField f = field("select", [](TreeItemConfigField& x) {
        x.options.options = {option("1", 0), option("2", 1)};
    });
    // The stored 0 is shown as the title "1", which is also the value of the other option.
    // Searching by the shown text would open on "2".
    TitledModel model({f}, {{0}});
    QAbstractItemModelTester tester(&model);
    TableDelegate delegate;
    QWidget parent;
    auto* combo = qobject_cast<QComboBox*>(delegate.createEditor(&parent, QStyleOptionViewItem(), model.index(0, 0)));
    ASSERT_NE(combo, nullptr);
    delegate.setEditorData(combo, model.index(0, 0));
    EXPECT_EQ(combo->currentText(), "1");
}

// ---- multi-value editors ---------------------------------------------------------

TEST(TableDelegateMulti, MaskAndListModes)
{
    const auto lineOf = [](QWidget* editor) { return editor->findChild<QLineEdit*>()->text(); };
    // The mask 5 is 1 + 4 and shows "one; four"; 3 is 1 + 2 and shows "one; two". A list given to
    // a mask field, or a number to a list field, shows nothing. An entry that is no choice, like
    // "9", is left out, and an unknown kind behaves as a list.
    const struct {
        const char* kind;
        QVariant cell;
        const char* shown;
    } cases[] = {
        {"mask", 5u, "one; four"},
        {"mask", 3u, "one; two"},
        {"mask", QStringList{"1", "4"}, ""},
        {"list", QStringList{"1", "4"}, "one; four"},
        {"list", QStringList{"2", "9"}, "two"},
        {"list", 5u, ""},
        {"anything", QStringList{"4"}, "four"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + c.shown);
        TreeItemConfigField f = field("select", threeChoices);
        f.options.multiselectType = c.kind;
        OneCell cell(f, c.cell);
        auto* input = qobject_cast<MultiInput*>(cell.editor);
        ASSERT_NE(input, nullptr);
        EXPECT_EQ(input->choices, (QMap<int, QString>{{1, "one"}, {2, "two"}, {4, "four"}}));
        cell.open();
        EXPECT_EQ(lineOf(input), c.shown);
    }
}

// Guards the case where the choice window takes the focus. A delegate normally ends editing when
// its editor loses the focus, and here that would delete the input that is waiting for the
// window's answer.
TEST(TableDelegateMulti, ChoiceWindowOpenedFromAViewKeepsItsEditor)
{
    TreeItemConfigField f = field("int", multi("mask"));
    CellModel model({f}, {{1u}});
    QAbstractItemModelTester tester(&model);
    QTableView view;
    TableDelegate delegate;
    view.setModel(&model);
    view.setItemDelegate(&delegate);
    view.show();
    // Focus can be given just within the active window, and the steps below depend on a true focus
    // change.
    QApplication::setActiveWindow(&view);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.edit(model.index(0, 0));
    // A QPointer turns null if the view deletes the editor, which is the failure this test looks
    // for.
    QPointer<MultiInput> input = qobject_cast<MultiInput*>(view.indexWidget(model.index(0, 0)));
    ASSERT_FALSE(input.isNull());
    input->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return input->isAncestorOf(QApplication::focusWidget()) || input->hasFocus(); }));

    // The window has no parent: the focus leaves the editor for it.
    bool answered = false;
    // Queued before the click, because the click does not return while the modal window is open.
    // The timer fires inside that window's event loop and answers it from there.
    QTimer::singleShot(0, [&] {
        ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activeModalWidget() != nullptr; }));
        auto* dialog = static_cast<ChoiceDialog*>(QApplication::activeModalWidget());
        // Let the focus change reach the delegate before answering.
        (void)QTest::qWaitFor([&] { return input.isNull() || !input->isAncestorOf(QApplication::focusWidget()); });
        // Noted while the window is still open. It also stays false if an ASSERT above fails,
        // since an ASSERT leaves just this lambda; the check after the click then stops the test.
        answered = !input.isNull();
        // "one" and "four" are the bits 1 and 4, hence the 5u expected below.
        dialog->list->setCheckedItems({"one", "four"});
        dialog->accept();
    });
    input->findChild<QPushButton*>()->click();
    ASSERT_TRUE(answered);
    ASSERT_FALSE(input.isNull());
    EXPECT_TRUE(sameValue(5u, input->value));
    // Emitted by hand to make the view store the editor's value, as it would at the end of
    // editing.
    emit delegate.commitData(input);
    EXPECT_TRUE(sameValue(5u, model.cell(0, 0)));
}

// ---- colour cells ------------------------------------------------------------------

TEST(TableDelegateColor, TextIsTheNameOrTheHexForm)
{
    TableDelegate delegate;
    // Opaque colours with a name give the name, others the hex form with alpha first: an alpha of
    // 128 shows as 80. Where a colour has two names one is used for both, so "aqua" reads "cyan"
    // and "gray" reads "grey". A text that is no colour comes back unchanged.
    const struct {
        QVariant value;
        const char* text;
    } cases[] = {
        {QColor(Qt::white), "white"},
        {"white", "white"},
        {QColor(1, 2, 3), "#ff010203"},
        {QColor(255, 255, 255, 128), "#80ffffff"},
        {"aqua", "cyan"},
        {"fuchsia", "magenta"},
        {"gray", "grey"},
        {"#ff0000", "red"},
        {"", ""},
        {"no colour", "no colour"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.toString().toStdString());
        EXPECT_EQ(delegate.colorText(c.value), c.text);
    }
}

// Paints one cell into an image on a white ground, so that whatever differs from white was drawn
// by the delegate. The image is as large as the cell.
QImage paintCell(const TreeItemConfigField& f, const QVariant& value)
{
    CellModel model({f}, {{value}});
    TableDelegate delegate;
    QImage image(200, 20, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 200, 20);
    // Marked as selected on purpose: a highlight would colour the ground, and the tests expect
    // none.
    option.state |= QStyle::State_Selected;
    delegate.paint(&painter, option, model.index(0, 0));
    // The painter has to let go of the image before it is handed out.
    painter.end();
    return image;
}

int darkPixels(const QImage& image, const QRect& area)
{
    int count = 0;
    // QRect's bottom and right are the last pixels inside the rectangle, so the loops include
    // them.
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (qGray(image.pixel(x, y)) < 128)
                ++count;
        }
    }
    return count;
}

TEST(TableDelegateColor, PaintsSwatchAndText)
{
    const QImage red = paintCell(field("color"), QColor(Qt::red));
    // The swatch fills the first 20 pixels: (19, 19) is still red and (21, 10) no longer is.
    EXPECT_EQ(QColor(red.pixel(2, 2)), QColor(Qt::red));
    EXPECT_EQ(QColor(red.pixel(19, 19)), QColor(Qt::red));
    EXPECT_NE(QColor(red.pixel(21, 10)), QColor(Qt::red));
    // The count starts at x = 20 to leave out the swatch, since pure red has a grey value of 87
    // and would itself count as dark.
    EXPECT_GT(darkPixels(red, QRect(20, 0, 180, 20)), 0); // the name, in black

    // No swatch for an empty cell; no selection highlight either.
    const QImage empty = paintCell(field("color"), QVariant());
    EXPECT_EQ(darkPixels(empty, empty.rect()), 0);
    EXPECT_EQ(QColor(empty.pixel(2, 2)), QColor(Qt::white));
}

TEST(TableDelegateColor, EditorFindsOnlyExactColours)
{
    ColorListEditor editor;
    // The list has one entry per Qt colour name, so colours with two names appear twice.
    EXPECT_EQ(editor.count(), QColor::colorNames().size());
    editor.setColor(QColor("magenta"));
    EXPECT_EQ(editor.currentText(), "fuchsia"); // the first of the two names
    // The entry's name differs from the one asked for, but both names stand for the same colour,
    // so the value read back is equal.
    EXPECT_EQ(editor.color(), QColor("magenta"));
    editor.setColor(QColor(1, 2, 3));
    // A colour without a name selects nothing, and the editor then returns an invalid colour, not
    // the nearest or the former one.
    EXPECT_EQ(editor.currentIndex(), -1);
    EXPECT_FALSE(editor.color().isValid());
    EXPECT_EQ(editor.property("color").value<QColor>(), QColor());
    // Qt's delegates use the user property to move values in and out of an editor, so color has to
    // be that one.
    EXPECT_STREQ(editor.metaObject()->userProperty().name(), "color");
}

// ---- MIB autofill -------------------------------------------------------------------

class MibFill : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Added once for the suite, and the entries stay in the shared list after it. The second
        // and third members are what the two neighbour cells receive, the third as a number where
        // the field is an int.
        appendMibEntry({"sysDescr", "1.3.6.1.2.1.1.1", "4", true});
        appendMibEntry({"sysUpTime", "1.3.6.1.2.1.1.3", "67", false});
        appendMibEntry({"sysDescr", "9.9.9", "1", true}); // a later duplicate is never used
    }

    // With mib false the same name must store as plain text and leave the neighbours alone.
    static TreeItemConfigField nameField(bool mib)
    {
        return field("string", [mib](TreeItemConfigField& f) {
            if (mib)
                f.autocompleteMib = "oid";
        });
    }
    // Runs one full edit through the delegate. The editor belongs to the local parent and goes
    // with it on return. A failed ASSERT leaves just this helper, and the caller's checks still
    // run.
    static void edit(TableDelegate& delegate, QAbstractItemModel& model, const QModelIndex& index, const QString& text)
    {
        QWidget parent;
        QWidget* editor = delegate.createEditor(&parent, QStyleOptionViewItem(), index);
        ASSERT_NE(editor, nullptr);
        delegate.setEditorData(editor, index);
        static_cast<QLineEdit*>(editor)->setText(text);
        delegate.setModelData(editor, &model, index);
    }
};

TEST_F(MibFill, KnownNameFillsTheTwoCellsToTheRight)
{
    // For "sysDescr" the name goes to column 0 first, then the identifier to column 1 and the
    // number 4 to column 2. The "x" in column 3 has to survive. The lookup is case-sensitive, so
    // "sysdescr" is stored as an ordinary text with a single write.
    const struct {
        const char* typed;
        bool mib;
        QVariant oid, type;
        QList<int> writes;
    } cases[] = {
        {"sysDescr", true, "1.3.6.1.2.1.1.1", 4, {0, 1, 2}},
        {"sysUpTime", true, "1.3.6.1.2.1.1.3", 67, {0, 1, 2}},
        {"sysdescr", true, "old", "old", {0}},
        {"sysDescr", false, "old", "old", {0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        CellModel model({nameField(c.mib), field("string"), field("int"), field("string")},
                        {{"", "old", "old", "x"}});
        QAbstractItemModelTester tester(&model);
        TableDelegate delegate;
        edit(delegate, model, model.index(0, 0), c.typed);
        EXPECT_EQ(model.writes, c.writes);
        EXPECT_TRUE(sameValue(c.oid, model.cell(0, 1)));
        EXPECT_TRUE(sameValue(c.type, model.cell(0, 2)));
        EXPECT_TRUE(sameValue("x", model.cell(0, 3)));
    }
}

TEST_F(MibFill, NameInTheLastColumnsFillsWhatExists)
{
    // The name sits in column 2 of 4, so there is room for the identifier but no column for the
    // type, which is dropped without a write.
    CellModel model({field("string"), field("string"), nameField(true), field("string")}, {{"a", "b", "", "old"}});
    QAbstractItemModelTester tester(&model);
    TableDelegate delegate;
    edit(delegate, model, model.index(0, 2), "sysDescr");
    EXPECT_EQ(model.writes, (QList<int>{2, 3}));
    EXPECT_TRUE(sameValue("1.3.6.1.2.1.1.1", model.cell(0, 3)));
}

TEST_F(MibFill, InATreeTheEditedRowsNeighboursAreFilled)
{
    QStandardItemModel model;
    const QList<TreeItemConfigField> fields = {nameField(true), field("string"), field("int")};
    // QStandardItem keeps its roles per item, so each cell carries its own descriptor. The row is
    // returned unattached, and the model takes ownership on appendRow.
    const auto row = [&fields](const QString& name) {
        QList<QStandardItem*> items;
        for (int c = 0; c < fields.size(); ++c) {
            auto* item = new QStandardItem(c == 0 ? name : QStringLiteral("old"));
            item->setData(QVariant::fromValue(fields.at(c)), FieldDefinitionRole);
            items << item;
        }
        return items;
    };
    model.appendRow(row("top"));
    model.item(0)->appendRow(row("child"));
    QAbstractItemModelTester tester(&model);
    TableDelegate delegate;

    // The child has the same row and column numbers as the top row. Filling by number without the
    // parent would hit the top row, which the last two checks would show.
    const QModelIndex child = model.index(0, 0, model.index(0, 0));
    edit(delegate, model, child, "sysUpTime");
    EXPECT_EQ(child.siblingAtColumn(1).data(), QVariant("1.3.6.1.2.1.1.3"));
    EXPECT_EQ(child.siblingAtColumn(2).data(), QVariant(67));
    EXPECT_EQ(model.index(0, 1).data(), QVariant("old"));
    EXPECT_EQ(model.index(0, 2).data(), QVariant("old"));
}

TEST(MibList, FirstEntryOfANameIsFound)
{
    // The names occur in this test alone, so entries added by other tests cannot change the
    // lookup.
    appendMibEntry({"mibListTestName", "1", "2", false});
    appendMibEntry({"mibListTestName", "3", "4", true});
    const std::optional<MibEntry> entry = findMibEntry("mibListTestName");
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->identifier, "1");
    EXPECT_FALSE(entry->flag);
    EXPECT_FALSE(findMibEntry("mibListTestMissing").has_value());
    // The later duplicate is still in the list; the search just stops at the first match.
    EXPECT_EQ(mibList().last().identifier, "3");
}

// ---- expression cells ----------------------------------------------------------------

// Stands in for the script editor's expression line edit; dblClick plays
// the part of its window-closed signal.
class FakeExpressionEdit : public CustomEventsLineEdit
{
public:
    using CustomEventsLineEdit::CustomEventsLineEdit;
    // Persistent, so it still points at the right cell if rows move while the expression window is
    // open.
    QPersistentModelIndex index;
};

class FakeFactory : public ExpressionEditorFactory
{
public:
    // With makes false the factory declines each cell, which lets a test see what the delegate
    // does then.
    explicit FakeFactory(bool makes) : m_makes(makes) {}

    CustomEventsLineEdit* createEditor(QWidget* parent, const ExpressionCell& cell, TableDelegate* delegate) override
    {
        // Logged before the decision, so a declined request is recorded too.
        cells.append(cell);
        if (!m_makes)
            return nullptr;
        auto* edit = new FakeExpressionEdit(parent);
        edit->index = cell.index;
        // Connects the signal to the delegate's slot, which later asks editedIndex() which cell
        // the sender belongs to.
        QObject::connect(edit, &CustomEventsLineEdit::dblClick, delegate, &TableDelegate::windowClosed);
        return edit;
    }
    QPersistentModelIndex editedIndex(const QObject* editor) const override
    {
        const auto* edit = dynamic_cast<const FakeExpressionEdit*>(editor);
        // An invalid index for any widget this factory did not make is what lets the delegate
        // ignore foreign senders.
        return edit ? edit->index : QPersistentModelIndex();
    }

    QList<ExpressionCell> cells;

private:
    bool m_makes;
};

class Expressions : public ::testing::Test
{
protected:
    // The factory is global. Left installed, it would also serve the tests that expect expression
    // fields without one.
    void TearDown() override { setExpressionEditorFactory(nullptr); }

    FakeFactory* install(bool makes)
    {
        auto factory = std::make_unique<FakeFactory>(makes);
        // Ownership moves to the global slot on the next line. The raw pointer is for inspection
        // and is valid until TearDown replaces the factory.
        FakeFactory* raw = factory.get();
        setExpressionEditorFactory(std::move(factory));
        return raw;
    }

    static TreeItemConfigField expression(const QString& type)
    {
        return field(type, [](TreeItemConfigField& f) {
            f.format = "expression";
            // Lower-case letters, blanks and plus signs, but no digits: typing a digit shows
            // whether this filter is in force.
            f.filter = "[a-z +]*";
        });
    }
};

TEST_F(Expressions, FactoryEditorIsSetUpLikeALineEdit)
{
    FakeFactory* factory = install(true);
    ConfigurationItem owner;
    CellModel model({expression("string"), expression("double")}, {{"a + b", 1.5}});
    // Published through the owner role, from which the delegate has to carry it into the request
    // to the factory.
    model.owner = &owner;
    QAbstractItemModelTester tester(&model);
    TableDelegate delegate;
    QSignalSpy next(&delegate, &TableDelegate::goNextRow);
    QSignalSpy right(&delegate, &TableDelegate::rightPressed);
    QWidget parent;

    QWidget* editor = delegate.createEditor(&parent, QStyleOptionViewItem(), model.index(0, 0));
    auto* edit = dynamic_cast<FakeExpressionEdit*>(editor);
    ASSERT_NE(edit, nullptr);
    ASSERT_EQ(factory->cells.size(), 1);
    EXPECT_EQ(factory->cells.first().owner, &owner);
    EXPECT_EQ(factory->cells.first().index, QPersistentModelIndex(model.index(0, 0)));
    EXPECT_EQ(factory->cells.first().scriptObject, nullptr);

    delegate.setEditorData(edit, model.index(0, 0));
    EXPECT_EQ(edit->text(), "a + b");
    // Moves the cursor to the end and drops any selection, so a key that is wrongly accepted would
    // extend the text and be noticed.
    edit->end(false);
    QTest::keyClicks(edit, "1");
    EXPECT_EQ(edit->text(), "a + b"); // the field's filter holds
    QTest::keyClick(edit, Qt::Key_Return);
    QTest::keyClick(edit, Qt::Key_Right);
    EXPECT_EQ(next.count(), 1);
    EXPECT_EQ(right.count(), 1);

    // A double expression cell takes expressions too: the field's filter,
    // not the number pattern.
    auto* number = dynamic_cast<FakeExpressionEdit*>(
        delegate.createEditor(&parent, QStyleOptionViewItem(), model.index(0, 1)));
    ASSERT_NE(number, nullptr);
    QTest::keyClicks(number, "x2");
    // The number pattern would have kept "2" and refused "x"; the field's filter does the
    // opposite.
    EXPECT_EQ(number->text(), "x");
}

// A double field in expression format stores what was written: a number as
// a number (within the bounds), anything else as its text.
TEST_F(Expressions, DoubleExpressionCellsKeepTheirText)
{
    // A declining factory leads to the plain line edit, so this covers double expressions without
    // the special editor.
    install(false);
    TreeItemConfigField f = expression("double");
    // Cleared so that digits, brackets and the star can be typed; the bounds are then the one
    // limit left.
    f.filter.clear();
    f.max = 10.0;
    const struct
    {
        const char* typed;
        QVariant stored;
    } cases[] = {
        {"a + b", QVariant(QStringLiteral("a + b"))},
        {"2.5", QVariant(2.5)},
        {"sin(x) * 2", QVariant(QStringLiteral("sin(x) * 2"))},
        {"11", QVariant(1.5)}, // out of range: the cell keeps its value
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        CellModel model({f}, {{1.5}});
        TableDelegate delegate;
        QWidget parent;
        auto* edit = qobject_cast<QLineEdit*>(delegate.createEditor(&parent, QStyleOptionViewItem(), model.index(0, 0)));
        ASSERT_NE(edit, nullptr);
        delegate.setEditorData(edit, model.index(0, 0));
        // The editor opened with the cell's 1.5, which the typed text would otherwise be added to.
        edit->clear();
        QTest::keyClicks(edit, c.typed);
        EXPECT_EQ(edit->text(), c.typed);
        delegate.setModelData(edit, &model, model.index(0, 0));
        EXPECT_TRUE(sameValue(c.stored, model.cell(0, 0)));

        // A stored expression opens as its text and commits unchanged.
        CellModel again({f}, {{QStringLiteral("a + b")}});
        auto* reopened =
            qobject_cast<QLineEdit*>(delegate.createEditor(&parent, QStyleOptionViewItem(), again.index(0, 0)));
        ASSERT_NE(reopened, nullptr);
        delegate.setEditorData(reopened, again.index(0, 0));
        EXPECT_EQ(reopened->text(), "a + b");
        delegate.setModelData(reopened, &again, again.index(0, 0));
        EXPECT_TRUE(sameValue(QStringLiteral("a + b"), again.cell(0, 0)));
    }
}

TEST_F(Expressions, WindowClosedWritesTheTextAndClosesTheEditor)
{
    install(true);
    CellModel model({expression("string")}, {{"a"}});
    QAbstractItemModelTester tester(&model);
    TableDelegate delegate;
    QList<QPair<QWidget*, QAbstractItemDelegate::EndEditHint>> closed;
    QObject::connect(&delegate, &QAbstractItemDelegate::closeEditor,
                     [&closed](QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
                         closed.append({editor, hint});
                     });
    QWidget parent;
    auto* edit = dynamic_cast<FakeExpressionEdit*>(
        delegate.createEditor(&parent, QStyleOptionViewItem(), model.index(0, 0)));
    ASSERT_NE(edit, nullptr);
    edit->setText("a + b");
    // Stands for the closing of the expression window. The delegate has to write the text by
    // itself here, as no view is present to commit it.
    emit edit->dblClick();
    EXPECT_TRUE(sameValue("a + b", model.cell(0, 0)));
    ASSERT_EQ(closed.count(), 1);
    EXPECT_EQ(closed.at(0).first, edit);
    // No hint means that closing does not make a view move on to the next cell.
    EXPECT_EQ(closed.at(0).second, QAbstractItemDelegate::NoHint);

    // Any other sender is ignored.
    CustomEventsLineEdit other(&parent);
    // Wired to the same slot, but this widget did not come from the factory, so no cell is known
    // for it: nothing is written and nothing is closed.
    QObject::connect(&other, &CustomEventsLineEdit::dblClick, &delegate, &TableDelegate::windowClosed);
    other.setText("zzz");
    emit other.dblClick();
    EXPECT_TRUE(sameValue("a + b", model.cell(0, 0)));
    EXPECT_EQ(closed.count(), 1);
}

// The expression window's text goes through the cell editor's checks: a
// number beyond the bounds is refused, a MIB name fills its neighbours.
TEST_F(Expressions, WindowClosedChecksAndFillsAsTheCellEditorDoes)
{
    install(true);
    // A name of its own, as the list is shared with the other MIB tests and the first entry of a
    // name is the one found.
    appendMibEntry({"windowMibName", "1.3.6.1.9", "5", false});
    TreeItemConfigField bounded = expression("double");
    bounded.filter.clear();
    bounded.min = 0.0;
    bounded.max = 10.0;
    TreeItemConfigField named = expression("string");
    named.filter.clear();
    named.autocompleteMib = "oid";
    // Column 0 is limited to 0..10: 7 is stored as the double 7.0, while 11 and -1 leave the 1.5
    // in place. "a + b" is no number, so the bounds do not apply and the text is stored. In column
    // 1 the name also fills columns 2 and 3.
    const struct
    {
        int column;
        const char* text;
        QVariantList cells;
    } cases[] = {
        {0, "7", {7.0, "", "old", "old"}},
        {0, "11", {1.5, "", "old", "old"}},
        {0, "-1", {1.5, "", "old", "old"}},
        {0, "a + b", {"a + b", "", "old", "old"}},
        {1, "windowMibName", {1.5, "windowMibName", "1.3.6.1.9", 5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        CellModel model({bounded, named, field("string"), field("int")}, {{1.5, "", "old", "old"}});
        TableDelegate delegate;
        int closed = 0;
        QObject::connect(&delegate, &QAbstractItemDelegate::closeEditor, [&closed] { ++closed; });
        QWidget parent;
        auto* edit = dynamic_cast<FakeExpressionEdit*>(
            delegate.createEditor(&parent, QStyleOptionViewItem(), model.index(0, c.column)));
        ASSERT_NE(edit, nullptr);
        delegate.setEditorData(edit, model.index(0, c.column));
        edit->setText(c.text);
        emit edit->dblClick();
        // The whole row is compared, so a stray write to a neighbour fails as well.
        for (int i = 0; i < c.cells.size(); ++i)
            EXPECT_TRUE(sameValue(c.cells.at(i), model.cell(0, i))) << i;
        // The editor closes once in each case, also when its value was refused.
        EXPECT_EQ(closed, 1);
    }
}

TEST_F(Expressions, FactoryThatMakesNothingGivesThePlainLineEdit)
{
    install(false);
    // The editor is not opened, so it starts empty and the text below consists of typed keys
    // alone.
    OneCell cell(expression("string"), "a");
    ASSERT_NE(cell.editor, nullptr);
    EXPECT_STREQ(cell.editor->metaObject()->className(), "CustomEventsLineEdit");
    EXPECT_EQ(dynamic_cast<FakeExpressionEdit*>(cell.editor), nullptr);
    auto* edit = static_cast<QLineEdit*>(cell.editor);
    QTest::keyClicks(edit, "b1");
    // The plain editor still gets the field's filter, which takes the "b" and refuses the digit.
    EXPECT_EQ(edit->text(), "b");
}

} // namespace
