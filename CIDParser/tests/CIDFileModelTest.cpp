/*
 * Runs the tree model over real SCL files and compares its rows, edits and collected import
 * records with fixed expectations. Each test starts with a Loaded, which reads a file into a
 * CIDReader and then builds a CIDFileModel from that reader. The tests look rows up by title and
 * tag name, or go through the QAbstractItemModel interface as a view does. The records come from
 * collectTags(), which combines the check marks in the model with the report ids passed to it.
 */
#include "CIDFileModel.h"
#include "CIDReader.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace {

QString data(const char *name)
{
    return QStringLiteral(SCADA_TEST_DATA_DIR "/") + QLatin1String(name);
}

// The model holds a pointer to the reader, so the reader is declared first: it is built before the
// model and destroyed after it. The deleted copy of CIDReader makes this type uncopyable too.
struct Loaded
{
    explicit Loaded(const QString &path)
        : model(&reader)
    {
        // The read must come before build(), which takes its rows from what the reader holds at
        // that moment.
        ok = reader.read(path);
        model.build();
    }
    // Matches the title first and then the text in the Tag field; null when either has no match.
    const CIDTagItem *tag(const QString &title, const QString &name) const
    {
        for (int i = 0; i < model.nodeCount(); ++i) {
            if (model.node(i)->title != title)
                continue;
            for (const CIDTagItem *t : model.node(i)->tags) {
                if (t->fields[CIDTagItem::Tag] == name)
                    return t;
            }
        }
        return nullptr;
    }
    QModelIndex nodeIndex(const QString &title) const
    {
        for (int i = 0; i < model.nodeCount(); ++i) {
            if (model.node(i)->title == title)
                return model.index(i, 0);
        }
        return QModelIndex();
    }
    CIDReader reader;
    CIDFileModel model;
    bool ok = false;
};

// The result points into the list passed in, so that list must be a named variable that outlives
// the use. Null means not found, which the negative checks below rely on.
const CIDTagInfo *find(const QList<CIDTagInfo> &tags, const QString &name)
{
    for (const CIDTagInfo &t : tags) {
        if (t.name == name)
            return &t;
    }
    return nullptr;
}

// Each level counts the leaves before this one within that level, the innermost level first.
// Oper.origin.orIdent is leaf 1 of origin, leaf 2 of Oper (after ctlVal and orCat) and leaf 2 of
// the whole type, hence "1 2 2". The seven leaves of Oper take 0 to 6, so stVal gets 7.
TEST(CIDFileModelTest, OffsetsFollowNestingInnermostFirst)
{
    Loaded f(data("7SJ64.cid"));
    const QList<CIDAttribute> leaves = f.model.flattenType("SIP_DPC_ctrl");
    QStringList got;
    for (const CIDAttribute &leaf : leaves) {
        QStringList offsets;
        for (int o : leaf.offsets)
            offsets << QString::number(o);
        got << leaf.namePath.join('.') + "=" + offsets.join(' ') + "/" + leaf.fc;
    }
    EXPECT_EQ(got, QStringList({"Oper.ctlVal=0 0/CO", "Oper.origin.orCat=0 1 1/CO", "Oper.origin.orIdent=1 2 2/CO",
                                "Oper.ctlNum=3 3/CO", "Oper.T=4 4/CO", "Oper.Test=5 5/CO", "Oper.Check=6 6/CO",
                                "stVal=7/ST", "q=8/ST", "t=9/ST", "ctlModel=10/CF"}));
}

TEST(CIDFileModelTest, LeafWithoutFcTakesItsEnclosingDa)
{
    // In T_MV q (ST) precedes the structure mag (MX): mag.f is MX, not ST.
    Loaded f(data("two_ieds.cid"));
    const QList<CIDAttribute> leaves = f.model.flattenType("T_MV");
    ASSERT_EQ(leaves.size(), 4);
    EXPECT_EQ(leaves.at(1).namePath, QStringList({"mag", "f"}));
    EXPECT_EQ(leaves.at(1).fc, "MX");
    // Nested structures without fc of their own pass the outer one down.
    const QList<CIDAttribute> wye = f.model.flattenType("T_WYE");
    ASSERT_FALSE(wye.isEmpty());
    EXPECT_EQ(wye.at(0).namePath, QStringList({"phsA", "cVal", "mag", "f"}));
    EXPECT_EQ(wye.at(0).fc, "MX");
    // The inherited fc also has to reach the row built from the file, not just the flattened type.
    EXPECT_EQ(f.tag("LD0$MMXU1", "TotW$mag$f")->fields[CIDTagItem::ValueFc], "MX");
}

TEST(CIDFileModelTest, RowsResolveTypesStatusAndTime)
{
    Loaded f(data("two_ieds.cid"));
    ASSERT_TRUE(f.ok);
    ASSERT_EQ(f.model.rowCount(), 7);
    EXPECT_EQ(f.model.node(0)->title, "LD0$LLN0");
    // lnRef is prefix, class and instance (Q0, CSWI, 2) without the device, which only the title
    // carries.
    EXPECT_EQ(f.model.node(3)->lnRef, "Q0CSWI2");

    const CIDTagItem *pos = f.tag("LD0$XCBR1", "Pos$stVal");
    ASSERT_TRUE(pos);
    // The order is that of the field numbers in CIDTagItem. Entries 4 to 6 are the value, status
    // and time references, 10 to 12 their offsets and 13 to 15 their fc.
    const QStringList expected = {"Pos$stVal", "Position Value: 1", "T_DPC", "Dbpos", "Pos$stVal", "Pos$q", "Pos$t",
                                  "", "RO", "Dbpos", "0", "1", "2", "ST", "ST", "ST"};
    for (int i = 0; i < CIDTagItem::FieldCount; ++i)
        EXPECT_EQ(pos->fields[i], expected.at(i)) << "field " << i;

    // Value without desc; a DO missing from the LNodeType resolves nothing.
    EXPECT_EQ(f.tag("LD0$XCBR1", "Pos$d")->fields[CIDTagItem::Description], "Value: description");
    // The row still exists because the instance in the file makes it; only the fields that need
    // the type stay empty.
    const CIDTagItem *missing = f.tag("LD0$XCBR1", "Missing$stVal");
    EXPECT_EQ(missing->fields[CIDTagItem::DoType], "");
    EXPECT_EQ(missing->fields[CIDTagItem::VKind], "");
    EXPECT_EQ(missing->fields[CIDTagItem::TagStatus], "");

    // A DAType that replaced a DOType of the same id has no stVal leaf.
    EXPECT_EQ(f.tag("LD1$GGIO1", "Ind$stVal")->fields[CIDTagItem::VKind], "");
    // A node without DAI is shown with no tags.
    EXPECT_EQ(f.model.rowCount(f.nodeIndex("LD0$GGIO9")), 0);
}

TEST(CIDFileModelTest, CollectTagsRules)
{
    Loaded f(data("two_ieds.cid"));
    // Nothing checked: LINK alone.
    QList<CIDTagInfo> tags = f.model.collectTags({});
    ASSERT_EQ(tags.size(), 1);
    EXPECT_EQ(tags.at(0).name, "LINK");
    EXPECT_EQ(tags.at(0).type, "boolean");
    EXPECT_FALSE(tags.at(0).settable);

    // RPT_SHARED (the first LN0's own "Shared") names Pos$t only; the
    // later LN0's set of the same name must not be used for it.
    tags = f.model.collectTags({"RPT_SHARED"});
    // One record plus LINK, with nothing checked in the tree: membership in a chosen report's data
    // set is enough to be collected.
    ASSERT_EQ(tags.size(), 2);
    // Built from ldInst "LD0" and the reference "XCBR1$ST$Pos$t", with each "$" turned into "_".
    EXPECT_EQ(tags.at(0).name, "LD0_XCBR1_ST_Pos_t");
    EXPECT_TRUE(tags.at(0).valueInReport);
    EXPECT_FALSE(tags.at(0).statusInReport);
    EXPECT_EQ(tags.at(0).statusRef, "");   // q not in the set
    EXPECT_EQ(tags.at(0).timeRef, "XCBR1$ST$Pos$t");

    // The empty rptID (a report without one) is a report like any other.
    tags = f.model.collectTags({QString()});
    EXPECT_TRUE(find(tags, "LD0_XCBR1_ST_Pos_stVal"));

    // Check everything.
    for (int i = 0; i < f.model.rowCount(); ++i)
        ASSERT_TRUE(f.model.setData(f.model.index(i, 0), Qt::Checked, Qt::CheckStateRole));
    tags = f.model.collectTags({});
    EXPECT_EQ(tags.last().name, "LINK");
    EXPECT_FALSE(find(tags, "LD0_XCBR1_DC_Pos_d")) << "a $d reference is never collected";
    // The doubled underscore is where the fc would stand; it is empty because the DO has no type.
    EXPECT_FALSE(find(tags, "LD0_XCBR1__Missing_stVal"));
    const CIDTagInfo *ctl = find(tags, "LD0_Q0CSWI2_CO_Pos_Oper_ctlVal");
    // A settable attribute yields two records with the same reference: the settable one and a
    // "_RD" copy that is not settable.
    const CIDTagInfo *ctlRead = find(tags, "LD0_Q0CSWI2_CO_Pos_Oper_ctlVal_RD");
    ASSERT_TRUE(ctl && ctlRead);
    EXPECT_TRUE(ctl->settable);
    EXPECT_FALSE(ctlRead->settable);
    EXPECT_EQ(ctlRead->valueRef, ctl->valueRef);
    EXPECT_EQ(ctl->valueOffsets, "0 0");
    EXPECT_EQ(ctl->statusRef, ""); // T_DPC_ctl has no q and no t
    EXPECT_EQ(ctl->statusOffsets, "");
    const CIDTagInfo *orCat = find(tags, "LD0_LLN0_ST_Beh_origin_orCat");
    ASSERT_TRUE(orCat);
    EXPECT_EQ(orCat->description, "Value: station-control");
    // A nested attribute takes the q of its data object, Beh, not one beside it inside origin.
    EXPECT_EQ(orCat->statusRef, "LLN0$ST$Beh$q");
    EXPECT_EQ(orCat->timeRef, "");
}

TEST(CIDFileModelTest, EditsAndCheckStates)
{
    Loaded f(data("7SJ64.cid"));
    // Checks the model's consistency on every change it signals and aborts the run on a violation.
    QAbstractItemModelTester tester(&f.model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    const QModelIndex node = f.nodeIndex("CTRL$Q0XCBR1");
    ASSERT_TRUE(node.isValid());
    QSignalSpy changed(&f.model, &QAbstractItemModel::dataChanged);

    // Checking a node checks its tags; unchecking one tag leaves the node checked.
    ASSERT_TRUE(f.model.setData(node, Qt::Checked, Qt::CheckStateRole));
    const QModelIndex first = f.model.index(0, 0, node);
    EXPECT_EQ(f.model.data(first, Qt::CheckStateRole).toInt(), Qt::Checked);
    ASSERT_TRUE(f.model.setData(first, Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_EQ(f.model.data(node, Qt::CheckStateRole).toInt(), Qt::Checked);
    // Partly checked counts as unchecked.
    ASSERT_TRUE(f.model.setData(first, Qt::PartiallyChecked, Qt::CheckStateRole));
    EXPECT_EQ(f.model.data(first, Qt::CheckStateRole).toInt(), Qt::Unchecked);
    // Three accepted edits give three signals. The node's signal covers the node's own cell only,
    // although its tags were checked with it.
    ASSERT_EQ(changed.size(), 3);
    EXPECT_EQ(changed.at(0).at(0).toModelIndex(), node);
    EXPECT_EQ(changed.at(0).at(1).toModelIndex(), node);

    // Node texts never change, yet the edit reports success.
    EXPECT_TRUE(f.model.setData(node.siblingAtColumn(1), "new", Qt::EditRole));
    EXPECT_EQ(f.model.data(node.siblingAtColumn(1)).toString(), "Circuit breaker");
    EXPECT_FALSE(f.model.setData(node, 1, Qt::ToolTipRole));
    EXPECT_FALSE(f.model.setData(QModelIndex(), 1, Qt::EditRole));

    // Tag columns 2, 3 and 10-12 keep their texts; the others take the edit.
    const QModelIndex tag = f.model.index(1, 0, node); // Pos$q
    for (int column = 0; column < 13; ++column) {
        const QModelIndex cell = tag.siblingAtColumn(column);
        const QString before = f.model.data(cell).toString();
        EXPECT_TRUE(f.model.setData(cell, "edited", Qt::EditRole));
        const bool kept = column == 2 || column == 3 || column >= 10;
        EXPECT_EQ(f.model.data(cell).toString(), kept ? before : QString("edited")) << column;
    }
    // An edited value column feeds the records.
    const QModelIndex pos = f.model.index(0, 4, node);
    // Row 0 was left unchecked by the steps above, so it must be checked again to be collected.
    f.model.setData(pos.siblingAtColumn(0), Qt::Checked, Qt::CheckStateRole);
    f.model.setData(pos, "Pos$renamed", Qt::EditRole);
    const QList<CIDTagInfo> tags = f.model.collectTags({});
    EXPECT_TRUE(find(tags, "CTRL_Q0XCBR1_ST_Pos_renamed"));

    EXPECT_EQ(f.model.headerData(0, Qt::Horizontal).toString(), "Tag");
    EXPECT_EQ(f.model.headerData(8, Qt::Horizontal).toString(), "vKind");
    // Columns run from 0 to 12; the fc texts in fields 13 to 15 have no column of their own.
    EXPECT_FALSE(f.model.headerData(13, Qt::Horizontal).isValid());
    EXPECT_FALSE(f.model.headerData(0, Qt::Vertical).isValid());
    EXPECT_TRUE(f.model.flags(tag) & Qt::ItemIsUserCheckable);
    EXPECT_FALSE(f.model.flags(tag.siblingAtColumn(1)) & Qt::ItemIsUserCheckable);
    // Tags hang below column 0 of a node, so a parent index in another column has no children.
    EXPECT_FALSE(f.model.index(0, 0, node.siblingAtColumn(1)).isValid());
}

TEST(CIDFileModelTest, RebuildDropsChecksAndUnreadFileLeavesNothing)
{
    Loaded f(data("7SJ64.cid"));
    f.model.setData(f.model.index(1, 0), Qt::Checked, Qt::CheckStateRole);
    f.model.build();
    // Only LINK is left: the rebuild from the same reader has dropped the check mark.
    EXPECT_EQ(f.model.collectTags({}).size(), 1);
    f.reader.clear();
    f.model.build();
    EXPECT_EQ(f.model.rowCount(), 0);
}

} // namespace
