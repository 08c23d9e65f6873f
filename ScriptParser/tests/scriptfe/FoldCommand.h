#pragma once

#include <QString>

#include <cstdio>

// scriptfe fold FILE: folds each non-blank line of FILE as one constant
// expression and prints one line per expression (format in scriptfe --help).
// Exit status 0, or 1 when the file cannot be read or a line does not parse.
int runFoldCommand(const QString& file);

// The usage lines of the fold command.
void printFoldUsage(FILE* stream);
