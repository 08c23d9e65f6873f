#pragma once

#include <cstdio>

// scriptfe loadlib DIR NAME: loads DIR/DOF_NAME.ubjson with its dependencies
// into a fresh symbol table and prints YAML: "loaded", "errors",
// "compileTimes" (file name -> decimal text) and "declarationsTree".
// Exit status 0 when loaded, 1 when not.
int runLoadLibCommand(const char* dir, const char* name);

// scriptfe checkdeps DIR NAME: checks the module's dependencies and prints
// YAML: "checked", "externals", "hasMainFunction", "staleIdents",
// "compileTimes". The line of a changed dependency goes to standard error.
// Exit status 0 when checked, 1 when not.
int runCheckDepsCommand(const char* dir, const char* name);

// The usage lines of the two commands.
void printLoaderUsage(FILE* stream);
