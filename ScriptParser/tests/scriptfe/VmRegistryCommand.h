#pragma once

#include <cstdio>

// scriptfe vmregistry FILE.yaml: runs a list of declarations against the VM
// back end's name table and prints its scope tree, compile messages and the
// rows of the runtime value trees as YAML. argv holds the argc words after
// "vmregistry". Exit status 0, 1 for an unreadable or wrong file, 2 for a
// wrong command line.
int runVmRegistryCommand(int argc, char** argv);

// The usage lines of the vmregistry command.
void printVmRegistryUsage(FILE* stream);
