#include "MainWindowARM.h"

// The import and export commands; each is built by its own change.

void MainWindowARM::importScheme()
{
    // Remaps the scheme files of the installation to the main configuration's binding ids.
}

void MainWindowARM::createMigrateBin()
{
    // Writes migrate.bin, the channel server's signal names to binding ids.
}

void MainWindowARM::exportGlimra()
{
    // Writes Glimra.yaml into the scada folder.
}
