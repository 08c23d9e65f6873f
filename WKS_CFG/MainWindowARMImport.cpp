#include "MainWindowARM.h"

// The import and export commands; each is built by its own change.

void MainWindowARM::importExisting()
{
    // Fills the tables and clients from an existing installation.
}
