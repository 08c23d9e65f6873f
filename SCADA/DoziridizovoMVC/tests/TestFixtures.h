#pragma once

#include <QtPrinters.h>
#include <ExtQVariant.h>
#include <JsonTree.h>

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>

#include <ostream>

// Path of a file in the data folder of the test executable's folder.
inline QString fixturePath(const char* name)
{
    return QStringLiteral(SCADA_TEST_DATA_DIR "/") + QLatin1String(name);
}

// Reads a YAML fixture of the test executable's data folder.
inline ExtQVariant loadFixture(const char* name)
{
    ExtQVariant document;
    const QString path = fixturePath(name);
    EXPECT_TRUE(document.load(path, 3)) << path.toStdString();
    return document;
}

// A YAML or JSON flow text as a document.
inline ExtQVariant yamlDocument(const QByteArray& text)
{
    QByteArray bytes = text;
    bytes.append('\0');
    bytes.append('\0');
    JsonTree tree;
    EXPECT_TRUE(tree.parseText(bytes.data())) << text.toStdString();
    ExtQVariant document;
    document.assignFromJsonTree(tree);
    return document;
}

