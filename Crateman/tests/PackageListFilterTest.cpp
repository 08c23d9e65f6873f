/*
 * Checks which rows the list filter lets through, and the title and name summaries collected from
 * the model's table. Both tests load the definition, describe packages in a case table, merge them
 * into a model and compare the outcome including its order. Ids are handed out from 1 in case
 * order, so a case's position leads back to its row. Neither test rebuilds the rows or enters the
 * event loop, so the checks see what the merge alone leaves.
 */
#include "PackageTableFixture.h"

#include <PackageListFilter.h>

#include <gtest/gtest.h>

namespace {

// Sets debugMode for one test and clears it after.
struct FilterDebugMode
{
    FilterDebugMode() { debugMode = true; }
    // Runs even when a fatal assertion leaves the test early. It sets false rather than the former
    // value, so two guards must not be nested.
    ~FilterDebugMode() { debugMode = false; }
};

// Reads names in the filter's order: each proxy row is mapped back to the source, and the source
// row number indexes the table directly. This relies on model rows and table rows sharing one
// numbering.
QStringList filterShownNames(const PackageListFilter& filter, const PackageListModel& model)
{
    QStringList names;
    const int nameColumn = model.table.columnIndex(QStringLiteral("name"));
    for (int row = 0; row < filter.rowCount(); ++row) {
        const QModelIndex source = filter.mapToSource(filter.index(row, 0));
        names << model.table.row(source.row())->valueByName(QStringLiteral("name")).scalarText();
    }
    EXPECT_GE(nameColumn, 0);
    return names;
}

} // namespace

TEST(PackageFilterTest, ShowsRowsWhoseVisibilityIsTheIntegerOne)
{
    const auto definition = loadPackageDefinition();
    PackageListModel model(definition.get());
    struct Case
    {
        const char* name;
        ExtQVariant visible;
        bool shown;
    };
    const Case cases[] = {
        {"bool_true", ExtQVariant(true), true},
        {"bool_false", ExtQVariant(false), false},
        {"one", ExtQVariant(1), true},
        {"two", ExtQVariant(2), false},
        {"text_one", ExtQVariant(QStringLiteral("1")), true},
        {"text_true", ExtQVariant(QStringLiteral("true")), false},
        {"empty", ExtQVariant(), false},
    };
    QList<ExtQVariant> items;
    int id = 1;
    for (const Case& c : cases) {
        ExtQVariant item = packageItem(id++, QString::fromLatin1(c.name), QString());
        // Replaces the visibility from packageItem, so that bool, integer, text and empty values
        // reach the merge just as the case gives them.
        item[QStringLiteral("is_visible")] = c.visible;
        items << item;
    }
    model.mergePackageList(packageListResult(items));

    PackageListFilter filter;
    filter.setSourceModel(&model);
    QStringList expected;
    QStringList all;
    for (const Case& c : cases) {
        // Appending before the check below makes the size of "all" equal the id of the current
        // case: 1 for bool_true, 2 for bool_false.
        all << QString::fromLatin1(c.name);
        if (c.shown)
            expected << QString::fromLatin1(c.name);
        // The model's rebuild and summaries take visibility the same way.
        EXPECT_EQ(isPackageVisible(*packageRowById(model, all.size())), c.shown) << c.name;
    }
    EXPECT_EQ(filterShownNames(filter, model), expected);

    FilterDebugMode debug;
    // The filter cannot notice that a global changed, so it has to be told to test its rows again.
    filter.invalidate();
    EXPECT_EQ(filterShownNames(filter, model), all);
}

TEST(PackageSummaryTest, TitlesAndNamesByPlatformOfPackagesInUse)
{
    const auto definition = loadPackageDefinition();
    PackageListModel model(definition.get());
    struct Case
    {
        const char* name;
        const char* os;
        const char* arch;
        bool visible;
        bool use;
    };
    const Case cases[] = {
        {"a", "linux", "arm", true, true},   {"b", "linux", "x86", true, true},
        {"c", "linux", "arm", true, true},   {"off", "linux", "arm", true, false},
        {"hidden", "linux", "arm", false, true}, {"bare", "", "", true, true},
        {"a", "linux", "arm", true, true},
    };
    QList<ExtQVariant> items;
    int id = 1;
    for (const Case& c : cases) {
        ExtQVariant item = packageItem(id, QString::fromLatin1(c.name), QString(), {}, c.visible);
        item[QStringLiteral("title")] = ExtQVariant(QStringLiteral("T%1").arg(id));
        if (*c.os)
            item[QStringLiteral("os")] = ExtQVariant(QString::fromLatin1(c.os));
        if (*c.arch)
            item[QStringLiteral("arch")] = ExtQVariant(QString::fromLatin1(c.arch));
        // Without this a new row would start used, and "off" would be counted.
        item[QStringLiteral("_use")] = ExtQVariant(c.use);
        items << item;
        ++id;
    }
    model.mergePackageList(packageListResult(items));

    const ExtQVariant titles = collectPackageTitles(model.table);
    EXPECT_EQ(titles.keys(), (QStringList{"a", "b", "c", "bare"}));
    // The second "a" replaces the title and keeps the first place.
    EXPECT_EQ(titles.value(QStringLiteral("a")).scalarText(), QStringLiteral("T7"));
    EXPECT_EQ(titles.value(QStringLiteral("bare")).scalarText(), QStringLiteral("T6"));

    const ExtQVariant names = collectPackageNames(model.table);
    // The key is os, a dash and arch, so a package with neither lands under "-". Unlike the
    // titles, a name list keeps repeats: ids 1 and 7 both add "a".
    EXPECT_EQ(names.keys(), (QStringList{"linux-arm", "linux-x86", "-"}));
    EXPECT_EQ(names.value(QStringLiteral("linux-arm")).toStringList(), (QStringList{"a", "c", "a"}));
    EXPECT_EQ(names.value(QStringLiteral("linux-x86")).toStringList(), QStringList{"b"});
    EXPECT_EQ(names.value(QStringLiteral("-")).toStringList(), QStringList{"bare"});

    // Nothing in use: empty maps.
    model.mergePackageList(ExtQVariant());
    EXPECT_EQ(collectPackageTitles(model.table).size(), 0);
    EXPECT_EQ(collectPackageNames(model.table).size(), 0);
}
