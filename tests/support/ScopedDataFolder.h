#pragma once

#include "ScopedEnvironment.h"

#include <QByteArray>
#include <QFile>
#include <QString>

// Sets QEL_ZOD_HOME, the data folder of the programs, for the life of the
// object and puts back what was there.
class ScopedDataFolder : private ScopedEnvironment
{
public:
    explicit ScopedDataFolder(const QString& folder) : ScopedDataFolder(QFile::encodeName(folder)) {}
    explicit ScopedDataFolder(const QByteArray& value) : ScopedEnvironment("QEL_ZOD_HOME", value) {}
};
