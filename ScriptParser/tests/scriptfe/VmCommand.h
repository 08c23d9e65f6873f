#pragma once

#include <QByteArray>

#include <cstdio>

class ExternalRegistry;

// scriptfe vm FILE [--signatures FILE] [--image OUT.json]: preprocesses,
// parses, compiles and links a script for the virtual machine. Prints
// "entry <index>", the listing of the linked program, its statics and its
// external functions; compile messages go to standard error in full text
// form. --signatures names a file of external function signatures, one per
// line ("Sin(a:float64):float64"; blank lines and lines starting with "#"
// are skipped). --image writes the linked program as JSON (below). Exit
// status 1 when the script has an error or a file cannot be read or
// written, 2 for a wrong command line.
//
// Image: {"entry": N,
//         "instructions": [{"opcode": N, "mnemonic": "PUSH", "operands":
//             [[typeName, value], ...], "label": "...", "target": "...",
//             "line": N}, ...],
//         "statics": [{"index": N, "name": "...", "kind": 0|3, "size": N,
//             "values": [[typeName, value], ...]}, ...],
//         "functions": ["name", ...]}
// typeName is the value kind's name ("int32", "float64", "string char", ...;
// "undefined" for an operand without value, whose value is null). Integers
// are JSON integers, bool true/false, texts JSON strings (a string char its
// one character), floating values JSON numbers or, when not finite, the
// strings "inf", "-inf" and "nan".
int runVmCommand(int argc, char** argv);

void printVmUsage(FILE* stream);

// The JSON image of the program a link left in registry.
QByteArray vmImageJson(const ExternalRegistry& registry);
