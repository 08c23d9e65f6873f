/*
 * Checks which rows a CustomProxy lets through for lists of device and signal wildcard pairs. Each
 * case builds a fresh tag list and proxy, adds its pairs, has the source announce changed data and
 * compares the remaining rows as device#signal text. It then clears the pairs and expects all six
 * rows back.
 */
#include "CustomProxy.h"
#include "ViewTestModels.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QStringList>

#include <utility>
#include <vector>

namespace {

QStringList proxyRows(const CustomProxy& proxy)
{
    QStringList rows;
    for (int r = 0; r < proxy.rowCount(); ++r)
        rows.append(proxy.index(r, CustomProxy::DeviceColumn).data().toString() + QLatin1Char('#')
                    + proxy.index(r, CustomProxy::SignalColumn).data().toString());
    return rows;
}

} // namespace

TEST(CustomProxy, WildcardPairs)
{
    using Pairs = std::vector<std::pair<const char*, const char*>>;
    struct Case
    {
        const char* name;
        Pairs pairs;
        QStringList rows;
    };
    const Case cases[] = {
        {"no pairs", {}, {"D1#AI_1", "d1#x", "D2#ai5", "D2#X", "D3#bai", "D10#aI"}},
        {"two empty patterns", {{"", ""}}, {"D1#AI_1", "d1#x", "D2#ai5", "D2#X", "D3#bai", "D10#aI"}},
        {"signal starts with ai", {{"*", "AI*"}}, {"D1#AI_1", "D2#ai5", "D10#aI"}},
        {"either pair", {{"D1", "*"}, {"*", "X"}}, {"D1#AI_1", "d1#x", "D2#X"}},
        // The whole text must match.
        {"whole text", {{"D", ""}}, {}},
        {"one character and a set", {{"d?", "[ax]*"}}, {"D1#AI_1", "d1#x", "D2#ai5", "D2#X"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ViewTagList list({{"D1", "AI_1", ""},
                          {"d1", "x", ""},
                          {"D2", "ai5", ""},
                          {"D2", "X", ""},
                          {"D3", "bai", ""},
                          {"D10", "aI", ""}});
        CustomProxy proxy;
        // Attached before the source is set, so that it watches that step too. Warning mode logs
        // model errors without failing the test.
        QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::Warning);
        proxy.setSourceModel(list.tags.get());
        for (const auto& pair : c.pairs)
            proxy.addFilter(QString::fromLatin1(pair.first), QString::fromLatin1(pair.second));
        EXPECT_EQ(proxy.filterCount(), int(c.pairs.size()));
        // As the live list does: the tag model announces a change of all its data.
        list.tags->allDataChanged();
        EXPECT_EQ(proxyRows(proxy), c.rows);

        proxy.clearFilters();
        list.tags->allDataChanged();
        EXPECT_EQ(proxy.rowCount(), 6);
    }
}
