// Faulty classes and class variables: the exact messages with their
// positions, and a module that still verifies.

#include "ScriptLowering.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each row holds a test name, a script and the whole message text expected for it, and one
// parameterised test runs all rows through the LoweringErrorsTest base. Positions are line:column
// counted from 1 in the script text, so changing a line break or an indent in a script moves the
// numbers expected beside it. Where one fault is reported at two levels, both messages are listed,
// as for a class redefined differently: first at the CLASS keyword (7:7), then at the TYPE keyword
// of its section (6:1).
const LoweringErrorCase kCases[] = {
    // The Pascal class form is allowed in a variable declaration, where the
    // class has no name (with or without a base class).
    {"UnnamedClass", "PROGRAM Main\nVAR\n  c : class x : int32; end;\nEND_VAR\nEND_PROGRAM\n",
     "Error: 3:7: Unnamed classes are not allowed.\nError: 3:3: Unknown type!"},
    {"UnnamedDerivedClass", "PROGRAM Main\nVAR\n  c : class(Base) x : int32; end;\nEND_VAR\nEND_PROGRAM\n",
     "Error: 3:7: Unnamed classes are not allowed.\nError: 3:3: Unknown type!"},
    {"RedefinedWithAnotherMember",
     "TYPE\n  C : CLASS\n    x : int32;\n  END_CLASS\nEND_TYPE\n"
     "TYPE\n  C : CLASS\n    x : int32;\n    y : int32;\n  END_CLASS\nEND_TYPE\nPROGRAM Main\nEND_PROGRAM\n",
     "Error: 7:7: Redefined class ident, but different class field:c\nError: 6:1: Error compile type c"},
    {"RedefinedWithAnotherMemberType",
     "TYPE\n  C : CLASS\n    x : int32;\n  END_CLASS\nEND_TYPE\n"
     "TYPE\n  C : CLASS\n    x : int16;\n  END_CLASS\nEND_TYPE\nPROGRAM Main\nEND_PROGRAM\n",
     "Error: 7:7: Redefined class ident, but different class field:c\nError: 6:1: Error compile type c"},
    // The member is skipped, the rest of the class is usable.
    {"MemberOfUnknownType",
     "TYPE\n  C : CLASS\n    x : nothing;\n    y : int32;\n  END_CLASS\nEND_TYPE\n"
     "PROGRAM Main\nVAR c : C; END_VAR\nc.y := 1;\nEND_PROGRAM\n",
     "Error: 3:9: Undefined type\nError: 3:5: Unknown type!"},
    {"MemberInitialiserOfAnotherType",
     "TYPE\n  C : CLASS\n    x : int32 := 'abc';\n  END_CLASS\nEND_TYPE\nPROGRAM Main\nEND_PROGRAM\n",
     "Warning: 3:18: Error conversion to integer!!!\nError: 3:18: right side type error!!!"},
    {"ClassVariableWithInitialiser",
     "TYPE\n  C : CLASS\n    x : int32;\n  END_CLASS\nEND_TYPE\nPROGRAM Main\nVAR\n  m : C := 5;\nEND_VAR\nEND_PROGRAM\n",
     "Error: 8:3: Initializer is not allowed for class variable m"},
    {"ArrayOfClassesWithInitialiser",
     "TYPE\n  C : CLASS\n    x : int32;\n  END_CLASS\nEND_TYPE\nPROGRAM Main\nVAR\n  m : ARRAY [0..1] OF C := 5;\n"
     "END_VAR\nEND_PROGRAM\n",
     "Error: 8:3: Initializer is not allowed for array variable m"},
    {"ConstantClassVariable",
     "TYPE\n  C : CLASS\n    x : int32;\n  END_CLASS\nEND_TYPE\nPROGRAM Main\nVAR CONST\n  m : C;\nEND_VAR\nEND_PROGRAM\n",
     "Error: 8:3: The const variable does not support the class"},
    // The generated constructor owns the name Create.
    {"MethodNamedCreate",
     "TYPE\n  C : CLASS\n    x : int32;\n    FUNCTION_BLOCK Create\n      x := 1;\n    END_FUNCTION_BLOCK\n"
     "  END_CLASS\nEND_TYPE\nPROGRAM Main\nEND_PROGRAM\n",
     "Error: 4:5: Undefined or error class:c\nError: 4:5: Function exists:c::Create"},
    {"TwoMethodsOfOneName",
     "TYPE\n  C : CLASS\n    FUNCTION_BLOCK A\n    END_FUNCTION_BLOCK\n    FUNCTION_BLOCK A\n    END_FUNCTION_BLOCK\n"
     "  END_CLASS\nEND_TYPE\nPROGRAM Main\nEND_PROGRAM\n",
     "Error: 5:5: Function exists:c::A"},
    {"MethodBodyError",
     "TYPE\n  C : CLASS\n    x : int32;\n    FUNCTION_BLOCK A\n      x := x + Undefined1;\n    END_FUNCTION_BLOCK\n"
     "  END_CLASS\nEND_TYPE\nPROGRAM Main\nEND_PROGRAM\n",
     "Error: 5:16: Undeclared symbol: Undefined1  undefined1"},
};

// Adds nothing to the base; the separate type gives these cases their own suite name, which TEST_P
// and the instantiation below must both use.
class ClassErrors : public LoweringErrorsTest
{
};

TEST_P(ClassErrors, ExactMessagesAndPositions)
{
    expectExactMessages();
}

// gtest demands unique test names made of letters, digits and underscores, so a new row needs a
// first field that no other row has.
INSTANTIATE_TEST_SUITE_P(Scripts, ClassErrors, ::testing::ValuesIn(kCases), loweringCaseName);

} // namespace
