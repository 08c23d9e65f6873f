#pragma once

#include <cstdio>

// scriptfe run FILE [--timeout SECONDS] [--calls N] [--type-tree TREE.yaml]:
// preprocesses and parses a script as "scriptfe parse" does, lowers it for
// "x86_64", emits an x86-64 object in memory, loads it into this process
// with the runtime entries bound to the C stub (native/stub_runtime.c) and
// runs the main body in a forked child, N times in a row (default 1), so
// retained and external memory carries from one call to the next. TREE.yaml is the configuration's type tree
// (type name to {"fields", "parent"}), handed to the generator as the script
// object does; the program then reaches the tags container as "tags".
// The program's output goes to standard output; compile messages and what
// became of the child go to standard error. Exit status 0 when the program
// ran to its end, 1 for a compile error, a load failure, a crash, a non-zero
// exit or a timeout (default 60 s), 2 for a wrong command line.
int runRunCommand(int argc, char** argv);

void printRunUsage(FILE* stream);
