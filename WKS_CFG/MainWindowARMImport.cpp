#include "MainWindowARM.h"

// The import and export commands; each is built by its own change.

void MainWindowARM::importExisting()
{
    // Fills the tables and clients from an existing installation.
}

void MainWindowARM::updateFromPLCConfig(QString filename)
{
    // Refills the tables from the main configuration named by filename.
    Q_UNUSED(filename);
}

void MainWindowARM::updateFromPLCConfig()
{
    // The update from the main configuration with an empty file name.
}

bool MainWindowARM::checkClientExists(QString clientName)
{
    // Whether the client list holds a client of that name.
    Q_UNUSED(clientName);
    return false;
}

void MainWindowARM::exportCfg()
{
    // Writes the channel-server ini set into the scada folder.
}
