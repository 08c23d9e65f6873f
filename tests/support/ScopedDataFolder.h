#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtGlobal>

// Sets QEL_ZOD_HOME, the data folder of the programs, for the life of the
// object and puts back what was there.
class ScopedDataFolder
{
public:
    explicit ScopedDataFolder(const QString& folder) : ScopedDataFolder(QFile::encodeName(folder)) {}
    explicit ScopedDataFolder(const QByteArray& value)
        : m_wasSet(qEnvironmentVariableIsSet("QEL_ZOD_HOME")), m_previous(qgetenv("QEL_ZOD_HOME"))
    {
        qputenv("QEL_ZOD_HOME", value);
    }
    ~ScopedDataFolder()
    {
        if (m_wasSet)
            qputenv("QEL_ZOD_HOME", m_previous);
        else
            qunsetenv("QEL_ZOD_HOME");
    }
    ScopedDataFolder(const ScopedDataFolder&) = delete;
    ScopedDataFolder& operator=(const ScopedDataFolder&) = delete;

private:
    bool m_wasSet;
    QByteArray m_previous;
};
