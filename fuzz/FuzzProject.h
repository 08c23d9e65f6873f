#pragma once

// The shipped definitions for fuzz targets over project folders: Qt messages
// silenced, one empty data folder, and one ConfigurationManager built over it
// (it also reads "protocols/" of the data folder) for the whole run.
#include <manager/ConfigurationManager.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtGlobal>

struct FuzzProject
{
    FuzzProject()
    {
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        if (!folder.isValid())
            return;
        qputenv("QEL_ZOD_HOME", QFile::encodeName(folder.path()));
        manager = new ConfigurationManager; // kept to the end of the process
    }

    QTemporaryDir folder;
    ConfigurationManager* manager = nullptr; // null when the folder could not be made
};

inline FuzzProject& fuzzProject()
{
    static FuzzProject project;
    return project;
}
