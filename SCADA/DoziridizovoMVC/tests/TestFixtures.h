#pragma once

#include <ExtQVariant.h>

#include <gtest/gtest.h>

#include <QString>

#include <ostream>

// Reads a YAML fixture of this test folder.
inline ExtQVariant loadFixture(const char* name)
{
    ExtQVariant document;
    const QString path = QStringLiteral(SCADA_TEST_DATA_DIR "/") + QLatin1String(name);
    EXPECT_TRUE(document.load(path, 3)) << path.toStdString();
    return document;
}

// Readable QString values in failure messages.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
