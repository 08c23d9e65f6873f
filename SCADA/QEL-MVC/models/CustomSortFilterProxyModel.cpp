/*
 * Sorts rows in natural order, so that "dev2" comes before "dev10", and filters them by one
 * expression over several columns. Each text is split into digit and text runs, which are then
 * compared pair by pair. While sort() runs, the base class calls lessThan, which takes parsed keys
 * from a shared cache; outside sort() the cache is inactive and lessThan parses both texts itself.
 */
#include "CustomSortFilterProxyModel.h"

#include "models/ItemDataRoles.h"

#include <QStringRef>
#include <QVarLengthArray>

#include <vector>

namespace {

inline bool isDigitAt(const QString& text, int i)
{
    const QChar c = text.at(i);
    const ushort u = c.unicode();
    if (u < 128)
        return u >= '0' && u <= '9';
    return c.isDigit();
}

// One run of a key: digits, or text up to the next digit.
struct Run
{
    int start = 0;
    int end = 0;
    int significant = 0; // first digit after leading zeros
    bool digits = false;
};

struct NaturalKey
{
    // The runs are offsets into this text, so the key keeps its own copy and stays usable after
    // the model's value is gone.
    QString text;
    QVarLengthArray<Run, 4> runs;
    bool ready = false;
};

// Splits the text into alternating runs that cover it without gaps. "dev007" gives text 0 to 3 and
// digits 3 to 6 with significant 5. An empty text gives no runs.
void parseKey(const QString& text, NaturalKey& key)
{
    key.text = text;
    key.runs.clear();
    const int n = text.size();
    int i = 0;
    while (i < n) {
        Run run;
        run.start = i;
        run.digits = isDigitAt(text, i);
        if (run.digits) {
            while (i < n && isDigitAt(text, i))
                ++i;
            run.significant = run.start;
            // Stops at the last digit, so "000" keeps one digit and compares as zero rather than
            // as an empty number.
            while (run.significant < i - 1 && text.at(run.significant).digitValue() == 0)
                ++run.significant;
        } else {
            while (i < n && !isDigitAt(text, i))
                ++i;
        }
        run.end = i;
        key.runs.append(run);
    }
    key.ready = true;
}

struct TextOrder
{
    Qt::CaseSensitivity caseSensitivity;
    bool localeAware;

    // The base class's order of texts.
    int compare(const QStringRef& a, const QStringRef& b) const
    {
        return localeAware ? a.localeAwareCompare(b) : a.compare(b, caseSensitivity);
    }
};

// Compares digit strings without converting them, so a number of any length cannot overflow. With
// leading zeros skipped, the longer one is larger: "007" has one significant digit and "12" has
// two, so 7 comes first.
int compareNumbers(const QString& a, const Run& ra, const QString& b, const Run& rb)
{
    const int la = ra.end - ra.significant;
    const int lb = rb.end - rb.significant;
    if (la != lb)
        return la < lb ? -1 : 1;
    for (int i = 0; i < la; ++i) {
        const int da = a.at(ra.significant + i).digitValue();
        const int db = b.at(rb.significant + i).digitValue();
        if (da != db)
            return da < db ? -1 : 1;
    }
    return 0;
}

// Run by run, then the whole texts as a tie-break (dev01 before dev1), so
// that the order is a strict weak ordering whatever the texts mix.
int compareKeys(const NaturalKey& a, const NaturalKey& b, const TextOrder& order)
{
    const int n = qMin(a.runs.size(), b.runs.size());
    for (int i = 0; i < n; ++i) {
        const Run& ra = a.runs.at(i);
        const Run& rb = b.runs.at(i);
        int c = 0;
        // At the same position a number sorts before text.
        if (ra.digits != rb.digits)
            c = ra.digits ? -1 : 1;
        else if (ra.digits)
            c = compareNumbers(a.text, ra, b.text, rb);
        else
            c = order.compare(a.text.midRef(ra.start, ra.end - ra.start), b.text.midRef(rb.start, rb.end - rb.start));
        if (c != 0)
            return c;
    }
    // All shared runs are equal here, so the shorter key goes first: "dev" before "dev1".
    if (a.runs.size() != b.runs.size())
        return a.runs.size() < b.runs.size() ? -1 : 1;
    return order.compare(QStringRef(&a.text), QStringRef(&b.text));
}

} // namespace

// Keys of the top-level source rows, filled while sort() runs.
struct CustomSortFilterProxyModel::KeyCache
{
    bool active = false;
    int column = -1;
    const QAbstractItemModel* model = nullptr;
    std::vector<NaturalKey> keys;

    void clear()
    {
        active = false;
        column = -1;
        model = nullptr;
        // Swapping with an empty vector releases the memory, which clear() on the vector would
        // keep.
        std::vector<NaturalKey>().swap(keys);
    }

    // Returns the cached key of a top-level row, parsing it on first use, or null when the caller
    // must parse the text itself. The vector is not resized during a sort, so a pointer from one
    // lookup survives the next.
    const NaturalKey* find(const QModelIndex& index, int role)
    {
        if (!active || index.model() != model || index.parent().isValid())
            return nullptr;
        const int row = index.row();
        if (row < 0 || row >= int(keys.size()))
            return nullptr;
        // The cache holds one key per row, so it serves a single source column: that of the first
        // index looked up.
        if (column < 0)
            column = index.column();
        if (index.column() != column)
            return nullptr;
        NaturalKey& key = keys[size_t(row)];
        if (!key.ready)
            parseKey(index.data(role).toString(), key);
        return &key;
    }
};

CustomSortFilterProxyModel::CustomSortFilterProxyModel(QObject* parent)
    : QSortFilterProxyModel(parent)
    , keyCache(std::make_unique<KeyCache>())
{
    // Changed source data does not re-sort the rows by itself; sort() has to be called again.
    setDynamicSortFilter(false);
    setSortRole(RawValueRole);
}

CustomSortFilterProxyModel::~CustomSortFilterProxyModel() = default;

void CustomSortFilterProxyModel::sort(int column, Qt::SortOrder order)
{
    QAbstractItemModel* source = sourceModel();
    if (column < 0 || !source) {
        QSortFilterProxyModel::sort(column, order);
        return;
    }
    keyCache->clear();
    keyCache->active = true;
    keyCache->model = source;
    keyCache->keys.resize(size_t(qMax(0, source->rowCount())));
    QSortFilterProxyModel::sort(column, order);
    // Keys must not outlive the sort, or later comparisons would use texts the source may have
    // changed since.
    keyCache->clear();
}

void CustomSortFilterProxyModel::resetSorting()
{
    // Column -1 makes the base class restore the source model's row order.
    sort(-1, Qt::AscendingOrder);
}

// A row passes when at least one chosen column matches the expression anywhere in its displayed
// text. With no columns or an invalid expression, the base class filter decides.
bool CustomSortFilterProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    if (filterColumns.isEmpty() || !filterExpression.isValid())
        return QSortFilterProxyModel::filterAcceptsRow(sourceRow, sourceParent);
    const QAbstractItemModel* source = sourceModel();
    if (!source)
        return false;
    for (const int column : filterColumns) {
        // The source models are flat tables; a column they lack matches nothing.
        const QModelIndex index = source->index(sourceRow, column);
        if (!index.isValid())
            continue;
        if (filterExpression.indexIn(index.data(Qt::DisplayRole).toString()) >= 0)
            return true;
    }
    return false;
}

bool CustomSortFilterProxyModel::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    if (left.column() != right.column())
        return QSortFilterProxyModel::lessThan(left, right);

    const int role = sortRole();
    NaturalKey leftOwn;
    NaturalKey rightOwn;
    const NaturalKey* l = keyCache->find(left, role);
    const NaturalKey* r = keyCache->find(right, role);
    // Each side falls back to a local key on its own, so a cached and a freshly parsed key can be
    // compared.
    if (!l) {
        parseKey(left.data(role).toString(), leftOwn);
        l = &leftOwn;
    }
    if (!r) {
        parseKey(right.data(role).toString(), rightOwn);
        r = &rightOwn;
    }
    return compareKeys(*l, *r, TextOrder{sortCaseSensitivity(), isSortLocaleAware()}) < 0;
}
