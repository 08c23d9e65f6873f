#pragma once

// What the code generators hand back for a primary, a routine or a
// declaration part.

// CodeBlock has emit members: Qt's emit keyword must not hide them.
#undef emit
#include "types/TypeDef.h"
#include "vm/AccessState.h"
#include "vm/CodeBlock.h"

// A primary lowered with its accessors. The VM back end leaves its code and
// the type of what it leaves on the stack; the native back end leaves the
// value (and the symbol of the last accessed element) in code's LLVM slots.
// cursor is the VM back end's final lookup state.
struct PrimaryResult
{
    CodeBlock code;
    TypeRef type;
    AccessState cursor;
};

// Result of a routine or of a declaration part: executable code and the
// initialisation code (the VM back end pushes the declared variables'
// initial values there; the native back end leaves both empty).
struct CodeBlockPair
{
    CodeBlock code;
    CodeBlock init;

    // Appends other's halves to these.
    void join(const CodeBlockPair& other)
    {
        code.appendBlock(other.code);
        init.appendBlock(other.init);
    }
};
