/*
 * Start values of the shared switches; only ftpExportState begins true.
 */
#include "ProcessFlags.h"

bool ftpLocalNeedUpdate = false;
bool telnetLogsEnabled = false;
bool ftpLogsEnabled = false;
bool confLogsEnabled = false;
bool ftpOnlyLocal = false;
bool ftpExportState = true;
