#pragma once

// The shipped definitions for fuzz targets over project folders: Qt messages
// silenced, one empty working folder, and one ConfigurationManager built there
// (it also reads "protocols/" of the working folder) for the whole run.
#include <manager/ConfigurationManager.h>

#include <QDir>
#include <QTemporaryDir>
#include <QtGlobal>

struct FuzzProject
{
    FuzzProject()
    {
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        if (!folder.isValid())
            return;
        const QString previous = QDir::currentPath();
        QDir::setCurrent(folder.path());
        manager = new ConfigurationManager; // kept to the end of the process
        QDir::setCurrent(previous);
    }

    QTemporaryDir folder;
    ConfigurationManager* manager = nullptr; // null when the folder could not be made
};

inline FuzzProject& fuzzProject()
{
    static FuzzProject project;
    return project;
}
