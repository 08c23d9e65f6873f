// The streamed runtime document against the same tree written whole: a
// document made of flat maps and pre-written nodes has the tree's bytes in
// both forms, whatever the scalars' types, hints and texts.
#include "export/StreamedDocument.h"

#include <ExtQVariant.h>

#include <QBuffer>
#include <QDataStream>

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace {

// Both forms of the tree as the whole-document writer gives them, null texts made null.
void writeWhole(ExtQVariant document, QByteArray& yaml, QByteArray& ubjson)
{
    // The tree is passed by value, so turning its null texts into nulls here leaves the caller's
    // tree as it was.
    nullTextsToNull(document);
    QBuffer text(&yaml);
    text.open(QIODevice::WriteOnly);
    // A failed assertion returns from this helper only. The caller still compares, and then
    // reports a difference on top of the write failure.
    ASSERT_TRUE(document.writeToDevice(&text, ExtQVariant::Yaml));
    QBuffer binary(&ubjson);
    binary.open(QIODevice::WriteOnly);
    ASSERT_TRUE(document.writeToDevice(&binary, ExtQVariant::Ubjson, QDataStream::BigEndian));
}

ExtQVariant hinted(const QVariant& value, int hint)
{
    ExtQVariant node(value);
    node.valueHint = hint;
    return node;
}

// Every hint with values of every kind a table cell holds.
std::vector<ExtQVariant> sampleScalars()
{
    // The numbers sit at edges: 3000000000 exceeds INT_MAX but fits an unsigned int, and 2^53 + 1
    // is the first whole number a double can't hold. Many texts read as numbers, booleans or null
    // when unquoted, and the non-Latin one has two characters in four UTF-8 bytes. A null QString
    // and an empty one are both kept, since only the null one may become null.
    const QVariant values[] = {
        QVariant(),
        QVariant(QString()),
        QVariant(QString(QLatin1String(""))),
        QVariant(true),
        QVariant(false),
        QVariant(0),
        QVariant(-17),
        QVariant(INT_MAX),
        QVariant(INT_MIN),
        QVariant(qlonglong(1) << 60),
        QVariant(qlonglong(-5)),
        QVariant(qlonglong(70000)),
        QVariant(-(qlonglong(1) << 53)),
        QVariant((qlonglong(1) << 53) + 1),
        QVariant(qlonglong(1) << 40),
        QVariant(qulonglong(3000000000u)),
        QVariant(uint(7)),
        QVariant(0.0),
        QVariant(-0.0),
        QVariant(0.1),
        QVariant(1e300),
        QVariant(float(2.5f)),
        QVariant(QStringLiteral("s12")),
        QVariant(QStringLiteral("_x")),
        QVariant(QStringLiteral("Name_With_Words")),
        QVariant(QStringLiteral("12")),
        QVariant(QStringLiteral("1.5e3")),
        QVariant(QStringLiteral("inf")),
        QVariant(QStringLiteral("nan")),
        QVariant(QStringLiteral("Infinity")),
        QVariant(QStringLiteral("true")),
        QVariant(QStringLiteral("false")),
        QVariant(QStringLiteral("null")),
        QVariant(QStringLiteral("~")),
        QVariant(QStringLiteral("a b")),
        QVariant(QStringLiteral("abcdefghijklmnopqrstuvwxyz")),
        QVariant(QStringLiteral("x: y")),
        QVariant(QString::fromUtf8("\xd0\x94\xd0\xb0")),
        QVariant(QStringLiteral("0x1F")),
        QVariant(QStringLiteral("int16")),
        QVariant(QStringLiteral("n1")),
        QVariant(QStringLiteral("1_000")),
        QVariant(QStringLiteral("abcdefghijklmnopqrstuvwx")),
        QVariant(QByteArray("raw")),
    };
    std::vector<ExtQVariant> scalars;
    // The hint is the outer loop, so the 44 values repeat nine times, 396 scalars in all. Index
    // 47, for example, is the fourth value, true, with hint 1.
    for (int hint = 0; hint <= 8; ++hint) {
        for (const QVariant& value : values)
            scalars.push_back(hinted(value, hint));
    }
    return scalars;
}

// A slice that stops at the end of the scalars instead of wrapping: from 395 with count 2 it holds
// one item, and from beyond the end none.
ExtQVariant scalarList(const std::vector<ExtQVariant>& scalars, size_t from, size_t count)
{
    ExtQVariant list;
    // The kind is set before anything is appended, so that a count of 0 gives an empty list and
    // not a null.
    list.setKind(ExtQVariant::List);
    for (size_t i = from; i < from + count && i < scalars.size(); ++i)
        list.append(scalars[i]);
    return list;
}

// Where two byte strings part, with a little of both from there.
std::string firstDifference(const QByteArray& a, const QByteArray& b)
{
    int at = 0;
    // The lengths are tested before at(), which must not be called past the end.
    while (at < a.size() && at < b.size() && a.at(at) == b.at(at))
        ++at;
    if (at == a.size() && at == b.size())
        return "same";
    // When one string is the beginning of the other, its side stays blank: "ab" against "abc"
    // gives "at 2:  | 63". Hex keeps binary bytes readable in the test log.
    return "at " + std::to_string(at) + ": " + a.mid(at, 24).toHex().toStdString() + " | "
        + b.mid(at, 24).toHex().toStdString();
}

// The streamed document finished has the bytes of whole written at once, in both forms.
void expectTheWholeTreesBytes(StreamedDocument& streamed, const ExtQVariant& whole)
{
    QByteArray yaml;
    QByteArray ubjson;
    // The streamed side gets no pass over null texts here. It must have written them as nulls
    // while items were added, or the bytes differ from the whole tree's.
    streamed.finish(yaml, ubjson);
    QByteArray wholeYaml;
    QByteArray wholeUbjson;
    writeWhole(whole, wholeYaml, wholeUbjson);
    EXPECT_EQ(firstDifference(yaml, wholeYaml), "same");
    EXPECT_EQ(firstDifference(ubjson, wholeUbjson), "same");
}

} // namespace

// Maps of every shape a row or a tag takes: a few scalars (written inline),
// many, with lists of scalars, empty, with a key given again, and with a
// nested map (written through its tree).
TEST(StreamedDocument, FlatMapItemsHaveTheWholeTreesBytes)
{
    const std::vector<ExtQVariant> scalars = sampleScalars();
    // Maps take these keys from the front, so the empty key first appears at size 6. They are all
    // different, which lets the loop below use add() without repeating a key.
    const QStringList keys = {QStringLiteral("name"), QStringLiteral("_id"), QStringLiteral("a key"),
                              QStringLiteral("true"), QStringLiteral("x7"), QStringLiteral(""),
                              QStringLiteral("number"), QStringLiteral("_ids")};
    std::vector<FlatMap> maps;
    // Starts move by three while the longer maps overlap, so a scalar meets several keys: scalar 4
    // falls under key 4 from start 0 and under key 1 from start 3. The index wraps, so from start
    // 393 the fourth key gets scalar 0.
    for (size_t at = 0; at < scalars.size(); at += 3) {
        for (int size : {1, 5, 6, 8}) {
            FlatMap map;
            for (int k = 0; k < size; ++k)
                map.add(keys.at(k), scalars[(at + size_t(k)) % scalars.size()]);
            maps.push_back(map);
        }
        FlatMap withList;
        // The same scalar is also the first item of the list below, so it's written both as a
        // member's value and as a list item.
        withList.add(QStringLiteral("v"), scalars[at]);
        withList.add(QStringLiteral("_ids"), scalarList(scalars, at, 3));
        maps.push_back(withList);
    }
    FlatMap empty;
    maps.push_back(empty);
    FlatMap emptyList;
    emptyList.add(QStringLiteral("_ids"), scalarList(scalars, 0, 0));
    maps.push_back(emptyList);
    // The expected tree comes from this same map's toTree(), so the check is that both outputs
    // agree on a replaced key, here one whose value also changes from number to text.
    FlatMap repeated;
    repeated.add(QStringLiteral("_id"), ExtQVariant(1));
    repeated.add(QStringLiteral("b"), ExtQVariant(2));
    repeated.set(QStringLiteral("_id"), ExtQVariant(QStringLiteral("again")));
    repeated.set(QStringLiteral("c"), ExtQVariant(3));
    maps.push_back(repeated);
    FlatMap nested;
    ExtQVariant inner;
    // A null text one level down, to show that nulls are made inside nested maps as well.
    inner[QStringLiteral("deep")] = ExtQVariant(QString());
    nested.add(QStringLiteral("m"), inner);
    nested.add(QStringLiteral("n"), ExtQVariant(QString()));
    maps.push_back(nested);

    ExtQVariant params;
    params[QStringLiteral("p")] = ExtQVariant(QString());
    StreamedDocument streamed;
    // Calls follow the order in which the whole tree gets its keys: params first, then the list
    // that takes the items.
    streamed.addMember(QStringLiteral("params"), params);
    streamed.beginList(QStringLiteral("tags"));
    ExtQVariant whole;
    whole[QStringLiteral("params")] = params;
    ExtQVariant& tags = whole[QStringLiteral("tags")];
    tags.setKind(ExtQVariant::List);
    // Items given whole between them: both ways of writing meet in one list.
    for (size_t i = 0; i < maps.size(); ++i) {
        streamed.addItem(maps[i]);
        tags.append(maps[i].toTree());
        // Of the 664 maps, every seventh is followed by such an item. The single scalar wraps but
        // the list doesn't: at i = 399 the scalar is number 3 and the list is empty.
        if (i % 7 == 0) {
            ExtQVariant given;
            given[QStringLiteral("whole")] = scalars[i % scalars.size()];
            given[QStringLiteral("list")] = scalarList(scalars, i, 2);
            streamed.addItem(given);
            tags.append(given);
        }
    }
    expectTheWholeTreesBytes(streamed, whole);
}

// An empty key met at a place whose remembered key was forgotten when a
// new key came.
TEST(StreamedDocument, EmptyKeyAfterNewKeysHasTheWholeTreesBytes)
{
    // In the second row "c" is new at the first place, then the empty key comes where "b" stood.
    // The third row starts with the empty key, and the last gives it twice.
    const std::vector<std::vector<const char*>> rows = {{"a", "b"}, {"c", ""}, {"", "x"}, {"", ""}};
    StreamedDocument streamed;
    streamed.beginList(QStringLiteral("rows"));
    ExtQVariant whole;
    ExtQVariant& list = whole[QStringLiteral("rows")];
    list.setKind(ExtQVariant::List);
    int value = 0;
    for (const std::vector<const char*>& keys : rows) {
        FlatMap row;
        // set() is used because the last row repeats its key. The running value differs for each
        // call, so a mixed-up member shows in the bytes.
        for (const char* key : keys)
            row.set(QString::fromLatin1(key), ExtQVariant(++value));
        streamed.addItem(row);
        list.append(row.toTree());
    }
    expectTheWholeTreesBytes(streamed, whole);
}

// Interfaces of devices of rows, each level written member by member: the
// protocol documents' shape, with an empty and a null-table device.
// The map items are given once as finished members, once as their first
// members with the list that ends them.
TEST(StreamedDocument, NestedNodeBytesHaveTheWholeTreesBytes)
{
    for (const bool endingInList : {false, true}) {
        // Both passes build the same tree and share one comparison helper, so without the trace a
        // failure wouldn't tell which way of writing it came from.
        SCOPED_TRACE(endingInList ? "members and a closing list" : "finished members");
        const std::vector<ExtQVariant> scalars = sampleScalars();
        // One object serves all rows of a pass, across devices and interfaces, so anything it
        // keeps from earlier rows must not alter later bytes.
        ScalarForms forms;
        StreamedDocument streamed;
        streamed.beginList(QStringLiteral("children"));
        ExtQVariant whole;
        ExtQVariant& interfaces = whole[QStringLiteral("children")];
        interfaces.setKind(ExtQVariant::List);
        // Runs on through the whole pass. An interface uses 32 scalars, so three use 96: all
        // values with hints 0 and 1 and the first eight with hint 2.
        size_t at = 0;
        for (int i = 0; i < 3; ++i) {
            ExtQVariant interfaceParams;
            interfaceParams[QStringLiteral("port")] = scalars[at++ % scalars.size()];
            // Nodes are built from the inside out: rows go into a device, devices into this node,
            // and this node into the streamed document once it's complete.
            NodeBytes devices;
            ExtQVariant interfaceMap;
            interfaceMap[QStringLiteral("params")] = interfaceParams;
            interfaceMap[QStringLiteral("logName")] = ExtQVariant(QStringLiteral("i%1").arg(i));
            ExtQVariant& deviceList = interfaceMap[QStringLiteral("children")];
            deviceList.setKind(ExtQVariant::List);
            for (int d = 0; d < 4; ++d) {
                ExtQVariant deviceMap;
                deviceMap[QStringLiteral("logName")] = ExtQVariant(QStringLiteral("dev%1").arg(d));
                deviceMap[QStringLiteral("params")].setKind(ExtQVariant::Map);
                deviceMap[QStringLiteral("params")][QStringLiteral("ip")] = scalars[at++ % scalars.size()];
                if (d == 3) {
                    // A device given whole.
                    deviceMap[QStringLiteral("table")] = scalarList(scalars, at, 2);
                    // The last argument follows the nesting: interface members are at 2, devices
                    // at 3, device members at 4 and rows at 5. It has to fit the place where the
                    // bytes end up.
                    devices.addItem(deviceMap, 3);
                    deviceList.append(deviceMap);
                    continue;
                }
                NodeBytes rows;
                ExtQVariant table;
                // Devices 0, 1 and 2 get 0, 3 and 6 rows. For device 0 the table is never appended
                // to and stays null.
                for (int r = 0; r < d * 3; ++r) {
                    FlatMap row;
                    row.add(QStringLiteral("name"), scalars[at++ % scalars.size()]);
                    row.add(QStringLiteral("_id"), scalars[at++ % scalars.size()]);
                    row.add(QStringLiteral("_ids"), scalarList(scalars, at++ % scalars.size(), r % 3));
                    row.writeItem(rows.yaml, rows.ubjson, 5, forms);
                    // writeItem() is handed only the two byte arrays, so the number of rows has to
                    // be kept here by hand.
                    ++rows.count;
                    table.append(row.toTree());
                }
                if (endingInList) {
                    // The true asks for a null when there are no rows, matching the untouched
                    // table of device 0.
                    devices.addMapItem(deviceMap, QStringLiteral("table"), rows, true, 3);
                } else {
                    NodeBytes members;
                    for (const QString& key : deviceMap.writtenKeys())
                        members.addMember(key, deviceMap.value(key), 4);
                    members.addListOrNullMember(QStringLiteral("table"), rows, 4);
                    devices.addMapItem(members, 3);
                }
                // Added only after the streamed side has used deviceMap, which until then must
                // hold just the members that come before the table.
                deviceMap[QStringLiteral("table")] = table;
                deviceList.append(deviceMap);
            }
            if (endingInList) {
                // Built anew because interfaceMap already contains its children, which are given
                // separately as the closing list.
                ExtQVariant first;
                first[QStringLiteral("params")] = interfaceParams;
                first[QStringLiteral("logName")] = interfaceMap.value(QStringLiteral("logName"));
                streamed.addMapItem(first, QStringLiteral("children"), devices);
            } else {
                NodeBytes interfaceMembers;
                interfaceMembers.addMember(QStringLiteral("params"), interfaceParams, 2);
                interfaceMembers.addMember(QStringLiteral("logName"), interfaceMap.value(QStringLiteral("logName")), 2);
                interfaceMembers.addListMember(QStringLiteral("children"), devices, 2);
                streamed.addMapItem(interfaceMembers);
            }
            interfaces.append(interfaceMap);
        }
        // An interface without devices or other members. Unlike a device's table, its empty list
        // must stay a list, so neither branch asks for a null.
        NodeBytes none;
        if (endingInList) {
            streamed.addMapItem(ExtQVariant(), QStringLiteral("children"), none);
        } else {
            NodeBytes emptyMembers;
            emptyMembers.addListMember(QStringLiteral("children"), none, 2);
            streamed.addMapItem(emptyMembers);
        }
        ExtQVariant emptyInterface;
        // Setting the kind makes the expected value an empty list. Without it the member would be
        // null.
        emptyInterface[QStringLiteral("children")].setKind(ExtQVariant::List);
        interfaces.append(emptyInterface);

        expectTheWholeTreesBytes(streamed, whole);
    }
}
