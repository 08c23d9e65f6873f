/*
 * Turns the source maps built from a VM program into the lookup tables that link instructions,
 * script lines and scopes. The first loop walks the instruction map and files each instruction
 * under its script and line; the second copies each script's line map.
 */
#include "CompileDebugTables.h"

#include "ScriptTabs.h"

#include "vm/VmInstruction.h"
#include "vm/VmSourceMaps.h"

#include <QHash>

void fillDebugTables(ScriptTabs& tabs, const std::vector<VmInstruction>& instructions,
                     const QList<ScriptTextInterface*>& scripts, QVector<int>& scopes)
{
    const VmSourceMaps maps = buildVmSourceMaps(instructions, scripts.size());
    scopes.resize(int(instructions.size()));
    QHash<const void*, int> scopeNumbers;

    for (auto it = maps.pcMap.cbegin(); it != maps.pcMap.cend(); ++it) {
        const int i = it.key();
        // value() gives null for an index outside the list, so such an instruction is filed under
        // a null script.
        ScriptTextInterface* owner = scripts.value(it->script);
        ScriptDebugInfo& info = tabs.debugInfo[owner];

        ScriptPosition position;
        position.line = it->line;
        position.script = owner;
        tabs.positions[i] = position;
        info.codeLines.insert(it->line, i);

        int number = -1;
        if (const ObjScope* scope = maps.pcToScope[size_t(i)]) {
            auto found = scopeNumbers.find(scope);
            // The size is read before the insertion, so the first scope met gets 0 and the second
            // gets 1.
            if (found == scopeNumbers.end())
                found = scopeNumbers.insert(scope, scopeNumbers.size());
            number = found.value();
        }
        scopes[i] = number;
    }
    // A line without code maps to the next line with code (zero-based).
    for (auto it = maps.scripts.cbegin(); it != maps.scripts.cend(); ++it) {
        ScriptDebugInfo& info = tabs.debugInfo[scripts.value(it.key())];
        for (auto line = it->lineMap.cbegin(); line != it->lineMap.cend(); ++line)
            info.lineMap[line.key()] = line.value();
    }
}
