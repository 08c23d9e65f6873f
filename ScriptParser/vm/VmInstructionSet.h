#pragma once

// Text tables of the VM instruction set: opcode mnemonics, the operator names
// the BINOP, MULTO and UNOP operands index, and the rank order of base type
// codes used when operand types are promoted. Constants of the library.

#include <array>

// Six characters each, blank-padded; indexed by opcode.
extern const std::array<const char*, 24> vmMnemonics;
// Indexed by the binary operator code of the syntax tree.
extern const std::array<const char*, 26> vmBinaryOperatorNames;
// Indexed by the unary operator code.
extern const std::array<const char*, 6> vmUnaryOperatorNames;
// Base type codes from lowest to highest rank.
extern const std::array<int, 13> numericRankOrder;

// Null outside 0..23.
const char* vmMnemonic(int opcode);
// Position of code in numericRankOrder; -1 when it is not there.
int numericRank(int code);
