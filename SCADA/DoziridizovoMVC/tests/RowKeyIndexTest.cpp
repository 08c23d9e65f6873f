#include "tables/RowKeyIndex.h"

#include <gtest/gtest.h>

#include <QMultiHash>
#include <QSet>

#include <random>

namespace {

// Every key's positions, the latest first, as both indexes list them.
void expectSame(const RowKeyIndex& index, const QMultiHash<QString, int>& reference, const QStringList& keys)
{
    ASSERT_EQ(index.size(), reference.size());
    for (const QString& k : keys) {
        ASSERT_EQ(index.values(k), reference.values(k)) << qPrintable(k);
        ASSERT_EQ(index.value(k, -7), reference.value(k, -7)) << qPrintable(k);
        ASSERT_EQ(index.contains(k), reference.contains(k)) << qPrintable(k);
    }
    int listed = 0;
    QSet<QString> seen;
    index.forEachKey([&](const QString& k, const std::vector<int>& positions) {
        EXPECT_FALSE(seen.contains(k));
        seen.insert(k);
        EXPECT_EQ(QList<int>(positions.begin(), positions.end()), reference.values(k));
        listed += int(positions.size());
    });
    EXPECT_EQ(listed, reference.size());
}

} // namespace

// Seeded rounds of inserts, removals and position updates over few keys
// (so that keys repeat and probe runs wrap) against QMultiHash.
TEST(RowKeyIndex, ListsPositionsAsAMultiHashDoes)
{
    std::mt19937 random(20261220);
    QStringList keys;
    for (int i = 0; i < 40; ++i)
        keys.append(i % 7 == 0 ? QString() : QStringLiteral("/plc1/dev%1#signal").arg(i));
    for (int round = 0; round < 300; ++round) {
        RowKeyIndex index;
        QMultiHash<QString, int> reference;
        if (round % 3 == 0)
            index.reserve(int(random() % 50));
        const int steps = 1 + int(random() % 200);
        for (int step = 0; step < steps; ++step) {
            const QString& k = keys.at(int(random() % keys.size()));
            const int position = int(random() % 30);
            switch (random() % 6) {
            case 0:
            case 1:
            case 2:
                index.insert(k, position);
                reference.insert(k, position);
                break;
            case 3:
                index.remove(k, position);
                reference.remove(k, position);
                break;
            case 4: {
                // Positions moved, some dropped (as rows are removed).
                const int from = int(random() % 30);
                const int by = int(random() % 5) - 2;
                auto move = [&](int& p) {
                    if (p == from)
                        return false;
                    if (p > from)
                        p += by;
                    return true;
                };
                index.updatePositions(move);
                for (auto it = reference.begin(); it != reference.end();) {
                    if (!move(*it))
                        it = reference.erase(it);
                    else
                        ++it;
                }
                break;
            }
            default: {
                // The walk stops where the look-up does.
                QList<int> walked;
                index.forEach(k, [&](int p) {
                    walked.append(p);
                    return p == position;
                });
                QList<int> expected;
                for (int p : reference.values(k)) {
                    expected.append(p);
                    if (p == position)
                        break;
                }
                ASSERT_EQ(walked, expected);
            }
            }
        }
        expectSame(index, reference, keys);
        if (HasFatalFailure())
            return;
    }
}

TEST(RowKeyIndex, AddKeyListsEachKeyOnce)
{
    RowKeyIndex keys;
    EXPECT_TRUE(keys.addKey(QStringLiteral("/plc1#a")));
    EXPECT_TRUE(keys.addKey(QString()));
    EXPECT_FALSE(keys.addKey(QStringLiteral("/plc1#a")));
    EXPECT_FALSE(keys.addKey(QStringLiteral("")));
    EXPECT_TRUE(keys.contains(QStringLiteral("/plc1#a")));
    EXPECT_FALSE(keys.contains(QStringLiteral("/plc1#b")));
    EXPECT_EQ(keys.size(), 2);
}

// Every unit of a key counts in its hash, whatever the key's length: keys
// that differ in one unit anywhere, at each length up to past two blocks of
// the hash, hash apart (one unit left out of the hash would make look-ups
// of such keys walk the same slots).
TEST(RowKeyIndex, HashReadsEveryUnitOfTheKey)
{
    for (int length = 1; length <= 40; ++length) {
        const QString plain(length, QLatin1Char('a'));
        QSet<uint> hashes{rowKeyHash(plain)};
        for (int at = 0; at < length; ++at) {
            QString changed = plain;
            changed[at] = QLatin1Char('b');
            hashes.insert(rowKeyHash(changed));
        }
        EXPECT_EQ(hashes.size(), length + 1) << "length " << length;
    }
    // Same units, other lengths.
    QSet<uint> byLength;
    for (int length = 0; length <= 40; ++length)
        byLength.insert(rowKeyHash(QString(length, QLatin1Char('a'))));
    EXPECT_EQ(byLength.size(), 41);
}
