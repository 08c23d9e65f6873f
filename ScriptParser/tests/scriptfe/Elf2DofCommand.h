#pragma once

#include <cstdio>

// scriptfe elf2dof OBJECT DIR NAME: the compiled module document of any ELF
// object, built without a generator (no type description, classes, routines
// or libraries), saved as DIR/scripts/DOF/NAME.yaml and .ubjson. The
// builder's account of the object on standard output; a failure on standard
// error with exit status 1.
void printElf2DofUsage(FILE* stream);
int runElf2DofCommand(int argc, char** argv);
