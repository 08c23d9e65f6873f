#pragma once

#include <cstdio>

// scriptfe ir FILE [--arch ARCH] [--type-tree TREE.yaml]: preprocesses and
// parses a script as "scriptfe parse" does, lowers it with the native code
// generator for the processor ARCH (the generator's default "x86" without the option), with
// the configuration's type tree TREE.yaml when given (as "scriptfe run"), and
// prints the module's LLVM assembly on standard output. Compile messages go
// to standard error in full text form; nothing is printed on standard output
// when there is an error. Exit status 1 when the script has an error or
// cannot be read, 2 for a wrong command line.
int runIrCommand(int argc, char** argv);

void printIrUsage(FILE* stream);
