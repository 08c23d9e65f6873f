#pragma once

#include <cstdio>

// scriptfe native FILE --arch A --project DIR [--asm] [--keep-object PATH]:
// lowers the script, runs the compile driver for the processor and writes
// DIR/scripts/DOF/DOF_<script>.yaml and .ubjson (with --asm only the .asm
// listing). The driver's result text on standard output (nothing when it
// built), the compile messages on standard error; exit status 1 when the
// build failed.
void printNativeUsage(FILE* stream);
int runNativeCommand(int argc, char** argv);
