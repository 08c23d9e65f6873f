#pragma once

#include <ExtQVariant.h>

#include <gtest/gtest.h>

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

// Readable QString values in failure messages.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
