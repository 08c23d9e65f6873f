#pragma once

#include <cstdio>

// scriptfe tagtouch FILE.ll: reads an LLVM IR module, runs the tag-write
// instrumentation on it and prints the module, after a first line
// "; tag_touch: instrumented N store(s)". Exit status 1 when the file cannot
// be read or the instrumented module does not verify.
void printTagTouchUsage(FILE* stream);
int runTagTouchCommand(int argc, char** argv);
