#pragma once

// The fast path of ScriptVm::run: the program's instructions decoded once
// (operands read once, PUSH constants kept as values; decoded anew whenever
// the instructions or the breakpoints differ from the decoded ones) and run
// with typed fast paths for the common forms: local references, scalar
// pushes, int32/int64/float64 arithmetic and comparisons, jumps, increments
// through a reference, scalar stores, DEREF of numbers and strings, calls and
// returns. Common sequences run as one: whole expressions of locals (their
// values too: REF DEREF), constants, BINOPs and IDXs of local arrays (with the
// MOVS that stores their result, the FJMP/TJMP that tests it, or left on the
// stack as call arguments, with the CALL or a bound routine's CALLX after
// them), runs of PUSHes (a function's locals), plain stores of a local or a
// constant, REF REF BINOP and REF PUSH BINOP, BINOP MOVS, and REF UNOP POP (a
// local's ++ or --). Anything else,
// and every case a fast path does not cover exactly (other kinds, pointer
// chains, a stack that must grow, a budget, breakpoint or interrupt inside a
// sequence), goes through ScriptVm::step one instruction at a time.
// Loops made only of typed forms on bool, int32, int64 and float64 locals
// run as compiled loop regions (ScriptVmBlocks.h).
//
// Every observable result is the one of stepping instruction by instruction:
// stepCount, pc, runState, the stack up to stackTop, stream texts, runtime
// errors at the failing instruction, breakpoints on every index, the budget
// and the interrupt request. Runs with trace or profile flags, and stepping
// runs (step stops enabled), stay on the plain path.

class ScriptVm;

namespace ScriptVmDecoded {

// Runs vm as ScriptVm::run does; false, with nothing done, when the run is
// one for the plain path.
bool run(ScriptVm& vm);

} // namespace ScriptVmDecoded
