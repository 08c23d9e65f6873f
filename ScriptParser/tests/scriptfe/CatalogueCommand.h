#pragma once

#include <cstdio>

// scriptfe catalogue: reads every built-in signature line with the script
// object's signature reader and prints, per line, its position and text and
// then the record read from it:
//   39 Now():uint64
//     name=Now result=uint64 args=0
//   56 Mem_Realloc(var buf:ptr;size:int32)
//     name=Mem_Realloc result=(none) args=2
//     buf type=ptr ref
//     size type=int32
// An argument of an array type ends in " size=N"; a record with a class
// names it (" class=NAME" after the name). A line the reader skips prints
// "  (no record)". Last line: "N lines, M records". Exit status 0, 2 for
// any argument.
void printCatalogueUsage(FILE* stream);
int runCatalogueCommand(int argc, char** argv);
