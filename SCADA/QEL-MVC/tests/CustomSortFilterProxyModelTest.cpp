/*
 * Checks the order and the filtering of a proxy model laid over a small in-memory table. A test
 * fills the table, then either asks the proxy's comparator about two source cells or sorts or
 * filters through the proxy and reads the rows back. Reading goes by role 270, because the display
 * text differs from the stored value and so shows up a sort that compares the wrong role. Filling
 * the table resets it, so rows of an earlier step never mix with those of a later one. A model
 * tester is attached to the proxy for the whole of each test.
 */
#include <models/CustomSortFilterProxyModel.h>

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QAbstractTableModel>
#include <QProcess>
#include <QStringList>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// Has to equal the sort role the proxy starts with, which the first test checks. 270 lies above
// Qt::UserRole (256), so it cannot clash with a role of Qt's own.
constexpr int StoredValueRole = 270;

// A flat table: role 270 gives the stored value, the display role a text
// that is deliberately not the stored value unless set apart.
class FlatModel : public QAbstractTableModel
{
public:
    explicit FlatModel(int columns)
        : columnTotal(columns)
    {
    }

    // Replaces the whole content. With no display texts given, data() makes them from the stored
    // values.
    void setRows(const std::vector<QStringList>& rows, const std::vector<QStringList>& display = {})
    {
        // Both vectors change between begin and end, so no view of the model sees new rows beside
        // old display texts.
        beginResetModel();
        stored = rows;
        shown = display;
        endResetModel();
    }

    // Adds no display text, so the new row lies past the end of the display vector and shows the
    // generated text.
    void appendRow(const QStringList& row)
    {
        // First and last are both the old size, the index the row gets. The announcement has to
        // come before the push, while the size is still the old one.
        beginInsertRows(QModelIndex(), int(stored.size()), int(stored.size()));
        stored.push_back(row);
        endInsertRows();
    }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override
    {
        // A valid parent has no rows. Answering with the full count would give each cell children
        // of its own and turn the table into an endless tree.
        return parent.isValid() ? 0 : int(stored.size());
    }
    int columnCount(const QModelIndex& parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : columnTotal;
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!checkIndex(index, CheckIndexOption::IndexIsValid))
            return QVariant();
        const QStringList& row = stored.at(size_t(index.row()));
        // A row may be shorter than the column count: setColumn() stores one cell per row in a
        // table of three columns. The absent cells read as null strings.
        const QString value = index.column() < row.size() ? row.at(index.column()) : QString();
        if (role == StoredValueRole)
            return value;
        if (role == Qt::DisplayRole) {
            // The display vector may be shorter than the table in rows and in columns; a cell it
            // lacks falls through to the generated text.
            if (size_t(index.row()) < shown.size() && index.column() < shown.at(size_t(index.row())).size())
                return shown.at(size_t(index.row())).at(index.column());
            // "dev2" is displayed as "shown dev2".
            return QStringLiteral("shown ") + value;
        }
        return QVariant();
    }

private:
    int columnTotal;
    std::vector<QStringList> stored;
    std::vector<QStringList> shown;
};

// Lifts the protected comparator and row filter to public, so that a test can call them on chosen
// indexes without going through a sort.
class Proxy : public CustomSortFilterProxyModel
{
public:
    using CustomSortFilterProxyModel::filterAcceptsRow;
    using CustomSortFilterProxyModel::lessThan;
};

class CustomSortFilterProxyModelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The source is set first, so the tester starts on a complete proxy. In Fatal mode the
        // first breach of the model rules ends the program instead of being logged.
        proxy.setSourceModel(&model);
        tester = std::make_unique<QAbstractItemModelTester>(&proxy,
                                                            QAbstractItemModelTester::FailureReportingMode::Fatal);
    }

    // Fills column 0 only, one row per value and in the order given. Columns 1 and 2 exist but
    // hold null strings.
    void setColumn(const QStringList& values)
    {
        std::vector<QStringList> rows;
        for (const QString& v : values)
            rows.push_back({v});
        model.setRows(rows);
    }

    // Walks the proxy's rows, not the model's, so the result shows the order and the selection the
    // proxy makes.
    QStringList proxyColumn(int column = 0) const
    {
        QStringList out;
        for (int row = 0; row < proxy.rowCount(); ++row)
            out.append(proxy.index(row, column).data(StoredValueRole).toString());
        return out;
    }

    // Sorted through the proxy in the given input order.
    QStringList sortedThroughProxy(const QStringList& values, Qt::SortOrder order = Qt::AscendingOrder)
    {
        // The reset comes before the sort, so the values stand in the source in exactly the order
        // given and the sort starts from there.
        setColumn(values);
        proxy.sort(0, order);
        return proxyColumn();
    }

    // The comparator takes indexes of the source model, so both texts go in as rows 0 and 1 and
    // the proxy's own order plays no part. Equal texts still give two separate rows.
    bool less(const QString& a, const QString& b)
    {
        setColumn({a, b});
        return proxy.lessThan(model.index(0, 0), model.index(1, 0));
    }

    // The tests over several columns need the width of three. The model is declared before the
    // proxy and the tester, so it is destroyed after them.
    FlatModel model{3};
    Proxy proxy;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

// Qt's own defaults are the display role and dynamic sorting switched on. The tests below rely on
// the other settings: they sort or invalidate explicitly and read role 270.
TEST_F(CustomSortFilterProxyModelTest, StartsUnsortedWithStoredValueRoleAndStaticSorting)
{
    EXPECT_EQ(proxy.sortRole(), StoredValueRole);
    EXPECT_FALSE(proxy.dynamicSortFilter());
    EXPECT_TRUE(proxy.filterColumns.isEmpty());
}

// Two UTF-8 texts, the first of which has to be less than the second.
struct OrderCase
{
    const char* before;
    const char* after;
};

// Each pair must come out in this order, and never the other way round.
const OrderCase OrderCases[] = {
    {"dev2", "dev10"},
    {"dev10", "dev11"},
    {"dev10", "ref1"},  // other prefix: text order decides
    {"9", "12"},
    {"a1b", "a1c"},     // text after the number: text order
    {"A1c", "a1b"},     // text order is case-sensitive by default
    {"dev1x", "dev2"},  // number first, the rest only on a tie
    {"dev1x", "dev10"},
    {"dev01", "dev1"},  // equal numbers: whole texts decide
    {"dev0", "dev00"},
    {"", "0"},
    {"7", "a"},         // numbers before text
    {"x99999999999999999999998", "x99999999999999999999999"},
    {"x18446744073709551617", "x100000000000000000000"},
    {"dev", "dev0"},
    {"dev 2", "dev 10"},
};

// For "dev2" and "dev10" the shared "dev" ties and 2 < 10 decides, although the character '1'
// sorts before '2'. "dev01" and "dev1" tie at the value 1, so the whole texts decide. The pairs
// with 20 and more digits go beyond 64 bits, so converting the digits to an integer could not
// order them.
TEST_F(CustomSortFilterProxyModelTest, OrdersDigitRunsByValueAndTextInTheBaseOrder)
{
    for (const OrderCase& c : OrderCases) {
        const QString a = QString::fromUtf8(c.before);
        const QString b = QString::fromUtf8(c.after);
        // Both directions and the comparison with itself are checked: a comparator that answers
        // true both ways would pass the first line alone.
        EXPECT_TRUE(less(a, b)) << c.before << " < " << c.after;
        EXPECT_FALSE(less(b, a)) << c.after << " < " << c.before;
        EXPECT_FALSE(less(a, a)) << c.before;
    }
}

// With case ignored, "a1b" and "A1c" tie on the letter and on the 1, then b < c decides. "a1B" and
// "a1b" tie throughout, so neither may be less than the other.
TEST_F(CustomSortFilterProxyModelTest, TextRunsFollowTheBaseCaseSensitivity)
{
    proxy.setSortCaseSensitivity(Qt::CaseInsensitive);
    EXPECT_TRUE(less(QStringLiteral("a1b"), QStringLiteral("A1c")));
    EXPECT_FALSE(less(QStringLiteral("a1B"), QStringLiteral("a1b")));
    EXPECT_FALSE(less(QStringLiteral("a1b"), QStringLiteral("a1B")));
}

// The number-aware order holds within one column. Across columns it would put "dev2" first, as 2 <
// 10; here the text order has to win.
TEST_F(CustomSortFilterProxyModelTest, DifferentColumnsUseTheBaseOrder)
{
    model.setRows({{"dev10", "x", "dev2"}});
    // The base compares the texts: "dev10" before "dev2".
    EXPECT_TRUE(proxy.lessThan(model.index(0, 0), model.index(0, 2)));
    EXPECT_FALSE(proxy.lessThan(model.index(0, 2), model.index(0, 0)));
}

// Takes the system's "sort -V" as the reference, so the machine needs a sort program that knows
// this option. The keys mix 0 to 149 with leading zeros, a bare prefix and numbers around the
// 64-bit limit, and no key occurs twice.
TEST_F(CustomSortFilterProxyModelTest, MatchesSortVersionOnShuffledKeys)
{
    QStringList keys;
    for (int i = 0; i < 150; ++i)
        keys.append(QStringLiteral("dev%1").arg(i));
    for (const char* extra : {"dev", "dev00", "dev000", "dev007", "dev07", "dev0100", "dev18446744073709551616",
                              "dev18446744073709551615", "dev98765432109876543210", "dev00000000000000000000001"})
        keys.append(QString::fromLatin1(extra));
    // The fixed seed gives the same shuffle on each run with the same standard library, so a
    // failure can be repeated.
    std::mt19937 random(20261217);
    std::shuffle(keys.begin(), keys.end(), random);

    QProcess sortV;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // LC_ALL overrides the other locale variables, so the reference order does not depend on the
    // language settings of the machine.
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    sortV.setProcessEnvironment(env);
    sortV.start(QStringLiteral("sort"), {QStringLiteral("-V")});
    ASSERT_TRUE(sortV.waitForStarted());
    // The last key needs its newline as well, to be a complete line like the others.
    sortV.write((keys.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
    // sort can write nothing until it has read its whole input. Without the closed channel it
    // would go on waiting and waitForFinished() would time out.
    sortV.closeWriteChannel();
    ASSERT_TRUE(sortV.waitForFinished());
    ASSERT_EQ(sortV.exitCode(), 0);
    // The output ends in a newline, which would leave an empty last part. Skipping empty parts
    // loses no key, as none is empty.
    const QStringList reference =
        QString::fromUtf8(sortV.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(reference.size(), keys.size());

    EXPECT_EQ(sortedThroughProxy(keys), reference);
    // The keys all differ, so there are no ties and descending order has to be the exact mirror of
    // ascending order.
    QStringList reversed = reference;
    std::reverse(reversed.begin(), reversed.end());
    EXPECT_EQ(sortedThroughProxy(keys, Qt::DescendingOrder), reversed);
}

// Comparing numbers for some pairs and plain texts for others would make a circle: "dev2" <
// "dev10" by number, "dev10" < "dev1x" by text, "dev1x" < "dev2" by text. The result would then
// depend on the input order. With the number first the values are 1, 2 and 10.
TEST_F(CustomSortFilterProxyModelTest, FormerCycleSortsTheSameWhateverTheInputOrder)
{
    QStringList keys{"dev2", "dev10", "dev1x"};
    // next_permutation() stops after the last order in sequence, so starting from the sorted one
    // is what makes the loop visit all six.
    std::sort(keys.begin(), keys.end());
    do {
        EXPECT_EQ(sortedThroughProxy(keys), (QStringList{"dev1x", "dev2", "dev10"})) << keys.join(' ').toStdString();
    } while (std::next_permutation(keys.begin(), keys.end()));
}

// The properties std::stable_sort relies on, over texts that mix digit
// and letter runs in every way.
TEST_F(CustomSortFilterProxyModelTest, ComparatorIsAStrictWeakOrdering)
{
    // The '0' stands in twice, to make leading zeros more frequent. 'a' comes in both cases, and
    // the dot is neither digit nor letter.
    const QString alphabet = QStringLiteral("0019aAbx.");
    std::mt19937 random(7);
    QStringList texts{QString()};
    // Lengths run from 0 to 5. Repeated texts are welcome: they give pairs that have to count as
    // equivalent.
    while (texts.size() < 60) {
        QString t;
        const int length = int(random() % 6);
        for (int i = 0; i < length; ++i)
            t.append(alphabet.at(int(random() % unsigned(alphabet.size()))));
        texts.append(t);
    }
    std::vector<QStringList> rows;
    for (const QString& t : texts)
        rows.push_back({t});
    model.setRows(rows);

    const int n = texts.size();
    // below[i][j] holds whether text i is less than text j. Filling it once takes 3600 comparisons
    // for 60 texts; the triple loop then only looks answers up.
    std::vector<std::vector<bool>> below(static_cast<size_t>(n), std::vector<bool>(static_cast<size_t>(n)));
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j)
            below[size_t(i)][size_t(j)] = proxy.lessThan(model.index(i, 0), model.index(j, 0));
    }
    auto name = [&](int i) { return '"' + texts.at(i).toStdString() + '"'; };
    for (int a = 0; a < n; ++a) {
        ASSERT_FALSE(below[size_t(a)][size_t(a)]) << name(a);
        for (int b = 0; b < n; ++b) {
            ASSERT_FALSE(below[size_t(a)][size_t(b)] && below[size_t(b)][size_t(a)]) << name(a) << name(b);
            for (int c = 0; c < n; ++c) {
                if (below[size_t(a)][size_t(b)] && below[size_t(b)][size_t(c)]) {
                    ASSERT_TRUE(below[size_t(a)][size_t(c)]) << name(a) << name(b) << name(c);
                }
                // Two texts are equivalent when neither is less than the other. That relation has
                // to carry over from a to c as well, or a stable sort could leave equivalent rows
                // apart.
                const bool abEquivalent = !below[size_t(a)][size_t(b)] && !below[size_t(b)][size_t(a)];
                const bool bcEquivalent = !below[size_t(b)][size_t(c)] && !below[size_t(c)][size_t(b)];
                const bool acEquivalent = !below[size_t(a)][size_t(c)] && !below[size_t(c)][size_t(a)];
                if (abEquivalent && bcEquivalent) {
                    ASSERT_TRUE(acEquivalent) << name(a) << name(b) << name(c);
                }
            }
        }
    }
}

// "10" starts with a number and so comes before the letters; "p01" and "p1" tie at 1 and the text
// decides; "p1x" still has the number 1 and stays ahead of "p9".
TEST_F(CustomSortFilterProxyModelTest, RepeatedSortWithoutTheKeyCacheKeepsTheOrder)
{
    const QStringList keys{"p10", "p9", "q1", "p1x", "p01", "p1", "", "10"};
    const QStringList sorted = sortedThroughProxy(keys);
    EXPECT_EQ(sorted, (QStringList{"", "10", "p01", "p1", "p1x", "p9", "p10", "q1"}));
    // invalidate() sorts again through lessThan alone.
    proxy.invalidate();
    EXPECT_EQ(proxyColumn(), sorted);
    // Rows added after a sort are keyed on the next sort.
    model.appendRow({"p2"});
    // Column and order are the same as before, yet the sort has to run again: the new "p2" belongs
    // between "p1x" and "p9".
    proxy.sort(0);
    EXPECT_EQ(proxyColumn(), (QStringList{"", "10", "p01", "p1", "p1x", "p2", "p9", "p10", "q1"}));
}

// The descending sort moves the rows first, so getting the source order back proves something. A
// sort column of -1 is Qt's value for no sorting.
TEST_F(CustomSortFilterProxyModelTest, ResetSortingRestoresTheSourceOrder)
{
    const QStringList source{"dev10", "dev2", "ref1", "dev1"};
    setColumn(source);
    proxy.sort(0, Qt::DescendingOrder);
    ASSERT_EQ(proxyColumn(), (QStringList{"ref1", "dev10", "dev2", "dev1"}));
    proxy.resetSorting();
    EXPECT_EQ(proxyColumn(), source);
    EXPECT_EQ(proxy.sortColumn(), -1);
}

struct FilterCase
{
    const char* name;
    // Source columns to search; one match is enough for the row to pass. An empty set leaves the
    // decision to the base filter.
    QSet<int> columns;
    QRegExp expression;
    const char* baseFilter; // fixed string of the base filter on column 0, or null
    // Source row numbers of the rows that pass, in source order.
    std::vector<int> passing;
};

TEST_F(CustomSortFilterProxyModelTest, FiltersByExpressionOverChosenColumns)
{
    // The wildcard is searched for inside the text. Over columns 0 and 2, row 1 passes through
    // "fix" and row 3 through "six"; row 2 has its x in "box", which stands in column 1, and
    // fails.
    const QRegExp letterX(QStringLiteral("x"), Qt::CaseInsensitive, QRegExp::Wildcard);
    const FilterCase cases[] = {
        {"match in column 2 passes, column 1 alone does not", {0, 2}, letterX, nullptr, {1, 3}},
        {"match in column 0", {0}, letterX, nullptr, {3}},
        {"empty column set uses the base filter", {}, letterX, nullptr, {0, 1, 2, 3}},
        {"empty column set, base filter on column 0", {}, letterX, "two", {2}},
        {"invalid expression uses the base filter", {0, 2}, QRegExp(QStringLiteral("(")), "one", {1}},
        // x* matches the empty text; a column the table lacks is no match.
        {"column outside the table", {7, -1}, QRegExp(QStringLiteral("x*")), nullptr, {}},
    };
    // Display texts differ from the stored values: the filter reads the display.
    model.setRows({{"a", "b", "c"}, {"a", "b", "c"}, {"a", "b", "c"}, {"a", "b", "c"}},
                  {{"zero", "none", "abc"}, {"one", "X-ray", "fix"}, {"two", "box", "cab"}, {"six", "p", "q"}});
    for (const FilterCase& c : cases) {
        SCOPED_TRACE(c.name);
        proxy.filterColumns = c.columns;
        proxy.filterExpression = c.expression;
        proxy.setFilterKeyColumn(0);
        // The null case sets an empty pattern, which accepts any row, so the base filter of the
        // case before does not linger.
        proxy.setFilterFixedString(c.baseFilter ? QString::fromLatin1(c.baseFilter) : QString());
        // Comes last, so the rows are filtered with the columns, the expression and the base
        // filter of this case all in place.
        proxy.invalidate();
        std::vector<int> passing;
        // The stored values are the same in all four rows, so only the source row number can tell
        // which of them passed.
        for (int row = 0; row < proxy.rowCount(); ++row)
            passing.push_back(proxy.mapToSource(proxy.index(row, 0)).row());
        EXPECT_EQ(passing, c.passing);
    }
}

} // namespace
