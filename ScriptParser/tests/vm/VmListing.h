#pragma once

// Text listing of a code block, one line per instruction:
//   <index> <mnemonic> <kind>:<value>... [label=<label>] [target=<target>] @<line>:<column>
// Fields are joined by single blanks and the six-character mnemonic keeps its
// padding. Operands print as ScriptVariant::typeName of their kind, a colon and
// the value (int32:0, uint32:5, bool:true, float64:0.5, string:'ab'); an
// undefined operand prints as "undefined". Texts are single-quoted with \\, \',
// \n, \r, \t and \xNN escapes so a line never breaks.

#include <QString>

class CodeBlock;
class ScriptVariant;

QString vmOperandText(const ScriptVariant& operand);
QString vmListing(const CodeBlock& block);
