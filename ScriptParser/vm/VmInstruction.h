#pragma once

// One instruction of the script virtual machine: opcode, operands and the
// source place and registry scope it was generated for.

#include "vm/VmOperand.h"

#include <QByteArray>
#include <QtGlobal>

class ObjScope;

struct VmInstruction
{
    enum Opcode : qint32 {
        Nop = 0,
        BinOp = 1,
        UnOp = 2,
        MultO = 3,
        MovS = 4,
        CmpS = 5,
        AddrF = 6,
        Idx = 7,
        Ref = 8,
        RefEx = 9,
        RefSt = 10,
        Deref = 11,
        Pop = 12,
        Push = 13,
        Call = 14,
        CallX = 15,
        Ret = 16,
        Jmp = 17,
        FJmp = 18,
        TJmp = 19,
        Cvrt = 20,
        Write = 21,
        Exit = 22,
        IdxSt = 23
    };
    static constexpr int OpcodeCount = 24;

    // Flags of MOVS and CMPS.
    enum MoveFlag : qint32 {
        LeftIsReference = 1,
        RightIsReference = 2,
        PointerValue = 4, // MOVS
        NotEqual = 4      // CMPS
    };

    qint32 opcode = Nop;
    qint32 column = -1;
    qint32 line = -1;
    qint32 position = -1;
    // Script of the source place; the script dialog maps instructions to editor tabs by it.
    qint32 scriptIndex = -1;
    ObjScope* scope = nullptr; // not owned
    QByteArray label;          // routine entry name, or "__break" / "__continue" until patched
    QByteArray target;         // callee of CALL and CALLX
    VmOperands operands;
};
