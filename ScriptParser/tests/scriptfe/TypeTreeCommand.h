#pragma once

#include <cstdio>

// scriptfe typetree FILE.yaml [--target TRIPLE]: reads a small fixture of type
// descriptions and prints, per type, its documents, counts and slot layout as
// YAML; with a target also its LLVM type and layout under that target.
// argv holds the argc words after "typetree". Exit status 0, 1 for an unreadable or
// wrong fixture or an unknown target, 2 for a wrong command line.
int runTypeTreeCommand(int argc, char** argv);

// The usage lines of the typetree command.
void printTypeTreeUsage(FILE* stream);
