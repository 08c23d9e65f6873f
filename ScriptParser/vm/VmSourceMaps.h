#pragma once

// Source maps of a compiled VM program for the script dialogs' debuggers:
// where each instruction came from, which instructions each source line
// holds, where a line without code leads, and each instruction's scope.

#include <QMap>
#include <QMultiMap>

#include <vector>

class ObjScope;
struct VmInstruction;

// An instruction's source place: 1-based line (-1 none) and the index of
// its script in the list of compiled texts (-1 when the list is empty).
struct VmSourcePlace
{
    int line = -1;
    int script = -1;
};

// The maps of one script.
struct VmScriptLines
{
    // 1-based source line -> instruction indexes, inserted in instruction order.
    QMultiMap<int, int> linePcs;
    // 0-based line without code -> 0-based line of the next code line.
    QMap<int, int> lineMap;
};

struct VmSourceMaps
{
    // Instruction index -> source place.
    QMap<int, VmSourcePlace> pcMap;
    // Script index -> its maps; only scripts that some instruction maps to.
    QMap<int, VmScriptLines> scripts;
    // One entry per instruction: its scope, null when it has none.
    std::vector<ObjScope*> pcToScope;
};

// Walks the instructions in order. An instruction's script is its own
// script index; a negative one takes the previous instruction's, and when
// that is negative too (or an index is beyond scriptCount) the last script
// of the list. A line that follows the previous code line of the same
// script index maps the lines between them to itself; line -1 takes the
// previous code line. A line with code of its own is never led elsewhere.
VmSourceMaps buildVmSourceMaps(const std::vector<VmInstruction>& instructions, int scriptCount);
