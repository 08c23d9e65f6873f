/*
 * Feeds JSON to a Python script on its standard input and returns the bytes it prints as a state
 * file; a second helper turns hex text into bytes.
 */
#pragma once

// Tag-state files for the tests, made by the independent encoder in peers/.

#include <QByteArray>
#include <QProcess>

#include <gtest/gtest.h>

#include <string>

inline QByteArray encodeStateFile(const std::string& json)
{
    QProcess encoder;
    encoder.start(QStringLiteral(SCADA_PYTHON), {QStringLiteral(STATE_ENCODER)});
    if (!encoder.waitForStarted(10000)) {
        ADD_FAILURE() << "state encoder did not start";
        return {};
    }
    encoder.write(json.data(), qint64(json.size()));
    // Marks the end of input; an encoder that reads to the end would otherwise wait.
    encoder.closeWriteChannel();
    encoder.waitForFinished(30000);
    const QByteArray err = encoder.readAllStandardError();
    EXPECT_EQ(encoder.exitCode(), 0) << "state encoder failed: " << err.toStdString();
    return encoder.readAllStandardOutput();
}

inline QByteArray fromHexText(const char* hex)
{
    return QByteArray::fromHex(QByteArray(hex));
}
