// Faulty scripts for routines, variable declarations and the tree walk: the
// exact messages with their positions, and no broken module when the script
// is otherwise sound.

#include "ScriptLowering.h"

#include "ast/CodeMessageList.h"
#include "native/CodeGeneratorLLVM.h"
#include "vm/ExternalRegistry.h"

#include <gtest/gtest.h>

#include <llvm/IR/Module.h>
#include <llvm/IR/Verifier.h>
#include <llvm/Support/raw_ostream.h>

namespace {

const LoweringErrorCase kCases[] = {
    {"LocalReusesAParameterInAnotherCase",
     "FUNCTION F : int32\nVAR_INPUT Speed : int32; END_VAR\nVAR a, SPEED : int32; END_VAR\nEND_FUNCTION\n"
     "PROGRAM Main\nEND_PROGRAM\n",
     "Error: 3:8: Duplicate ident:SPEED"},
    {"LocalReusesResult", "FUNCTION F : int32\nVAR RESULT : int32; END_VAR\nEND_FUNCTION\nPROGRAM Main\nEND_PROGRAM\n",
     "Error: 2:5: Duplicate ident:RESULT"},
    {"LocalReusesARuntimeEntryName", "PROGRAM Main\nVAR sin : int32; END_VAR\nEND_PROGRAM\n",
     "Error: 2:5: Duplicate ident:sin"},
    {"TwoLocalsOfOneName", "PROGRAM Main\nVAR a : int32; END_VAR\nVAR A : int16; END_VAR\nEND_PROGRAM\n",
     "Error: 3:5: Duplicate ident:A"},
    {"UnknownVariableType", "PROGRAM Main\nVAR a : nothing; END_VAR\nEND_PROGRAM\n",
     "Error: 2:9: Undefined type\nError: 2:5: Unknown type!"},
    {"ConstantWithoutInitialiser", "PROGRAM Main\nVAR CONST k, m : int32; END_VAR\nEND_PROGRAM\n",
     "Error: 2:11: the const variable needs to be initialized"},
    {"ConstantArray", "PROGRAM Main\nVAR CONST a : ARRAY [0..2] OF int32; END_VAR\nEND_PROGRAM\n",
     "Error: 2:11: const variable not supported array"},
    {"RetainedString", "PROGRAM Main\nVAR_RETAIN s, t : string; END_VAR\nEND_PROGRAM\n",
     "Error: 2:12: String retain not permission"},
    {"ExternalString", "PROGRAM Main\nVAR_EXTERNAL s : string; END_VAR\nEND_PROGRAM\n",
     "Error: 2:14: String external not permission"},
    {"RetainedScalar", "PROGRAM Main\nVAR_RETAIN n : int32; END_VAR\nEND_PROGRAM\n", ""},
    {"ExternalScalar", "PROGRAM Main\nVAR_EXTERNAL n : int32; END_VAR\nEND_PROGRAM\n", ""},
    {"ArrayOfTexts", "PROGRAM Main\nVAR a : ARRAY [0..2] OF string; END_VAR\nEND_PROGRAM\n", ""},
    {"ArrayWithInitialiser", "PROGRAM Main\nVAR a : ARRAY [0..2] OF int32 := 5; END_VAR\nEND_PROGRAM\n",
     "Error: 2:5: Initializer is not allowed for array variable a"},
    {"TextInitialiserOfANumber", "PROGRAM Main\nVAR s : string := 5; END_VAR\nEND_PROGRAM\n",
     "Error: 2:5: Not falid initializer fo string"},
    {"NumberInitialiserOfAText", "PROGRAM Main\nVAR x : int32 := 'abc'; END_VAR\nEND_PROGRAM\n",
     "Error: 2:5: right side type error!!!"},
    {"SecondDefinition",
     "FUNCTION F : int32\nEND_FUNCTION\nFUNCTION f : int32\nResult := 2;\nEND_FUNCTION\nPROGRAM Main\nEND_PROGRAM\n",
     "Error: 3:1: Function exists:f"},
    {"SecondDefinitionWithOtherTypes",
     "FUNCTION F : int32\nEND_FUNCTION\nFUNCTION F : int16\nVAR_INPUT x : int8; END_VAR\nEND_FUNCTION\n"
     "PROGRAM Main\nEND_PROGRAM\n",
     "Error: 3:1: Function exists:F"},
    {"DefinitionOfARuntimeEntryWithOtherTypes", "FUNCTION mem_alloc : int32\nEND_FUNCTION\nPROGRAM Main\nEND_PROGRAM\n",
     "Error: 1:1: Undefined or error class:"},
    {"UnresolvableParameterType",
     "FUNCTION F : int32\nVAR_INPUT p : nothing; END_VAR\nEND_FUNCTION\nPROGRAM Main\nEND_PROGRAM\n",
     "Error: 2:15: Undefined type\nError: 2:11: Params only var type supported."},
    {"FunctionResultIsIgnored", "FUNCTION F : int32\nEND_FUNCTION\nPROGRAM Main\n  F();\nEND_PROGRAM\n",
     "Warning: 4:3: Function result is ignored"},
};

// An empty subclass gives this table a suite of its own: googletest ties an instantiation to the
// fixture's name, so the rows do not mix with those of another suite built on LoweringErrorsTest.
class RoutineErrors : public LoweringErrorsTest
{
};

// The body is the same for each row; a new case needs a row in kCases and no new test.
TEST_P(RoutineErrors, ExactMessagesAndPositions)
{
    expectExactMessages();
}

// Googletest wants parameter names that are unique within the suite and made of letters, digits
// and underscores, so new rows should be named accordingly.
INSTANTIATE_TEST_SUITE_P(Scripts, RoutineErrors, ::testing::ValuesIn(kCases), loweringCaseName);

} // namespace
