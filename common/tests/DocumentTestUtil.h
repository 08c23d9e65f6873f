/*
 * Helpers shared by the document tests: strict comparison of two trees, reading YAML text from
 * memory, and writing a tree as YAML or JSON text. Reading runs the parse tree and the direct
 * reader on the same bytes, so a test that uses readYaml also compares the two readers.
 * Differences are recorded as failures of the calling test.
 */
#pragma once

#include "ExtQVariant.h"
#include "ExtQVariantReader.h"
#include "JsonTree.h"

#include <QByteArray>
#include <QString>

#include <gtest/gtest.h>

#include <cstring>

// Node by node: kind, hints, value type, null-ness and value (doubles bit for
// bit), keys in order, and every field whatever the kind says.
inline ::testing::AssertionResult identicalDocuments(const ExtQVariant& a, const ExtQVariant& b,
                                                     const QString& path = QStringLiteral("/"))
{
    // path grows with each level, so a message points at the node: "/rows/2/" is item 2 of member
    // rows.
    const auto differ = [&](const char* what) {
        return ::testing::AssertionFailure() << what << " differs at " << path.toStdString();
    };
    if (a.kind != b.kind || a.valueHint != b.valueHint || a.keyHint != b.keyHint)
        return differ("kind or hint");
    const QVariant& x = a.scalar;
    const QVariant& y = b.scalar;
    if (x.userType() != y.userType() || x.isNull() != y.isNull())
        return differ("scalar type");
    if (x.userType() == QMetaType::Double) {
        const double dx = x.toDouble();
        const double dy = y.toDouble();
        // Bytes are compared because == would take 0.0 and -0.0 as equal and a NaN as different
        // from itself.
        if (std::memcmp(&dx, &dy, sizeof dx) != 0)
            return differ("double");
    } else if (x.userType() == QMetaType::QString) {
        // A null QString equals an empty one, so null-ness needs its own test.
        if (x.toString() != y.toString() || x.toString().isNull() != y.toString().isNull())
            return differ("text");
    } else if (x != y) {
        return differ("scalar");
    }
    // Has to come before the walk over members, where value() would quietly give a default node
    // for an absent key.
    if (a.keyOrder != b.keyOrder || a.memberMap.keys() != b.memberMap.keys())
        return differ("keys");
    // Equal sizes make b.itemList.at(i) below valid for every i.
    if (a.itemList.size() != b.itemList.size())
        return differ("item count");
    for (int i = 0; i < a.itemList.size(); ++i) {
        const ::testing::AssertionResult r
            = identicalDocuments(a.itemList.at(i), b.itemList.at(i), path + QString::number(i) + QLatin1Char('/'));
        if (!r)
            return r;
    }
    for (auto it = a.memberMap.constBegin(); it != a.memberMap.constEnd(); ++it) {
        const ::testing::AssertionResult r
            = identicalDocuments(it.value(), b.memberMap.value(it.key()), path + it.key() + QLatin1Char('/'));
        if (!r)
            return r;
    }
    return ::testing::AssertionSuccess();
}

// The direct reader and the parse tree read text to the same document, or
// both refuse it as too deep.
inline void expectSameYamlReads(const QByteArray& terminated, const ExtQVariant& fromTree, bool treeOk)
{
    ExtQVariant direct;
    const ExtQVariantReader::Result r = ExtQVariantReader::readYaml(terminated.constData(), direct);
    // The direct reader may decline a text; then there is nothing to compare.
    if (r == ExtQVariantReader::NeedsTree)
        return;
    EXPECT_EQ(r == ExtQVariantReader::Done, treeOk);
    if (treeOk) {
        EXPECT_TRUE(identicalDocuments(direct, fromTree)) << terminated.constData();
    }
}

// Reads a YAML-subset text the way ExtQVariant::load does (two zero bytes
// after the text).
inline ExtQVariant readYaml(const QByteArray& text, bool* ok = nullptr)
{
    // Appending detaches the copy, so the caller's bytes stay as they were.
    QByteArray buffer = text;
    buffer.append('\0');
    buffer.append('\0');
    JsonTree tree;
    const bool parsed = tree.parseText(buffer.constData());
    if (ok)
        *ok = parsed;
    ExtQVariant doc;
    doc.assignFromJsonTree(tree);
    // Runs after a failed parse too, when the direct reader has to refuse the text as well.
    expectSameYamlReads(buffer, doc, parsed);
    return doc;
}

// The second argument of writeText chooses the form: false gives YAML, true gives JSON, as
// jsonText below uses it.
inline QString yamlText(const ExtQVariant& doc)
{
    QString text;
    doc.writeText(text, false, 0);
    return text;
}

inline QString jsonText(const ExtQVariant& doc)
{
    QString text;
    doc.writeText(text, true, 0);
    return text;
}
