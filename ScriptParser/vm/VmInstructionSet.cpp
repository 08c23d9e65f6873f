#include "vm/VmInstructionSet.h"

#include <cstddef>

const std::array<const char*, 24> vmMnemonics = {
    "NOP   ", "BINOP ", "UNOP  ", "MULTO ", "MOVS  ", "CMPS  ", "ADDRF ", "IDX   ",
    "REF   ", "REFEX ", "REFST ", "DEREF ", "POP   ", "PUSH  ", "CALL  ", "CALLX ",
    "RET   ", "JMP   ", "FJMP  ", "TJMP  ", "CVRT  ", "WRITE ", "EXIT  ", "IDX_ST",
};

// "/" truncates and "//" divides exactly in the package manager's machine,
// although the parser gives `div` 4 and `/` 5; the names stay as the machine
// prints them.
const std::array<const char*, 26> vmBinaryOperatorNames = {
    "+",  "-",  "%",  "*",  "/",  "//", "&",  "<<", ">>", "|",   "^",   "&&",  "&&",
    "||", "||", "^^", "<",  ">",  "<=", ">=", "==", "!=", "in", "min", "max", "mux",
};

const std::array<const char*, 6> vmUnaryOperatorNames = {"+", "-", "!", "~", "++", "--"};

const std::array<int, 13> numericRankOrder = {0, 13, 3, 4, 5, 6, 7, 8, 9, 10, 1, 2, 12};

const char* vmMnemonic(int opcode)
{
    if (opcode < 0 || opcode >= int(vmMnemonics.size()))
        return nullptr;
    return vmMnemonics[std::size_t(opcode)];
}

int numericRank(int code)
{
    for (std::size_t i = 0; i < numericRankOrder.size(); ++i) {
        if (numericRankOrder[i] == code)
            return int(i);
    }
    return -1;
}
