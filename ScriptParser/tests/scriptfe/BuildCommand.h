#pragma once

#include <cstdio>

// scriptfe build --project DIR RECORDS.yaml: compiles the script records of
// RECORDS.yaml (a YAML list of maps with "scriptId", "text", "textSRC",
// "uncompiledChanges") into the project DIR through the script object and
// the recording back end, and prints as YAML every back-end call ("calls"),
// every message ("messages": "script" index and full "text"), the files
// written ("files", relative to DIR), "result", "isBuilt" and "buildError".
// Exit status 0 when the compile succeeds, 1 when it fails or the records
// cannot be read, 2 for a wrong command line.
// argv holds the argc words after "build".
int runBuildCommand(int argc, char **argv);

// The usage lines of the build command.
void printBuildUsage(FILE *stream);
