#pragma once

#include <cstdio>

// scriptfe sig [--class NAME] TEXT...: parses each signature text as the
// script object's declarations do and prints the function tree ("functions")
// and the name tree ("names") as YAML. Exit status 0, 2 for a wrong command line.
// argv holds the argc words after "sig".
int runSigCommand(int argc, char** argv);

// scriptfe blocks FILE: preprocesses and scans a script and prints one YAML
// map per token (kind, blockFlags, charPos, length, text). Exit status 0, 1
// for an unreadable file.
int runBlocksCommand(const char* file);

// The usage lines of the sig and blocks commands.
void printHintUsage(FILE* stream);
