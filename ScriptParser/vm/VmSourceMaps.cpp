#include "vm/VmSourceMaps.h"

#include "vm/VmInstruction.h"

VmSourceMaps buildVmSourceMaps(const std::vector<VmInstruction>& instructions, int scriptCount)
{
    VmSourceMaps maps;
    int previousLine = -2;
    int previousScript = -2;
    maps.pcToScope.resize(instructions.size());
    for (int i = 0; i < int(instructions.size()); ++i) {
        const VmInstruction& instruction = instructions[size_t(i)];
        int line = instruction.line;
        const int script = instruction.scriptIndex;
        int used = script >= 0 ? script : previousScript;
        if (used < 0 || used >= scriptCount)
            used = scriptCount - 1;
        VmScriptLines& lines = maps.scripts[used];

        if (line != previousLine && line >= 0 && previousScript == script) {
            // The lines between two code lines lead to the later one (0-based).
            for (int k = previousLine + 1; k <= line - 1; ++k)
                lines.lineMap[k - 1] = line - 1;
            previousLine = line;
        }
        if (line == -1)
            line = previousLine;
        previousScript = script;

        VmSourcePlace place;
        place.line = line;
        place.script = used;
        maps.pcMap.insert(i, place);
        lines.linePcs.insert(line, i);
        maps.pcToScope[size_t(i)] = instruction.scope;
    }
    // The code can go back up the text (a function's closing instruction
    // carries its first line), so a line with code of its own may have been
    // led elsewhere: it keeps its own instructions.
    for (VmScriptLines& lines : maps.scripts) {
        for (auto line = lines.lineMap.begin(); line != lines.lineMap.end();) {
            if (lines.linePcs.contains(line.key() + 1))
                line = lines.lineMap.erase(line);
            else
                ++line;
        }
    }
    return maps;
}
