#pragma once

// Loop regions of the decoded run. A loop (a run of instructions whose last
// jump goes back to its first) made only of local references, scalar
// pushes, typed BINOPs and UNOPs of bool, int32, int64 and float64, stores
// of one element, IDXs of local arrays, pops and jumps is compiled, when the
// run first enters it, to register code specialised on the kinds its locals
// hold then, and runs on raw 8-byte numbers: scalar locals in registers
// (stores written to their slots before a host routine is called and when
// the region hands over, the only points their slots can be seen), array
// elements in place, the values the instructions would push in registers.
// A region is entered
// only when its locals hold those kinds again, no breakpoint lies inside it
// (breakpoints are part of what was decoded), the budget covers a whole pass
// through it and no interrupt check that could stop the run falls inside;
// a loop checks that again before every further pass. Anything it cannot do
// exactly (an element of another kind, an index outside the array, a
// division by zero) hands over to the per-instruction run at that
// instruction, with the stack as stepping would have left it there.

#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class ScriptVm;
struct VmInstruction;

namespace ScriptVmBlocks {

struct Region;

class Regions
{
public:
    Regions();
    ~Regions();
    Regions(const Regions&) = delete;
    Regions& operator=(const Regions&) = delete;

    // Finds the loop regions of a program; breakAt (null for none) marks the
    // instructions with a breakpoint, which no region contains.
    void find(const VmInstruction* instructions, size_t size, const std::uint8_t* breakAt);
    // The region that starts at index at, or -1.
    qint32 startingAt(size_t at) const;
    // Runs a region from its first instruction as one step of the decoded
    // run: true when it ran at least one instruction, with pc and stackTop
    // as after the last one it ran and stepCount one short of its count
    // there (the caller counts the step); false, with nothing changed, when
    // the run goes on instruction by instruction.
    bool run(qint32 region, ScriptVm& vm);

private:
    std::vector<std::unique_ptr<Region>> m_regions;
    std::vector<qint32> m_start; // per instruction: the region starting there, or -1
};

} // namespace ScriptVmBlocks
