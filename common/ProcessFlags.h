#pragma once

// Switches the configurator reads from its settings file at start and writes
// back at close; the panels and transfers read them directly.
extern bool ftpLocalNeedUpdate; // copied into the upload panels when they are made
extern bool telnetLogsEnabled;  // the remote shell logs its traffic
extern bool ftpLogsEnabled;     // the transfer dialog logs FTP commands and replies
extern bool confLogsEnabled;    // the runtime export also writes a YAML copy of each file
extern bool ftpOnlyLocal;       // uploads copy locally only
extern bool ftpExportState;     // default of the export's state-file option
