#include <tables/RowCellReads.h>
#include <tables/RowCells.h>

#include <gtest/gtest.h>

#include <QSizeF>
#include <QStringList>

#include <utility>

namespace {

ExtQVariant hinted(const QVariant& value, int valueHint, int keyHint)
{
    ExtQVariant node(value);
    node.valueHint = valueHint;
    node.keyHint = keyHint;
    return node;
}

ExtQVariant listOf(std::initializer_list<ExtQVariant> items)
{
    ExtQVariant node;
    for (const ExtQVariant& item : items)
        node.append(item);
    return node;
}

ExtQVariant mapOf(const QString& key, const ExtQVariant& value)
{
    ExtQVariant node;
    node[key] = value;
    return node;
}

// Everything a writer or a comparison reads of a node.
void expectSameNode(const ExtQVariant& got, const ExtQVariant& want, const char* what)
{
    EXPECT_EQ(got.kind, want.kind) << what;
    EXPECT_EQ(got.scalar.isValid(), want.scalar.isValid()) << what;
    EXPECT_EQ(got.scalar, want.scalar) << what;
    EXPECT_EQ(got.scalar.userType(), want.scalar.userType()) << what;
    EXPECT_TRUE(got.itemList == want.itemList) << what;
    EXPECT_TRUE(got.memberMap == want.memberMap) << what;
    EXPECT_EQ(got.keyOrder, want.keyOrder) << what;
    EXPECT_EQ(got.valueHint, want.valueHint) << what;
    EXPECT_EQ(got.keyHint, want.keyHint) << what;
}

} // namespace

// Each kind of cell reads back as written, whether stored through set or
// through the writable reference, and leaves its neighbours empty.
TEST(RowCells, CellsReadBackAsWritten)
{
    const struct {
        const char* what;
        ExtQVariant value;
    } cases[] = {
        {"text", ExtQVariant(QStringLiteral("s001"))},
        {"empty text", ExtQVariant(QString(""))},
        {"int", ExtQVariant(40001)},
        {"bool", ExtQVariant(false)},
        {"double", ExtQVariant(0.5)},
        {"hinted scalar", hinted(QVariant(7), 5, 0)},
        {"hints on no value", hinted(QVariant(), 6, 2)},
        {"hint past the short range", hinted(QVariant(1), 1 << 20, 0)},
        {"list", listOf({ExtQVariant(1), ExtQVariant(QStringLiteral("two"))})},
        {"map", mapOf(QStringLiteral("k"), ExtQVariant(3))},
        {"empty list", [] { ExtQVariant n; n.makeList(); return n; }()},
    };
    for (const auto& c : cases) {
        for (bool throughReference : {false, true}) {
            RowCells cells;
            cells.resize(5);
            if (throughReference)
                cells[2] = c.value;
            else
                cells.set(2, c.value);
            const RowCells& read = cells;
            EXPECT_EQ(read.size(), size_t(5)) << c.what;
            expectSameNode(read[2], c.value, c.what);
            expectSameNode(read[1], ExtQVariant(), c.what);
            expectSameNode(read[3], ExtQVariant(), c.what);
        }
    }
}

// A cell written again, turned from scalar to node and back, cleared, or cut
// off by a smaller size: each read gives the latest state only.
TEST(RowCells, RewritesClearsAndResizes)
{
    RowCells cells;
    cells.assign(4, ExtQVariant());
    cells.set(0, ExtQVariant(1));
    cells.set(3, ExtQVariant(QStringLiteral("last")));
    const RowCells& read = cells;

    // The writable reference of a stored scalar starts from its value.
    ExtQVariant& node = cells[0];
    EXPECT_EQ(node.scalar, QVariant(1));
    node.append(ExtQVariant(2));
    EXPECT_EQ(read[0].kind, int(ExtQVariant::List));
    EXPECT_EQ(read[0].itemList.size(), 1);

    cells.set(0, ExtQVariant(9));
    expectSameNode(read[0], ExtQVariant(9), "scalar over node");
    cells.set(0, ExtQVariant());
    expectSameNode(read[0], ExtQVariant(), "empty over scalar");

    cells.set(1, listOf({ExtQVariant(1)}));
    cells.clear(1);
    expectSameNode(read[1], ExtQVariant(), "cleared node");

    cells.resize(3);
    EXPECT_EQ(read.size(), size_t(3));
    cells.resize(4);
    expectSameNode(read[3], ExtQVariant(), "cut off and grown again");

    cells.assign(2, ExtQVariant(QStringLiteral("d")));
    EXPECT_EQ(read.size(), size_t(2));
    expectSameNode(read[0], ExtQVariant(QStringLiteral("d")), "assigned");
    expectSameNode(read[1], ExtQVariant(QStringLiteral("d")), "assigned");
}

// Writing a row's values in one pass leaves every cell as writing them one by
// one does (a value its cell holds already left alone, hints of a held scalar
// kept), and tells the same whether anything changed. Rows of scalars, with
// and without cells, over a fixed-seed mix of values and columns.
TEST(RowCells, OnePassOverlayMatchesCellByCellWrites)
{
    const ExtQVariant pool[] = {
        ExtQVariant(),
        ExtQVariant(1),
        ExtQVariant(2),
        ExtQVariant(QStringLiteral("t")),
        ExtQVariant(QString("")),
        hinted(QVariant(1), 5, 0),
        hinted(QVariant(), 6, 2),
        hinted(QVariant(3), 1 << 20, 0),
        listOf({ExtQVariant(1)}),
        mapOf(QStringLiteral("k"), ExtQVariant(3)),
    };
    const int poolSize = int(sizeof(pool) / sizeof(pool[0]));
    quint32 seed = 12345;
    auto next = [&seed](int below) {
        seed = seed * 1103515245u + 12345u;
        return int((seed >> 8) % quint32(below));
    };
    const int rounds = 2000;
    for (int round = 0; round < rounds; ++round) {
        const size_t size = size_t(1 + next(8));
        RowCells start;
        start.resize(size);
        for (size_t column = 0; column < size; ++column) {
            if (next(3) == 0)
                start.set(column, pool[next(7)]); // scalars only: the row holds no node
        }
        std::vector<std::pair<int, ExtQVariant>> values;
        for (int column = -1; column < int(size) + 2; ++column) {
            if (next(2) == 0)
                values.emplace_back(column, pool[next(poolSize)]);
        }
        RowCells byCell = start;
        bool changedByCell = false;
        for (const auto& v : values) {
            if (v.first < 0 || size_t(v.first) >= size || byCell.holdsSame(size_t(v.first), v.second))
                continue;
            byCell.set(size_t(v.first), v.second);
            changedByCell = true;
        }
        RowCells onePass = start;
        ASSERT_TRUE(onePass.holdsNoNode());
        using It = std::vector<std::pair<int, ExtQVariant>>::const_iterator;
        const bool changed = onePass.overlay(
            values.cbegin(), values.cend(), [](It it) { return it->first; },
            [](It it) -> const ExtQVariant& { return it->second; });
        ASSERT_EQ(changed, changedByCell) << "round " << round;
        ASSERT_EQ(onePass.size(), byCell.size());
        for (size_t column = 0; column < size; ++column) {
            const std::string what = "round " + std::to_string(round) + " column " + std::to_string(column);
            expectSameNode(onePass[column], byCell[column], what.c_str());
            EXPECT_EQ(onePass.holdsScalar(column), byCell.holdsScalar(column)) << what;
        }
    }
}

// The walk from a row's first cell finds what the search finds: the same
// held scalar or none, for columns below and past the walked ones, in rows
// dense, sparse, with nodes and empty, written in any order.
TEST(RowCells, WalkToNearColumnsFindsWhatTheSearchFinds)
{
    const ExtQVariant pool[] = {
        ExtQVariant(),
        ExtQVariant(7),
        ExtQVariant(QStringLiteral("s001")),
        hinted(QVariant(), 6, 2),
        listOf({ExtQVariant(1)}),
    };
    const int poolSize = int(sizeof(pool) / sizeof(pool[0]));
    quint32 seed = 777;
    auto next = [&seed](int below) {
        seed = seed * 1103515245u + 12345u;
        return int((seed >> 8) % quint32(below));
    };
    for (int round = 0; round < 2000; ++round) {
        const size_t size = size_t(next(20));
        RowCells cells;
        cells.resize(size);
        const int writes = next(24);
        for (int i = 0; i < writes && size > 0; ++i)
            cells.set(size_t(next(int(size))), pool[next(poolSize)]);
        for (size_t column = 0; column < size + 3; ++column) {
            const QVariant* walked = heldScalarNear(cells, column);
            const QVariant* searched = cells.heldScalar(column);
            ASSERT_EQ(walked, searched) << "round " << round << " column " << column;
        }
    }
}

// A value written over a held scalar counts as no change exactly where the
// two scalars are equal QVariants (numbers by value across types, a null
// text as an empty one), and the cells copied from a base read back with the
// base's type, value and null state: texts, numbers and values held out of
// line alike.
TEST(RowCells, OverlayComparesAndCopiesScalarsAsQVariantDoes)
{
    const QVariant scalars[] = {
        QVariant(true),
        QVariant(false),
        QVariant(1),
        QVariant(0),
        QVariant(1.0),
        QVariant(qlonglong(1)),
        QVariant(QStringLiteral("t")),
        QVariant(QStringLiteral("u")),
        QVariant(QString("")),
        QVariant(QString()),
        QVariant(QStringLiteral("1")),
        QVariant(QStringList{QStringLiteral("t")}),
        QVariant(QSizeF(1, 2)),
        QVariant(QSizeF(1, 3)),
    };
    using It = const std::pair<int, ExtQVariant>*;
    for (const QVariant& held : scalars) {
        RowCells base;
        base.resize(3);
        base.set(1, ExtQVariant(held));
        ASSERT_TRUE(base.holdsScalar(1));
        for (const QVariant& written : scalars) {
            const std::string what = held.toString().toStdString() + "/" + held.typeName() + " under "
                                     + written.toString().toStdString() + "/" + written.typeName();
            const std::pair<int, ExtQVariant> value(1, ExtQVariant(written));
            RowCells cells;
            const bool changed = cells.assignOverlay(
                base, &value, &value + 1, [](It it) { return it->first; },
                [](It it) -> const ExtQVariant& { return it->second; });
            EXPECT_EQ(changed, !(held == written)) << what;
            const QVariant& got = std::as_const(cells).scalarAt(1);
            const QVariant& want = changed ? written : held;
            EXPECT_EQ(got.userType(), want.userType()) << what;
            EXPECT_EQ(got.isNull(), want.isNull()) << what;
            EXPECT_TRUE(got == want) << what;
        }
        // A copy of the row holds its own copy of the scalar.
        RowCells copy = base;
        base.set(1, ExtQVariant());
        EXPECT_EQ(std::as_const(copy).scalarAt(1).userType(), held.userType());
        EXPECT_EQ(std::as_const(copy).scalarAt(1).isNull(), held.isNull());
        EXPECT_TRUE(std::as_const(copy).scalarAt(1) == held);
    }
}
