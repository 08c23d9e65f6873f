#pragma once

#include "FormatPeers.h"
#include "WksLogLine.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QList>
#include <QProcess>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTextCodec>

#include <memory>
#include <ostream>
#include <vector>

// The text as the workstation's files hold it.
inline QByteArray cp1251(const QString& text)
{
    return QTextCodec::codecForName("Windows-1251")->fromUnicode(text);
}

inline std::vector<int> severities(const QList<WksLogLine>& messages)
{
    std::vector<int> out;
    for (const WksLogLine& m : messages)
        out.push_back(m.severity);
    return out;
}

// Runs a Python peer of the peers folder; its standard output, or a text
// starting with "<" when it failed or wrote to standard error.
inline QString runPeer(const char* script, const QStringList& args)
{
    QProcess python;
    python.start(QStringLiteral(SCADA_PYTHON),
                 QStringList{QStringLiteral(WKS_FORMATS_PEERS "/") + QLatin1String(script)} + args);
    if (!python.waitForFinished(60000))
        return QStringLiteral("<timeout>");
    const QString err = QString::fromUtf8(python.readAllStandardError());
    if (python.exitCode() != 0 || !err.isEmpty())
        return QStringLiteral("<failed> ") + err;
    return QString::fromUtf8(python.readAllStandardOutput());
}

// A file of the bytes, read back as the import reads its ini files.
class IniFile
{
public:
    explicit IniFile(const QByteArray& bytes)
    {
        QFile file(m_dir.filePath(QStringLiteral("f.ini")));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        settings = std::make_unique<QSettings>(file.fileName(), QSettings::IniFormat);
        settings->setIniCodec("Windows-1251");
    }

    QTemporaryDir m_dir;
    std::unique_ptr<QSettings> settings;
};
