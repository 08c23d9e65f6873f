/*
 * Checks the scheme menu tab in both directions: menu text loaded into a two-column tree, and a
 * tree edited through the tab's buttons saved as text again. The fixture points the tab at a file
 * in a temporary folder, collects its messages as "severity:text" and flattens the tree into one
 * string, so that a whole structure is compared at once. The buttons act on the view's current
 * row, so tests set or clear that first. The file format has one root entry, and each line states
 * how many direct children follow it.
 */
#include "SchemeListTab.h"

#include "../formats/tests/FormatPeers.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTreeView>

#include <gtest/gtest.h>

// The scheme menu tab: the file shown as a tree, the buttons, and the file
// written back.
class SchemeListTabTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        file = home.filePath(QStringLiteral("SxemMenu.txt"));
        tab.setFileName(file);
        QObject::connect(&tab, &SchemeListTab::Message, [this](const QString& text, const QString& extra, int severity) {
            EXPECT_TRUE(extra.isEmpty());
            messages.append(QStringLiteral("%1:%2").arg(severity).arg(text));
        });
    }

    void writeFile(const QByteArray& bytes)
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(bytes);
    }
    QByteArray fileBytes() const
    {
        QFile in(file);
        // The marker keeps a missing file apart from an empty one, which the tests for empty trees
        // depend on.
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray("<missing>");
    }

    // "title|ini(child,child)" for the rows under parent.
    QString treeText(const QModelIndex& parent = QModelIndex()) const
    {
        const QStandardItemModel* model = tab.itemModel();
        QStringList rows;
        for (int i = 0; i < model->rowCount(parent); ++i) {
            const QModelIndex title = model->index(i, 0, parent);
            QString row = title.data().toString() + QLatin1Char('|') + title.siblingAtColumn(1).data().toString();
            // Children hang under the title cell in column 0, so the recursion goes through that
            // index and never through the "Ini name" cell.
            if (model->rowCount(title))
                row += QLatin1Char('(') + treeText(title) + QLatin1Char(')');
            rows += row;
        }
        return rows.join(QLatin1Char(','));
    }

    void select(const QModelIndex& index) { tab.view()->setCurrentIndex(index); }
    void setCell(const QModelIndex& index, const QString& text) { tab.itemModel()->setData(index, text); }

    QTemporaryDir home;
    QString file;
    SchemeListTab tab;
    QStringList messages;
};

TEST_F(SchemeListTabTest, LoadShowsTheFileAsATree)
{
    struct Case
    {
        const char* name;
        QByteArray bytes;
        QString tree;
    };
    // A line is title=ini;count, and the count alone sets the nesting. In "nested", Top takes two
    // children: A, which takes A1 as its own, and then B. A count that is no number, is negative
    // or follows a second semicolon means no children: in "Top;2, A;x, B, C" A takes none, B
    // becomes Top's second child and C is not read. An empty file still gives one empty row. In
    // "LF only" the text after the semicolon is "1\n\tA", which is no number.
    const Case cases[] = {
        {"empty file", "", "|"},
        {"nested", "Top=main.ini;2\r\n\tA;1\r\n\t\tA1=a1.ini\r\n\tB=b.ini", "Top|main(A|(A1|a1),B|b)"},
        {"indentation not needed", "Top;2\r\nA\r\n  B  ", "Top|(A|,B|)"},
        {"count not a number", "Top;x\r\nA", "Top|"},
        {"negative count", "Top;-1\r\nA", "Top|"},
        {"bad count makes the next line a sibling", "Top;2\r\n\tA;x\r\n\tB\r\n\tC", "Top|(A|,B|)"},
        {"two semicolons", "Top=t.ini;1;2\r\nA", "Top|t"},
        {"two equals", "Top=b=c.ini", "Top|b"},
        {"ini twice", "Top=x.ini.ini", "Top|x"},
        {"capital ending kept", "Top=x.INI", "Top|x.INI"},
        {"LF only is one line", "Top;1\n\tA", "Top|"},
        {"count past the end", "Top;5\r\n\tA\r\n\tB", "Top|(A|,B|)"},
        {"lines after the first entry", "Top\r\nOther;1\r\n\tX", "Top|"},
        {"Windows-1251", "\xD1\xF5\xE5\xEC\xFB=\xF1.ini", QStringLiteral("Схемы|с")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(c.bytes);
        tab.load();
        EXPECT_EQ(treeText(), c.tree);
        // Even a row without children must offer two columns below it, or a child added later
        // would have no ini cell to edit.
        EXPECT_EQ(tab.itemModel()->columnCount(tab.itemModel()->index(0, 0)), 2);
    }
}

TEST_F(SchemeListTabTest, UnreadableFileLeavesTheTreeAndSays)
{
    writeFile("Top;1\r\n\tA");
    tab.load();
    messages.clear();
    tab.setFileName(home.filePath(QStringLiteral("absent/SxemMenu.txt")));

    tab.load();

    EXPECT_EQ(treeText(), QStringLiteral("Top|(A|)"));
    EXPECT_EQ(messages, QStringList{QStringLiteral("3:%1 is not readable").arg(tab.fileName())});
}

TEST_F(SchemeListTabTest, ButtonsBuildATreeThatSavesAndReadsBack)
{
    QStandardItemModel* model = tab.itemModel();
    tab.addRow(); // no current row: first top-level row
    const QModelIndex top = model->index(0, 0);
    setCell(top, QStringLiteral("Схемы"));
    setCell(top.siblingAtColumn(1), QStringLiteral("main"));
    select(top);
    // Both calls add below the same row, so addChild() must not move the current index to the new
    // child.
    tab.addChild();
    tab.addChild();
    setCell(model->index(0, 0, top), QStringLiteral("First"));
    setCell(model->index(1, 0, top), QStringLiteral("Third"));
    select(model->index(0, 0, top));
    // Inserting after First pushes Third from row 1 to row 2, which is why Third is addressed as
    // row 2 from here on.
    tab.addRow(); // right after the current row, same parent
    setCell(model->index(1, 0, top), QStringLiteral("Second"));
    setCell(model->index(1, 1, top), QStringLiteral("second"));
    // From the "Ini name" column the child still belongs to the row.
    select(model->index(2, 1, top));
    tab.addChild();
    setCell(model->index(0, 0, model->index(2, 0, top)), QStringLiteral("Deep"));
    ASSERT_EQ(treeText(), QStringLiteral("Схемы|main(First|,Second|second,Third|(Deep|))"));

    tab.save();

    EXPECT_TRUE(messages.isEmpty()) << qPrintable(messages.join('\n'));
    // The saved form has one tab per level, a count only where there are children, .ini added only
    // to a name that is not empty, Windows-1251 text and no line break at the end.
    const QByteArray expected = "\xD1\xF5\xE5\xEC\xFB=main.ini;3\r\n\tFirst\r\n\tSecond=second.ini\r\n\tThird;1\r\n\t\tDeep";
    EXPECT_EQ(fileBytes(), expected);
    const QJsonObject peer = QJsonDocument::fromJson(runPeerBytes(QStringLiteral("sxem_menu_model.py"), {QStringLiteral("parse"), file})).object();
    EXPECT_EQ(peer.value("title").toString(), QStringLiteral("Схемы"));
    EXPECT_EQ(peer.value("children").toArray().at(2).toObject().value("children").toArray().at(0).toObject().value("title").toString(),
              QStringLiteral("Deep"));

    // The tree is emptied first, so that what appears after load() can only come from the file.
    model->removeRows(0, model->rowCount());
    tab.load();
    EXPECT_EQ(treeText(), QStringLiteral("Схемы|main(First|,Second|second,Third|(Deep|))"));
}

TEST_F(SchemeListTabTest, WithoutACurrentRowRowsGoToTheTopLevel)
{
    writeFile("Top;1\r\n\tA");
    tab.load();
    tab.view()->setCurrentIndex(QModelIndex());

    // The new row goes to the top and does not become current; otherwise the addChild() below
    // would put its row under it instead of at the end of the top level.
    tab.addRow(); // first
    setCell(tab.itemModel()->index(0, 0), QStringLiteral("first"));
    tab.addChild(); // last
    setCell(tab.itemModel()->index(2, 0), QStringLiteral("last"));

    EXPECT_EQ(treeText(), QStringLiteral("first|,Top|(A|),last|"));
}

TEST_F(SchemeListTabTest, DeleteRowTakesItsSubEntries)
{
    writeFile("Top;2\r\n\tA;1\r\n\t\tA1\r\n\tB");
    tab.load();
    QStandardItemModel* model = tab.itemModel();
    tab.view()->setCurrentIndex(QModelIndex());
    tab.deleteRow(); // no current row: nothing
    EXPECT_EQ(treeText(), QStringLiteral("Top|(A|(A1|),B|)"));

    // The current cell is the ini column of A, so this also shows that deleting works from either
    // column.
    select(model->index(0, 1, model->index(0, 0)));
    tab.deleteRow();

    EXPECT_EQ(treeText(), QStringLiteral("Top|(B|)"));
}

TEST_F(SchemeListTabTest, SaveWritesOnlyTheFirstTopLevelEntryAndSaysSo)
{
    writeFile("Top;1\r\n\tA");
    tab.load();
    select(tab.itemModel()->index(0, 0));
    tab.addRow();
    setCell(tab.itemModel()->index(1, 0), QStringLiteral("Lost"));

    // The save still goes through with the first entry; the message tells the user that Lost was
    // left out.
    tab.save();

    EXPECT_EQ(fileBytes(), QByteArray("Top;1\r\n\tA"));
    EXPECT_EQ(messages, QStringList{QStringLiteral("3:only the first top-level entry is saved")});
}

TEST_F(SchemeListTabTest, EmptyTreesSaveAsAnEmptyFile)
{
    // The old content makes sure that the empty file is the work of save(). The same is done
    // below, where the tree holds one row with empty cells instead of no rows.
    writeFile("old");
    tab.save(); // no rows
    EXPECT_EQ(fileBytes(), QByteArray());

    writeFile("");
    tab.load(); // one empty row
    writeFile("old");
    tab.save();
    EXPECT_EQ(fileBytes(), QByteArray());
    EXPECT_TRUE(messages.isEmpty()) << qPrintable(messages.join('\n'));
}

TEST_F(SchemeListTabTest, UnwritableFileSays)
{
    tab.setFileName(home.filePath(QStringLiteral("absent/SxemMenu.txt")));
    tab.addRow();
    tab.save();
    EXPECT_EQ(messages, QStringList{QStringLiteral("3:%1 is not writable").arg(tab.fileName())});
}

TEST_F(SchemeListTabTest, DeepChainLoadsWithoutCrashing)
{
    // Each of the 100000 lines claims one child, so the file describes a single chain ending in
    // Leaf. Following it without a limit, one nested call per level, could exhaust the stack.
    QByteArray bytes;
    for (int i = 0; i < 100000; ++i)
        bytes += "E;1\r\n";
    bytes += "Leaf";
    writeFile(bytes);

    tab.load();

    int depth = 0;
    for (QModelIndex index = tab.itemModel()->index(0, 0); index.isValid(); index = tab.itemModel()->index(0, 0, index))
        ++depth;
    EXPECT_GT(depth, 1);
    // The tree is cut off at a bounded depth, and the user is told so by a message of severity 3.
    EXPECT_LE(depth, 257);
    ASSERT_FALSE(messages.isEmpty());
    EXPECT_TRUE(messages.last().startsWith(QStringLiteral("3:")));
    tab.save(); // the capped tree writes back without trouble
    EXPECT_TRUE(fileBytes().startsWith("E;1\r\n\tE;1"));
}

TEST_F(SchemeListTabTest, ScreenshotOfALoadedMenu)
{
    writeFile("\xD1\xF5\xE5\xEC\xFB=main.ini;3\r\n\t\xCF\xD1 110 \xEA\xC2=ps110.ini;2\r\n\t\t\xC2\xE2\xEE\xE4 1=in1.ini\r\n"
              "\t\t\xC2\xE2\xEE\xE4 2=in2.ini\r\n\t\xCF\xD1 35 \xEA\xC2=ps35.ini\r\n\tOverview=overview.ini");
    tab.resize(760, 360);
    tab.load();
    tab.show();
    // Pending show and layout events are handled before the widget is grabbed. The picture stays
    // next to the test program for a person to look at; the test itself only checks that it could
    // be saved.
    QCoreApplication::processEvents();
    const QString png = QCoreApplication::applicationDirPath() + QStringLiteral("/SchemeListTab.png");
    EXPECT_TRUE(tab.grab().save(png));
}
